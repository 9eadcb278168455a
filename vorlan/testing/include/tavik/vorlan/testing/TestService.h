#pragma once

#include <string>

struct soap;

// The namespace-table row of the test service: a test program defines
// VORLAN_EXTRA_NAMESPACES to it before it includes namespaces.inc.
#define VORLAN_TEST_SERVICE_NAMESPACE \
  {"Test", "urn:schemas-vantrel-com:service:Test:1", NULL, NULL},

namespace tavik::vorlan::testing {

// The test service, key "Test" at "/control/Test-" (prefix), written over
// the runtime's API: Echo (answers its <text>), Fault (raises the fault of the
// number in <text>), Permission (answers the request's token, or "NO_TOKEN",
// when its user holds the permission in <text>, else the fault
// NotAuthorized), Where (answers the scheme and host the client reached),
// Stop (answers, then a job after the reply asks the service to stop),
// Later (takes the request over on a duplicate, status 600, and answers from
// AnswerLaterRequests), Publish (publishes a message with the data item
// "text" = <text> and the source item "source" = "test" on kTestTopic,
// which it registers on first use, answers "published"), MetaText (keeps <text> as the overlay text at 5, 6
// and makes its repetition due at the main loop's next pass, answers
// "due"), AdvanceClock (moves the clock of environments made after the
// registration on by <text> whole seconds, answers its new time). Registering
// twice is harmless.
void RegisterTestService();

// The topic on which Publish publishes.
constexpr char kTestTopic[] = "tns1:Test/Published";

// How many Later requests the service took over.
int LaterCount();

// The job of Later: answers every duplicate taken over so far with the echo
// "later" and ends it; returns how many it answered.
int AnswerLaterRequests();

// Serves one HTTP request held in memory through the runtime's serve steps
// and the dispatcher, as a forwarded request when `xhost` is given; returns
// what was written (HTTP header included) and the runtime's final error.
std::string ServeOne(const std::string& request, const char* xhost, int* error);

// An HTTP POST of `envelope` to `path`.
std::string HttpPost(const std::string& path, const std::string& envelope);

}  // namespace tavik::vorlan::testing
