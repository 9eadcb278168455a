// The search jobs and their result requests inside scripts/isolate against
// a generated recording_search target whose answers the test scripts and
// whose result events it sends; replies are written into memory and each
// ResultList is read back by python3.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SearchFixture.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/onvif/eventing/Filter.h"
#include "tavik/vorlan/onvif/search/RecordingInfoImp.h"
#include "tavik/vorlan/onvif/search/RecordingSearchImp.h"
#include "tavik/vorlan/onvif/search/ResultRequest.h"
#include "vmark/interfaces/ApiHelpers.h"
#include "vmark/test/recording_search_recorder.h"

namespace tavik::vorlan::onvif::search {
namespace {

using Calls = std::vector<std::string>;
using tavik::testing::WaitUntil;

// The search service: answers as scripted and sends the result events.
class SearchService : public vmark::test::RecordingSearchRecorder {
 public:
  using RecordingSearchRecorder::RecordingSearchRecorder;
  bool RecordingState(unsigned job, unsigned seconds, bool recording, bool start) {
    return vmark_api_recording_search_recording_state_event_search_result_send_event(
               handle_, job, seconds, 7, recording, start) == 0;
  }
  bool TrackState(unsigned job, unsigned seconds, unsigned track, bool present, bool start) {
    return vmark_api_recording_search_track_state_event_search_result_send_event(
               handle_, job, seconds, 0, track, present, start) == 0;
  }
  bool Metadata(unsigned job, unsigned seconds) {
    return vmark_api_recording_search_metadata_search_result_send_event(handle_, job, seconds, 0) ==
           0;
  }
  bool Completed(unsigned job) {
    return vmark_api_recording_search_search_completed_send_event(handle_, job) == 0;
  }
};

// A client's connection as the test sees it: the request context writes
// into memory; every reply written on its duplicates lands there too.
struct Connection {
  Connection() : soap(soap_new()) {
    soap_set_namespaces(soap, namespaces);
    SoapData(soap).Init(test::SearchFixture::Env(), nullptr);
    soap->os = &out;
  }
  ~Connection() { imp::SoapIO::Destroy(soap, true); }
  // The replies so far, each envelope on its own.
  std::vector<std::string> Replies() const {
    std::vector<std::string> replies;
    const std::string text = out.str();
    std::size_t at = 0;
    const std::string end = "</SOAP-ENV:Envelope>";
    for (;;) {
      const std::size_t start = text.find("<SOAP-ENV:Envelope", at);
      if (start == std::string::npos)
        break;
      const std::size_t stop = text.find(end, start);
      if (stop == std::string::npos)
        break;
      replies.push_back(text.substr(start, stop + end.size() - start));
      at = stop + end.size();
    }
    return replies;
  }
  struct soap* soap;
  std::ostringstream out;
};

// The reply's ResultList as python3 reads it: "state n" then one line per
// entry: recording token, track token, time, start state, topic.
std::string ResultList(const std::string& reply) {
  static int count = 0;
  const std::string file = "/tmp/recording-search/reply" + std::to_string(++count) + ".xml";
  std::ofstream(file) << reply;
  const char* script =
      "import sys, xml.etree.ElementTree as E\n"
      "t = E.parse(sys.argv[1]).getroot()\n"
      "ls = [e for e in t.iter() if e.tag.endswith('}ResultList')]\n"
      "assert len(ls) == 1, 'ResultList'\n"
      "l = ls[0]\n"
      "def f(e, n):\n"
      "  c = [x for x in e if x.tag.endswith('}' + n)]\n"
      "  return c[0].text or '' if c else '-'\n"
      "es = [x for x in l if not x.tag.endswith('}SearchState')]\n"
      "print(f(l, 'SearchState'), len(es))\n"
      "for e in es:\n"
      "  tp = [x.text.strip() for x in e.iter() if x.tag.endswith('}Topic')]\n"
      "  print(f(e, 'RecordingToken'), f(e, 'TrackToken'), f(e, 'Time'), "
      "f(e, 'StartStateEvent'), tp[0] if tp else '-')\n";
  std::ofstream("/tmp/recording-search/read.py") << script;
  FILE* pipe =
      ::popen(("/usr/bin/python3 /tmp/recording-search/read.py " + file + " 2>&1").c_str(), "r");
  std::string out;
  char buffer[512];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr)
    out += buffer;
  if (pipe != nullptr)
    ::pclose(pipe);
  return out;
}

class RecordingSearchTest : public test::SearchFixture {
 public:
  static void SetUpTestSuite() {
    SearchFixture::SetUpTestSuite();
    service_ = new SearchService(*journal_, "recording_search");
    ASSERT_TRUE(service_->registered());
    ASSERT_TRUE(Query::Registered("recording_search", "recording_search"));
  }
  static void TearDownTestSuite() {
    delete service_;
    SearchFixture::TearDownTestSuite();
  }
  void SetUp() override {
    SearchFixture::SetUp();
    RecordingControlImp::Get(env_);
    search_ = std::make_unique<RecordingSearchImp>(env_);
    journal_->Answer("recording_search create_event_search", {"5"});
    journal_->Answer("recording_search create_metadata_search", {"6"});
    journal_->Answer("recording_search create_noop_search", {"9"});
    journal_->Answer("recording_search begin_search", {"5"});
    journal_->Answer("recording_search end_search", {"5", "1700000400", "3"});
    journal_->Take();
  }
  void TearDown() override { search_.reset(); }

  int EventJob(Duration keep_alive = Duration(60, 0), int max_matches = -1) {
    return search_->createEventSearchJob(VorlanTime(1700000000L), VorlanTime(1700000600L), nullptr,
                                         true, keep_alive, max_matches);
  }
  // A request of `kind` with a block of `block` results and `wait`.
  template <class Kind>
  std::unique_ptr<ResultRequest> Request(Connection& c, unsigned block, Duration wait) {
    auto request = std::make_unique<Kind>(env_, c.soap);
    request->setBlockNumResults(block);
    request->setBlockWaitTime(wait);
    return request;
  }
  static std::string Fault(const std::function<void()>& call) {
    try {
      call();
    } catch (const IFaultException& e) {
      return e.what();
    } catch (const std::exception& e) {
      return std::string("exception: ") + e.what();
    }
    return "no fault";
  }

  static inline SearchService* service_ = nullptr;
  std::unique_ptr<RecordingSearchImp> search_;
};

TEST_F(RecordingSearchTest, JobIdsAndFailuresOfTheSearchServiceBecomeFaults) {
  const std::string kResource = "Device is unable to create a new search session";
  const struct {
    const char* name;
    const char* call;
    std::vector<std::string> answer;
    bool fail;
    std::function<int(RecordingSearchTest&)> create;
    std::string expected;
  } kCases[] = {
      {"event id -1",
       "recording_search create_event_search",
       {"-1"},
       false,
       [](RecordingSearchTest& t) { return t.EventJob(); },
       kResource},
      {"event id 0",
       "recording_search create_event_search",
       {"0"},
       false,
       [](RecordingSearchTest& t) { return t.EventJob(); },
       kResource},
      {"event call fails",
       "recording_search create_event_search",
       {},
       true,
       [](RecordingSearchTest& t) { return t.EventJob(); },
       "Action Failed"},
      {"metadata id 0",
       "recording_search create_metadata_search",
       {"0"},
       false,
       [](RecordingSearchTest& t) {
         return t.search_->createMetadataSearchJob(VorlanTime(0L), VorlanTime(1L), "//x",
                                                   Duration(60, 0), -1);
       },
       kResource},
      {"no-op id 0",
       "recording_search create_noop_search",
       {"0"},
       false,
       [](RecordingSearchTest& t) { return t.search_->createNoOpSearchJob(Duration(60, 0)); },
       kResource},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    journal_->ClearFailures();
    if (c.fail)
      journal_->Fail(c.call, VMARK_CORE_STATUS_DISABLED_TARGET);
    else
      journal_->Answer(c.call, c.answer);
    EXPECT_EQ(Fault([&] { c.create(*this); }), c.expected);
    EXPECT_EQ(journal_->Take("recording_search begin_search"), Calls{});
  }
  EXPECT_EQ(Logged("jobId-4294967295 from recording search means no resources"), 1);
  EXPECT_EQ(Logged("Create event search failed (exception thrown)"), 1);
  EXPECT_EQ(Logged("jobId=0 from recording search means no resources"), 2);

  // A failed begin_search leaves the job to expire.
  journal_->ClearFailures();
  journal_->Answer("recording_search create_event_search", {"5"});
  journal_->Fail("recording_search begin_search", VMARK_CORE_STATUS_DISABLED_TARGET);
  EXPECT_THROW(EventJob(), VmarkApiException);
  EXPECT_TRUE(search_->searchJobExists(5));
}

TEST_F(RecordingSearchTest, TheSeventeenthEventSearchIsRefused) {
  for (int id = 1; id <= 16; ++id) {
    journal_->Answer("recording_search create_noop_search", {std::to_string(id)});
    ASSERT_EQ(search_->createNoOpSearchJob(Duration(60, 0)), id);
  }
  EXPECT_EQ(Fault([&] { EventJob(); }), "Device is unable to create a new search session");
  EXPECT_EQ(Logged("Cannot create event job. Already have 16.  Max is 16"), 1);
  EXPECT_EQ(journal_->Take("recording_search create_event_search"), Calls{});
  journal_->Answer("recording_search create_noop_search", {"17"});
  EXPECT_EQ(search_->createRecordingSearchJob(Duration(60, 0), 1), 17);
}

TEST_F(RecordingSearchTest, RecordingJobsAreCompleteAtCreation) {
  journal_->Answer("recording_information get_recording_summary",
                   {"1700000000", "0", "1700000600", "0"});
  const struct {
    int max_matches;
    std::size_t results;
  } kCases[] = {{0, 0}, {-1, 1}, {5, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.max_matches);
    const int id = search_->createRecordingSearchJob(Duration(60, 0), c.max_matches);
    auto job = search_->getSearchJobInfo(id, true);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->getState(), tt__SearchState__Completed);
    EXPECT_EQ(job->numResults(), c.results);

    Connection connection;
    job->setResultRequest(Request<RecordingResultRequest>(connection, 0, Duration(10, 0)));
    const std::vector<std::string> replies = connection.Replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(ResultList(replies[0]).substr(0, 11), "Completed " + std::to_string(c.results));
    if (c.results == 1) {
      EXPECT_NE(replies[0].find("<tt:RecordingToken>0</tt:RecordingToken>"), std::string::npos);
    }
    // Reported: removed at the next clean-up; ending it then is a fault.
    search_->cleanUpOldJobs();
    EXPECT_FALSE(search_->searchJobExists(id));
    EXPECT_EQ(Fault([&] { search_->endSearch(id); }), "Argument Value Invalid");
  }
  EXPECT_EQ(journal_->Take("recording_search end_search"), Calls{});
}

TEST_F(RecordingSearchTest, EventResultsAreHandedOutInBlocks) {
  const int id = EventJob();
  EXPECT_EQ(journal_->Take("recording_search"),
            (Calls{"recording_search create_event_search 1700000000 0 1700000600 0 -1 1 1 1",
                   "recording_search begin_search 5"}));
  auto job = search_->getSearchJobInfo(id, true);
  Connection first;
  job->setResultRequest(Request<EventResultRequest>(first, 3, Duration(50, 0)));
  for (unsigned i = 0; i < 4; ++i)
    ASSERT_TRUE(service_->RecordingState(5, 1700000100 + i, i % 2 == 0, i == 0));
  ASSERT_TRUE(WaitUntil([&] { return job->numResults() == 1; }));
  std::vector<std::string> replies = first.Replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(ResultList(replies[0]),
            "Searching 3\n"
            "0  2023-11-14T22:15:00.000007Z true tns1:RecordingHistory/Recording/State\n"
            "0  2023-11-14T22:15:01.000007Z false tns1:RecordingHistory/Recording/State\n"
            "0  2023-11-14T22:15:02.000007Z false tns1:RecordingHistory/Recording/State\n");
  EXPECT_NE(replies[0].find("IsRecording"), std::string::npos);

  // The second request takes the queued result; a third one answers it at once.
  Connection second, third;
  job->setResultRequest(Request<EventResultRequest>(second, 3, Duration(50, 0)));
  EXPECT_EQ(second.Replies().size(), 0u);
  ASSERT_TRUE(service_->TrackState(5, 1700000200, 0, true, false));
  ASSERT_TRUE(service_->TrackState(5, 1700000201, 2, true, false));  // metadata: no result
  ASSERT_TRUE(WaitUntil([&] { return Logged("which isn't video or audio") == 1; }));
  job->setResultRequest(Request<EventResultRequest>(third, 3, Duration(50, 0)));
  replies = second.Replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(ResultList(replies[0]),
            "Searching 2\n"
            "0  2023-11-14T22:15:03.000007Z false tns1:RecordingHistory/Recording/State\n"
            "0 VIDEO001 2023-11-14T22:16:40.000000Z false tns1:RecordingHistory/Track/State\n");

  // Completion answers the pending request with Completed and removes the job.
  ASSERT_TRUE(service_->Completed(5));
  ASSERT_TRUE(WaitUntil([&] { return third.Replies().size() == 1; }));
  EXPECT_EQ(ResultList(third.Replies()[0]), "Completed 0\n");
  ASSERT_TRUE(WaitUntil([&] { return !search_->searchJobExists(5); }));
  EXPECT_EQ(journal_->Take("recording_search end_search"), Calls{});
}

TEST_F(RecordingSearchTest, MainLoopAnswersLateRequestsAndEndsExpiredJobs) {
  const int id = EventJob(Duration(0, 0));
  auto job = search_->getSearchJobInfo(id, false);
  // Without block size and with its wait over, a request is answered at the
  // hand-over with what the job holds.
  Connection connection;
  job->setResultRequest(Request<EventResultRequest>(connection, 0, Duration(0, 0)));
  ASSERT_EQ(connection.Replies().size(), 1u);
  EXPECT_EQ(ResultList(connection.Replies()[0]), "Searching 0\n");

  // Expired with no request pending: ended on the search service.
  journal_->Take();
  search_->cleanUpOldJobs();
  EXPECT_FALSE(search_->searchJobExists(id));
  EXPECT_EQ(journal_->Take("recording_search end_search"), Calls{"recording_search end_search 5"});
  EXPECT_EQ(Logged("Found expired job 5"), 1);

  // A job whose end_search fails is dropped all the same.
  EventJob(Duration(0, 0));
  journal_->Fail("recording_search end_search", VMARK_CORE_STATUS_DISABLED_TARGET);
  search_->cleanUpOldJobs();
  EXPECT_FALSE(search_->searchJobExists(5));
  EXPECT_EQ(Logged("Dropping search job 5 that could not be ended"), 1);
}

TEST_F(RecordingSearchTest, EndSearchReturnsTheTimeReached) {
  const int id = EventJob();
  EXPECT_EQ(search_->endSearch(id).ToXsd(true), "2023-11-14T22:20:00.000003Z");
  journal_->Answer("recording_search create_noop_search", {"9"});
  const int noop = search_->createNoOpSearchJob(Duration(60, 0));
  journal_->Take();
  EXPECT_EQ(search_->endSearch(noop).GetSeconds(), 0);
  EXPECT_EQ(journal_->Take("recording_search end_search"), Calls{});
}

TEST_F(RecordingSearchTest, AWaitAboveFiftyFiveSecondsIsCut) {
  Connection connection;
  EventResultRequest request(env_, connection.soap);
  Duration wait(120, 0);
  request.setBlockWaitTime(wait);
  EXPECT_EQ(wait.ToString(), Duration(55, 0).ToString());
}

TEST_F(RecordingSearchTest, MetadataResultsCarryTheMetadataTrack) {
  const int id =
      search_->createMetadataSearchJob(VorlanTime(0L), VorlanTime(1L), "//x", Duration(60, 0), -1);
  EXPECT_EQ(id, 6);
  ASSERT_TRUE(service_->Metadata(6, 1700000100));
  ASSERT_TRUE(service_->RecordingState(6, 1700000100, true, false));  // not an event search
  auto job = search_->getSearchJobInfo(id, false);
  ASSERT_TRUE(WaitUntil([&] { return Logged("JobId=6 is not an event search") == 1; }));
  EXPECT_EQ(job->numResults(), 1u);
  Connection connection;
  job->setResultRequest(Request<MetadataResultRequest>(connection, 1, Duration(10, 0)));
  ASSERT_EQ(connection.Replies().size(), 1u);
  EXPECT_EQ(ResultList(connection.Replies()[0]),
            "Searching 1\n0 META001 2023-11-14T22:15:00.000000Z - -\n");
}

TEST_F(RecordingSearchTest, RequestsRacingResultsAndCleanUpAreAnsweredOnce) {
  const int id = EventJob();
  std::shared_ptr<SearchJobInfo> job = search_->getSearchJobInfo(id, true);
  std::atomic<bool> stop{false};
  // The main loop's role.
  std::thread main_loop([&] {
    while (!stop)
      search_->cleanUpOldJobs();
  });
  // The search service's results and completion reach the IPC thread.
  std::thread service([&] {
    for (unsigned i = 0; i < 40; ++i)
      service_->RecordingState(5, 1700000100 + i, i % 2 == 0, false);
    service_->Completed(5);
  });
  // The SOAP thread's role: requests handed over while all that goes on.
  std::vector<std::unique_ptr<Connection>> connections;
  for (int i = 0; i < 30; ++i) {
    connections.push_back(std::make_unique<Connection>());
    job->setResultRequest(Request<EventResultRequest>(*connections.back(), 2, Duration(50, 0)));
  }
  service.join();
  // Results that came after the last request wait in the completed job until
  // a request takes them; then the main loop removes the job.
  ASSERT_TRUE(WaitUntil([&] { return job->getComplete(); }));
  connections.push_back(std::make_unique<Connection>());
  job->setResultRequest(Request<EventResultRequest>(*connections.back(), 0, Duration(50, 0)));
  const bool removed = WaitUntil([&] { return !search_->searchJobExists(5); });
  stop = true;
  main_loop.join();
  EXPECT_TRUE(removed);
  EXPECT_EQ(ResultList(connections.back()->Replies().at(0)).substr(0, 9), "Completed");
  job.reset();
  for (std::size_t i = 0; i < connections.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(connections[i]->Replies().size(), 1u);
  }
}

// A search scope read from `xml` by its own reader on a request context,
// so that the bindings declared on the element are saved as for a request.
struct ScopeRequest {
  explicit ScopeRequest(const std::string& xml) : soap(soap_new()), in(xml) {
    soap_set_namespaces(soap, namespaces);
    SoapData(soap).Init(test::SearchFixture::Env(), nullptr);
    soap->is = &in;
    if (soap_begin_recv(soap) == SOAP_OK)
      scope = soap_in_tt__SearchScope(soap, "tt:SearchScope", nullptr, nullptr);
  }
  ~ScopeRequest() { imp::SoapIO::Destroy(soap, true); }
  struct soap* soap;
  std::istringstream in;
  tt__SearchScope* scope = nullptr;
};

TEST_F(RecordingSearchTest, SearchScopesMatchTheOneRecording) {
  journal_->Answer("recording_information get_recording_summary",
                   {"1700000000", "0", "1700000600", "0"});
  journal_->Answer("recording_information get_track_summary 0",
                   {"1700000000", "0", "1700000600", "0"});
  const std::string kOpen = "<tt:SearchScope xmlns:tt=\"http://www.onvif.org/ver10/schema\"";
  const struct {
    const char* name;
    std::string xml;
    std::string expected;
  } kCases[] = {
      {"empty scope", kOpen + "/>", "true"},
      {"our recording",
       kOpen + "><tt:IncludedRecordings>0</tt:IncludedRecordings></tt:SearchScope>", "true"},
      {"other recordings",
       kOpen + "><tt:IncludedRecordings>1</tt:IncludedRecordings>"
               "<tt:IncludedRecordings>2</tt:IncludedRecordings></tt:SearchScope>",
       "false"},
      {"second recording listed is ours",
       kOpen + "><tt:IncludedRecordings>1</tt:IncludedRecordings>"
               "<tt:IncludedRecordings>0</tt:IncludedRecordings></tt:SearchScope>",
       "true"},
      {"other source",
       kOpen + "><tt:IncludedSources><tt:Token>nope</tt:Token></tt:IncludedSources>"
               "<tt:IncludedRecordings>0</tt:IncludedRecordings></tt:SearchScope>",
       "false"},
      {"filter with a prefix declared on the scope",
       kOpen + " xmlns:x=\"http://www.onvif.org/ver10/schema\"><tt:RecordingInformationFilter>"
               "boolean(//x:Track[x:TrackToken='VIDEO001'])</tt:RecordingInformationFilter>"
               "</tt:SearchScope>",
       "true"},
      {"filter without prefixes",
       kOpen + "><tt:RecordingInformationFilter>"
               "//RecordingToken='0'</tt:RecordingInformationFilter>"
               "</tt:SearchScope>",
       "true"},
      {"filter not matching",
       kOpen + "><tt:RecordingInformationFilter>"
               "//RecordingToken='7'</tt:RecordingInformationFilter>"
               "</tt:SearchScope>",
       "false"},
      {"filter that does not compile",
       kOpen +
           "><tt:RecordingInformationFilter>((</tt:RecordingInformationFilter></tt:SearchScope>",
       "Argument Value Invalid"},
      {"filter with an unknown prefix",
       kOpen + "><tt:RecordingInformationFilter>"
               "boolean(//q:Track)</tt:RecordingInformationFilter>"
               "</tt:SearchScope>",
       "Argument Value Invalid"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopeRequest request(c.xml);
    ASSERT_NE(request.scope, nullptr);
    SoapContext ctx(request.soap);
    std::string got;
    try {
      got = search_->searchScopeMatches(ctx, request.scope) ? "true" : "false";
    } catch (const IFaultException& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.expected);
  }
  ScopeRequest request(kOpen + "/>");
  SoapContext ctx(request.soap);
  EXPECT_TRUE(search_->searchScopeMatches(ctx, nullptr));
  EXPECT_EQ(Logged("Client specified search scope eliminated our only recording"), 3);
  EXPECT_EQ(Logged("RecordingInfo filter failure: (("), 1);
}

}  // namespace
}  // namespace tavik::vorlan::onvif::search
