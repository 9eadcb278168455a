// The generated pattern on the interface demo (and the list, string and
// no-event shapes of log, broker and device_information), through a broker in
// this process.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "WaitUntil.h"
#include "json/json.h"
#include "vmark/core/Ipc.h"
#include "vmark/core/IpcBroker.h"
#include "vmark/interfaces/broker_initiator.h"
#include "vmark/interfaces/broker_target.h"
#include "vmark/interfaces/demo_initiator.h"
#include "vmark/interfaces/demo_target.h"
#include "vmark/interfaces/device_information_initiator.h"
#include "vmark/interfaces/device_information_target.h"
#include "vmark/interfaces/log_initiator.h"
#include "vmark/interfaces/log_target.h"

namespace {

using vmark::core::IpcBroker;
using vmark::test::WaitUntil;

bool Known(const std::string& address) {
  return WaitUntil([&] { return !IpcBroker::Instance()->IpcToZmq(address).empty(); });
}

// A demo service whose increment does what the test says.
class DemoService : public VmarkApiDemoTargetImplBase {
 public:
  DemoService() : VmarkApiDemoTargetImplBase(nullptr) {}
  vmark_core_status increment(unsigned int inval, unsigned int* orig,
                              unsigned int* incremented) override {
    ++increments;
    return on_increment(inval, orig, incremented);
  }
  vmark_core_status delayedEvent(unsigned int delay, unsigned int tag) override {
    last_delay = delay;
    last_tag = tag;
    return VMARK_CORE_STATUS_NO_ERROR;
  }

  std::function<vmark_core_status(unsigned int, unsigned int*, unsigned int*)> on_increment =
      [](unsigned int in, unsigned int* orig, unsigned int* inc) {
        *orig = in;
        *inc = in + 1;
        return VMARK_CORE_STATUS_NO_ERROR;
      };
  std::atomic<int> increments{0};
  std::atomic<unsigned int> last_delay{0};
  std::atomic<unsigned int> last_tag{0};
};

class DemoApiTest : public ::testing::Test {
 protected:
  DemoApiTest() { IpcBroker::Instance()->Run(true); }
  ~DemoApiTest() override {
    for (void* cookie : initiators_)
      vmark_api_demo_initiator_deinit(cookie);
    runner_.reset();
    IpcBroker::Destroy();
  }

  void Serve(const char* identifier = "demo") {
    runner_ = std::make_unique<VmarkApiDemoTargetRun>(identifier, nullptr, service_);
    ASSERT_TRUE(Known(std::string("demo/") + identifier));
  }
  void* Initiator(unsigned char register_events = 0) {
    void* cookie = nullptr;
    EXPECT_EQ(vmark_api_demo_initiator_init(nullptr, &cookie, register_events, nullptr), 0);
    initiators_.push_back(cookie);
    return cookie;
  }

  // Sends a raw payload to demo/demo and returns the response payload ("" when
  // none came within wait_ms).
  static std::string RawCall(const std::string& payload, int wait_ms = 5000) {
    void* initiator = nullptr;
    EXPECT_EQ(vmark_core_ipc_initiator_init(nullptr, nullptr, &initiator), 0);
    EXPECT_EQ(
        vmark_core_ipc_initiator_command_send(
            initiator, "demo", "demo", "00000000-0000-4000-8000-000000000001", payload.c_str()),
        0);
    char* category = nullptr;
    char* identifier = nullptr;
    char* uuid = nullptr;
    char* response = nullptr;
    std::string result;
    if (vmark_core_ipc_initiator_response_receive(initiator, wait_ms, &category, &identifier, &uuid,
                                                  &response) == 0) {
      result = response;
      std::free(category);
      std::free(identifier);
      std::free(uuid);
      std::free(response);
    }
    vmark_core_ipc_deinit(initiator);
    return result;
  }
  static json::Object Parse(const std::string& text) {
    json::Object object;
    std::istringstream stream(text);
    json::Reader::Read(object, stream);
    return object;
  }

  std::shared_ptr<DemoService> service_ = std::make_shared<DemoService>();
  std::unique_ptr<VmarkApiDemoTargetRun> runner_;
  std::vector<void*> initiators_;
};

TEST_F(DemoApiTest, IncrementCarriesStatusAndOutputs) {
  const struct {
    const char* name;
    std::function<vmark_core_status(unsigned int, unsigned int*, unsigned int*)> service;
    vmark_core_status status;
    unsigned int orig;
    unsigned int incremented;
  } kCases[] = {
      {"answers", nullptr, VMARK_CORE_STATUS_NO_ERROR, 7, 8},
      {"fails after writing: outputs untouched",
       [](unsigned int, unsigned int* o, unsigned int* i) {
         *o = 1;
         *i = 2;
         return VMARK_CORE_STATUS_REMOTE_FUNCTION_FAILURE;
       },
       VMARK_CORE_STATUS_REMOTE_FUNCTION_FAILURE, 111, 111},
      {"writes nothing: zeros",
       [](unsigned int, unsigned int*, unsigned int*) { return VMARK_CORE_STATUS_NO_ERROR; },
       VMARK_CORE_STATUS_NO_ERROR, 0, 0},
      {"runs out of memory",
       [](unsigned int, unsigned int*, unsigned int*) -> vmark_core_status {
         throw std::bad_alloc();
       },
       VMARK_CORE_STATUS_ALLOC_FAILED, 111, 111},
      {"throws a standard exception",
       [](unsigned int, unsigned int*, unsigned int*) -> vmark_core_status {
         throw std::runtime_error("boom");
       },
       VMARK_CORE_STATUS_INTERNAL_EXCEPTION_CAUGHT, 111, 111},
      {"throws something else",
       [](unsigned int, unsigned int*, unsigned int*) -> vmark_core_status { throw 5; },
       VMARK_CORE_STATUS_INTERNAL_EXCEPTION_CAUGHT, 111, 111},
  };
  const auto normal = service_->on_increment;
  Serve();
  void* initiator = Initiator();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    service_->on_increment = c.service ? c.service : normal;
    unsigned int orig = 111;
    unsigned int incremented = 111;
    EXPECT_EQ(vmark_api_demo_increment_send(initiator, "demo", 7, &orig, &incremented), c.status);
    EXPECT_EQ(orig, c.orig);
    EXPECT_EQ(incremented, c.incremented);
  }
  EXPECT_EQ(vmark_api_demo_delayed_event_send(initiator, "demo", 250, 42), 0);
  EXPECT_EQ(service_->last_delay, 250u);
  EXPECT_EQ(service_->last_tag, 42u);
}

TEST_F(DemoApiTest, DispatchAnswersOnTheWire) {
  service_->on_increment = [](unsigned int, unsigned int* o, unsigned int* i) {
    *o = 3;
    *i = 4;
    return VMARK_CORE_STATUS_REMOTE_FUNCTION_FAILURE;
  };
  Serve();
  // A failing method still reports its scalar outputs.
  json::Object failed = Parse(RawCall("{\"command\": \"Increment\", \"inval\": 1}"));
  EXPECT_EQ(static_cast<json::Number&>(failed["status"]).Value(), 9);
  EXPECT_EQ(static_cast<json::Number&>(failed["group_orig"]).Value(), 3);
  EXPECT_EQ(static_cast<json::String&>(failed["response"]).Value(), "Increment");

  // A missing or mistyped input: 4, no outputs, the method is not called.
  for (const char* bad :
       {"{\"command\": \"Increment\"}", "{\"command\": \"Increment\", \"inval\": \"7\"}"}) {
    SCOPED_TRACE(bad);
    const int before = service_->increments;
    json::Object response = Parse(RawCall(bad));
    EXPECT_EQ(static_cast<json::Number&>(response["status"]).Value(), 4);
    EXPECT_EQ(response.Find("group_orig"), response.end());
    EXPECT_EQ(service_->increments, before);
  }

  // The version query, from an initiator of another version.
  json::Object version = Parse(RawCall(
      "{\"command\": \"__get_target_version__\", \"initiator_major\": 0, \"initiator_minor\": 7}"));
  EXPECT_EQ(static_cast<json::Number&>(version["status"]).Value(), 0);
  EXPECT_EQ(static_cast<json::Number&>(version["target_major"]).Value(), 0);
  EXPECT_EQ(static_cast<json::Number&>(version["target_minor"]).Value(), 3);

  // An unknown command gets no response at all.
  EXPECT_EQ(RawCall("{\"command\": \"Decrement\", \"inval\": 1}", 300), "");
}

TEST_F(DemoApiTest, RegistrationChecksItsArguments) {
  void* handle = nullptr;
  vmark_api_demo_target_methods methods{};
  EXPECT_EQ(
      vmark_api_demo_register_callback_target("demo", nullptr, nullptr, &methods, nullptr, nullptr),
      1);
  EXPECT_EQ(
      vmark_api_demo_register_callback_target("demo", nullptr, &handle, nullptr, nullptr, nullptr),
      2);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(vmark_api_demo_initiator_init(nullptr, nullptr, 0, nullptr), 1);
  EXPECT_EQ(vmark_api_demo_initiator_deinit(nullptr), 0);
  EXPECT_EQ(vmark_api_demo_unregister_target(nullptr), 0);

  // A table without functions answers every method as unsupported.
  ASSERT_EQ(vmark_api_demo_register_callback_target("empty", nullptr, &handle, &methods, nullptr,
                                                    nullptr),
            0);
  ASSERT_TRUE(Known("demo/empty"));
  void* initiator = Initiator();
  unsigned int orig = 0;
  unsigned int inc = 0;
  EXPECT_EQ(vmark_api_demo_increment_send(initiator, "empty", 1, &orig, &inc), 8);
  unsigned int major = 9;
  unsigned int minor = 9;
  EXPECT_EQ(vmark_api_demo_get_initiator_version(initiator, &major, &minor), 0);
  EXPECT_EQ(major, 0u);
  EXPECT_EQ(minor, 3u);
  EXPECT_EQ(vmark_api_demo___get_target_version___send(initiator, "empty", &major, &minor), 0);
  EXPECT_EQ(minor, 3u);
  EXPECT_EQ(vmark_api_demo_unregister_target(handle), 0);
}

TEST_F(DemoApiTest, NonBlockingCallsPairByTheirRequest) {
  Serve();
  void* initiator = Initiator();
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(vmark_api_demo_increment_non_blocking_send(initiator, "demo", &first, 10), 0);
  ASSERT_EQ(vmark_api_demo_increment_non_blocking_send(initiator, "demo", &second, 20), 0);
  unsigned int orig = 0;
  unsigned int inc = 0;
  ASSERT_EQ(
      vmark_api_demo_increment_receive_with_timeout(initiator, "demo", 5000, second, &orig, &inc),
      0);
  EXPECT_EQ(orig, 20u);
  ASSERT_EQ(vmark_api_demo_increment_receive(initiator, 1, "demo", first, &orig, &inc), 0);
  EXPECT_EQ(orig, 10u);

  // Nothing waiting: the handle stays the caller's.
  void* pending = nullptr;
  EXPECT_EQ(vmark_api_demo_increment_non_blocking_send(initiator, "nobody", &pending, 1), 0);
  EXPECT_NE(vmark_api_demo_increment_receive(initiator, 0, "nobody", pending, &orig, &inc), 0);
  vmark_api_demo_free_uuid(initiator, pending);
  EXPECT_EQ(vmark_api_demo_increment_non_blocking_send(initiator, "demo", nullptr, 1), 1);
}

struct Calls {
  std::mutex mutex;
  std::vector<std::string> seen;  // Guarded by mutex.
  void Add(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(text);
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.size();
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
  }
};

void IncrementDone(char* identifier, vmark_core_status status, unsigned int orig,
                   unsigned int incremented, void* context) {
  static_cast<Calls*>(context)->Add(std::string(identifier) + ":" + std::to_string(status) + ":" +
                                    std::to_string(orig) + ":" + std::to_string(incremented));
}

TEST_F(DemoApiTest, AsynchronousCallsUntilCancelled) {
  Serve();
  void* initiator = Initiator();
  Calls calls;
  ASSERT_EQ(vmark_api_demo_increment_send_async(initiator, "demo", 1, &IncrementDone, &calls), 0);
  ASSERT_EQ(vmark_api_demo_increment_send_async(initiator, "demo", 2, &IncrementDone, &calls), 0);
  ASSERT_TRUE(WaitUntil([&] { return calls.Count() == 2; }));
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"demo:0:1:2", "demo:0:2:3"}));

  // A thread that went asynchronous cannot wait synchronously any more.
  unsigned int orig = 0;
  unsigned int inc = 0;
  EXPECT_EQ(vmark_api_demo_increment_send(initiator, "demo", 1, &orig, &inc), 4);
  // Another thread still can.
  std::thread([&] {
    EXPECT_EQ(vmark_api_demo_increment_send(initiator, "demo", 5, &orig, &inc), 0);
  }).join();
  EXPECT_EQ(inc, 6u);

  // After cancelling, a response for the pair is dropped; a later pair still
  // answers, and responses arrive in order, so the dropped one came first.
  // The service holds the call until the pair has been cancelled.
  std::atomic<bool> release{false};
  const auto normal = service_->on_increment;
  service_->on_increment = [&](unsigned int in, unsigned int* o, unsigned int* i) {
    WaitUntil([&] { return release.load(); });
    return normal(in, o, i);
  };
  ASSERT_EQ(vmark_api_demo_increment_send_async(initiator, "demo", 3, &IncrementDone, &calls), 0);
  EXPECT_EQ(vmark_api_demo_increment_cancel_async(initiator, &IncrementDone, &calls), 0);
  release = true;
  Calls later;
  ASSERT_EQ(vmark_api_demo_increment_send_async(initiator, "demo", 4, &IncrementDone, &later), 0);
  ASSERT_TRUE(WaitUntil([&] { return later.Count() == 1; }));
  EXPECT_EQ(calls.Count(), 2u);
  EXPECT_EQ(later.Take(), std::vector<std::string>{"demo:0:4:5"});

  // A failed call reaches the callback with zero outputs.
  service_->on_increment = [](unsigned int, unsigned int* o, unsigned int*) {
    *o = 50;
    return VMARK_CORE_STATUS_REMOTE_FUNCTION_FAILURE;
  };
  ASSERT_EQ(vmark_api_demo_increment_send_async(initiator, "demo", 9, &IncrementDone, &later), 0);
  ASSERT_TRUE(WaitUntil([&] { return later.Count() == 2; }));
  EXPECT_EQ(later.Take().back(), "demo:9:0:0");

  // A call sent without a completion function is answered to no one, and
  // the calls after it still reach theirs.
  ASSERT_EQ(vmark_api_demo_increment_send_async(initiator, "demo", 7, nullptr, nullptr), 0);
  ASSERT_EQ(vmark_api_demo_increment_send_async(initiator, "demo", 8, &IncrementDone, &later), 0);
  ASSERT_TRUE(WaitUntil([&] { return later.Count() == 3; }));  // counts every call so far
  EXPECT_EQ(later.Take().back(), "demo:9:0:0");
  vmark_api_demo_increment_cancel_async(initiator, &IncrementDone, &later);
}

void TagSeen(unsigned int tag, void* context) {
  static_cast<Calls*>(context)->Add("tag " + std::to_string(tag));
}
void StringSeen(const char* text, void* context) {
  static_cast<Calls*>(context)->Add(std::string("string ") + text);
}

TEST_F(DemoApiTest, EventsReachEveryRegisteredHandler) {
  // Before a runner has registered it, the service has no target.
  EXPECT_EQ(service_->sendEventString2Event("early"), VMARK_CORE_STATUS_DISABLED_TARGET);
  Serve();
  void* initiator = Initiator(1);
  Calls first;
  Calls second;
  vmark_api_demo_delayed_event_register_event_handler(initiator, &TagSeen, &first);
  vmark_api_demo_delayed_event_register_event_handler(initiator, &TagSeen, &first);
  vmark_api_demo_delayed_event_register_event_handler(initiator, &TagSeen, &second);
  vmark_api_demo_string1_event_register_event_handler(initiator, &StringSeen, &second);

  // The subscription reaches the broker some time after it was made: publish
  // until the first event is seen.
  ASSERT_TRUE(WaitUntil([&] {
    EXPECT_EQ(service_->sendEventDelayedEvent(5), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return second.Count() > 0;
  }));
  ASSERT_TRUE(WaitUntil([&] { return first.Count() >= 2 * second.Count(); }));
  const std::size_t seen_first = first.Count();
  const std::size_t seen_second = second.Count();
  EXPECT_EQ(seen_first, 2 * seen_second);

  vmark_api_demo_delayed_event_unregister_event_handler_with_context(initiator, &TagSeen, &first);
  EXPECT_EQ(service_->sendEventDelayedEvent(6), 0);
  EXPECT_EQ(service_->sendEventString1Event("hello"), 0);
  ASSERT_TRUE(WaitUntil([&] { return second.Count() == seen_second + 2; }));
  auto lines = second.Take();
  EXPECT_EQ(lines[seen_second], "tag 6");
  EXPECT_EQ(lines[seen_second + 1], "string hello");
  EXPECT_EQ(first.Count(), seen_first);

  // A NULL string is refused before anything is published.
  void* handle = nullptr;
  ASSERT_EQ(vmark_api_demo_register_target("pull", nullptr, &handle, nullptr), 0);
  EXPECT_EQ(vmark_api_demo_string1_event_send_event(handle, nullptr), 1);
  vmark_api_demo_unregister_target(handle);

  // Events that reached the callback are kept for receive_event too (the
  // latest of each name), so a subscribed initiator can still read them.
  unsigned int tag = 0;
  EXPECT_EQ(vmark_api_demo_delayed_event_receive_event(initiator, 0, &tag), 0);
  EXPECT_EQ(tag, 6u);
  EXPECT_EQ(vmark_api_demo_delayed_event_receive_event(initiator, 0, &tag), 4);
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(service_->sendEventDelayedEvent(7), 0);
  });
  EXPECT_EQ(vmark_api_demo_delayed_event_receive_event(initiator, 1, &tag), 0);
  EXPECT_EQ(tag, 7u);
  sender.join();
}

TEST_F(DemoApiTest, DefaultHandlersPrintEachEvent) {
  Serve();
  void* initiator = Initiator(1);
  Calls mine;
  vmark_api_demo_string2_event_register_event_handler(initiator, &StringSeen, &mine);
  testing::internal::CaptureStdout();
  vmark_api_demo_register_default_callbacks(initiator);
  ASSERT_TRUE(WaitUntil([&] {
    EXPECT_EQ(service_->sendEventString2Event("x y"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return mine.Count() > 0;
  }));
  vmark_api_demo_unregister_default_callbacks(initiator);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("demo:string2_event fired with params: \"x y\"\n"), std::string::npos)
      << printed;
  // The program's own handler stays registered.
  const std::size_t before = mine.Count();
  EXPECT_EQ(service_->sendEventString2Event("z"), 0);
  EXPECT_TRUE(WaitUntil([&] { return mine.Count() > before; }));
}

TEST_F(DemoApiTest, PullStyleTargetAnswersWithTheGivenStatus) {
  void* handle = nullptr;
  ASSERT_EQ(vmark_api_demo_register_target("pull", nullptr, &handle, nullptr), 0);
  ASSERT_TRUE(Known("demo/pull"));
  void* initiator = Initiator();
  for (vmark_core_status status :
       {VMARK_CORE_STATUS_NO_ERROR, VMARK_CORE_STATUS_REMOTE_FUNCTION_FAILURE}) {
    SCOPED_TRACE(status);
    void* request = nullptr;
    ASSERT_EQ(vmark_api_demo_increment_non_blocking_send(initiator, "pull", &request, 7), 0);
    char* address = nullptr;
    char* uuid = nullptr;
    unsigned int inval = 0;
    ASSERT_TRUE(WaitUntil([&] {
      return vmark_api_demo_increment_receive_command(handle, 0, &address, &uuid, &inval) == 0;
    }));
    EXPECT_EQ(inval, 7u);
    EXPECT_EQ(vmark_api_demo_increment_send_response(handle, address, uuid, status, 70, 71), 0);
    std::free(address);
    std::free(uuid);
    unsigned int orig = 5;
    unsigned int inc = 5;
    EXPECT_EQ(vmark_api_demo_increment_receive(initiator, 1, "pull", request, &orig, &inc), status);
    if (status == VMARK_CORE_STATUS_NO_ERROR) {
      EXPECT_EQ(orig, 70u);
      EXPECT_EQ(inc, 71u);
    } else {
      EXPECT_EQ(orig, 5u);
      vmark_api_demo_free_uuid(initiator, request);
    }
  }
  EXPECT_EQ(vmark_api_demo_unregister_target(handle), 0);
}

// Waiting without limit (a negative time-out, or the wait flag) goes on past
// the response of another request of the same initiator, which stays for its
// own receive.
TEST_F(DemoApiTest, ReceiveWithoutLimitWaitsPastOtherResponses) {
  void* handle = nullptr;
  ASSERT_EQ(vmark_api_demo_register_target("unlimited", nullptr, &handle, nullptr), 0);
  ASSERT_TRUE(Known("demo/unlimited"));
  void* initiator = Initiator();
  for (int wait_with_flag = 0; wait_with_flag < 2; ++wait_with_flag) {
    SCOPED_TRACE(wait_with_flag);
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(vmark_api_demo_increment_non_blocking_send(initiator, "unlimited", &first, 1), 0);
    ASSERT_EQ(vmark_api_demo_increment_non_blocking_send(initiator, "unlimited", &second, 2), 0);
    std::vector<std::pair<std::string, std::string>> commands;  // address, uuid by inval
    commands.resize(2);
    for (int n = 0; n < 2; ++n) {
      char* address = nullptr;
      char* uuid = nullptr;
      unsigned int inval = 0;
      ASSERT_TRUE(WaitUntil([&] {
        return vmark_api_demo_increment_receive_command(handle, 0, &address, &uuid, &inval) == 0;
      }));
      ASSERT_TRUE(inval == 1 || inval == 2);
      commands[inval - 1] = {address, uuid};
      std::free(address);
      std::free(uuid);
    }
    // The first request's answer comes first, the second's after it, while
    // the caller already waits for the second.
    std::thread responder([&] {
      EXPECT_EQ(vmark_api_demo_increment_send_response(handle, commands[0].first.c_str(),
                                                       commands[0].second.c_str(),
                                                       VMARK_CORE_STATUS_NO_ERROR, 10, 11),
                0);
      EXPECT_EQ(vmark_api_demo_increment_send_response(handle, commands[1].first.c_str(),
                                                       commands[1].second.c_str(),
                                                       VMARK_CORE_STATUS_NO_ERROR, 20, 21),
                0);
    });
    unsigned int orig = 0;
    unsigned int inc = 0;
    const vmark_core_status status =
        wait_with_flag != 0
            ? vmark_api_demo_increment_receive(initiator, 1, "unlimited", second, &orig, &inc)
            : vmark_api_demo_increment_receive_with_timeout(initiator, "unlimited", -1, second,
                                                            &orig, &inc);
    responder.join();
    ASSERT_EQ(status, 0);
    EXPECT_EQ(orig, 20u);
    ASSERT_EQ(vmark_api_demo_increment_receive(initiator, 0, "unlimited", first, &orig, &inc), 0);
    EXPECT_EQ(orig, 10u);
  }
  EXPECT_EQ(vmark_api_demo_unregister_target(handle), 0);
}

// device_information: ten string outputs.
class Identity : public VmarkApiDeviceInformationTargetImplBase {
 public:
  Identity() : VmarkApiDeviceInformationTargetImplBase(nullptr) {}
  vmark_core_status getAll(char** a, char** b, char** c, char** d, char** e, char** f, char** g,
                           char** h, char** i, char** j) override {
    char** places[] = {a, b, c, d, e, f, g, h, i, j};
    for (int k = 0; k < 10; ++k) {
      if (k != skip)
        *places[k] = strdup(("v" + std::to_string(k)).c_str());
    }
    return status;
  }
  int skip = -1;
  vmark_core_status status = VMARK_CORE_STATUS_NO_ERROR;
};

TEST_F(DemoApiTest, StringOutputsTravelOnlyWhenAllArePresent) {
  auto identity = std::make_shared<Identity>();
  VmarkApiDeviceInformationTargetRun runner("device_information", nullptr, identity);
  ASSERT_TRUE(Known("device_information/device_information"));
  void* initiator = nullptr;
  ASSERT_EQ(vmark_api_device_information_initiator_init(nullptr, &initiator, 0, nullptr), 0);
  const struct {
    int skip;
    vmark_core_status service;
    vmark_core_status seen;
  } kCases[] = {
      {-1, VMARK_CORE_STATUS_NO_ERROR, VMARK_CORE_STATUS_NO_ERROR},
      {8, VMARK_CORE_STATUS_NO_ERROR, VMARK_CORE_STATUS_INVALID_PARAMS},
      {-1, VMARK_CORE_STATUS_REMOTE_FUNCTION_FAILURE, VMARK_CORE_STATUS_REMOTE_FUNCTION_FAILURE},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.skip);
    identity->skip = c.skip;
    identity->status = c.service;
    char* out[10] = {};
    EXPECT_EQ(vmark_api_device_information_get_all_send(initiator, "device_information", &out[0],
                                                        &out[1], &out[2], &out[3], &out[4], &out[5],
                                                        &out[6], &out[7], &out[8], &out[9]),
              c.seen);
    for (int k = 0; k < 10; ++k) {
      if (c.seen == VMARK_CORE_STATUS_NO_ERROR)
        EXPECT_STREQ(out[k], ("v" + std::to_string(k)).c_str());
      else
        EXPECT_EQ(out[k], nullptr);
      std::free(out[k]);
    }
  }
  // Without events, the default callbacks do nothing, on any cookie.
  vmark_api_device_information_register_default_callbacks(nullptr);
  vmark_api_device_information_unregister_default_callbacks(initiator);
  EXPECT_EQ(vmark_api_device_information_initiator_deinit(initiator), 0);
}

// A response of status 0 that lacks an output: the call fails with 4, no
// output place is written and the request stays with the caller.
TEST_F(DemoApiTest, StrictReadingStopsAtTheFirstMissingMember) {
  void* target = nullptr;
  ASSERT_EQ(vmark_core_ipc_target_init(nullptr, nullptr, "device_information", "raw", &target), 0);
  ASSERT_TRUE(Known("device_information/raw"));
  void* initiator = nullptr;
  ASSERT_EQ(vmark_api_device_information_initiator_init(nullptr, &initiator, 0, nullptr), 0);
  void* request = nullptr;
  ASSERT_EQ(vmark_api_device_information_get_all_non_blocking_send(initiator, "raw", &request), 0);
  char* address = nullptr;
  char* uuid = nullptr;
  char* payload = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    return vmark_core_ipc_target_command_receive(target, 0, &address, &uuid, &payload) == 0;
  }));
  EXPECT_EQ(Parse(payload), Parse("{\"command\": \"Get_all\"}"));
  const char* response =
      "{\"response\": \"Get_all\", \"status\": 0, \"group_model_name\": \"m\", "
      "\"group_model_number\": \"n\", \"group_firmware_version\": \"f\", "
      "\"group_hardware_version\": \"h\", \"group_serial_number\": \"s\", "
      "\"group_hardware_family\": \"x\"}";
  ASSERT_EQ(vmark_core_ipc_target_response_send(target, address, uuid, response), 0);
  std::free(address);
  std::free(uuid);
  std::free(payload);
  char* out[10] = {};
  EXPECT_EQ(vmark_api_device_information_get_all_receive(
                initiator, 1, "raw", request, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5],
                &out[6], &out[7], &out[8], &out[9]),
            4);
  // A failed receive writes no place, so a caller that treats the failure as
  // "nothing handed out" leaks nothing.
  for (int k = 0; k < 10; ++k)
    EXPECT_EQ(out[k], nullptr) << k;
  for (char* text : out)
    std::free(text);
  vmark_api_device_information_free_uuid(initiator, request);
  EXPECT_EQ(vmark_api_device_information_initiator_deinit(initiator), 0);
  EXPECT_EQ(vmark_core_ipc_deinit(target), 0);
}

vmark_core_status GetSettingsWithoutDebug(const char* tag, char** system, char** console,
                                          char** debug, void*) {
  *system = strdup(tag);
  *console = strdup("notset");
  (void)debug;
  return VMARK_CORE_STATUS_NO_ERROR;
}

TEST_F(DemoApiTest, MissingStringOutputsAreRefusedOnBothSides) {
  vmark_api_log_target_methods methods{};
  methods.get_settings = &GetSettingsWithoutDebug;
  // Served beside the broker's own log/log, under an identifier of its own.
  void* target = nullptr;
  ASSERT_EQ(
      vmark_api_log_register_callback_target("fake", nullptr, &target, &methods, nullptr, nullptr),
      0);
  ASSERT_TRUE(Known("log/fake"));
  void* log = nullptr;
  ASSERT_EQ(vmark_api_log_initiator_init(nullptr, &log, 0, nullptr), 0);
  char* names[3] = {};
  EXPECT_EQ(vmark_api_log_get_settings_send(log, "fake", "T", &names[0], &names[1], &names[2]), 1);
  for (char* name : names)
    EXPECT_EQ(name, nullptr);

  // Pull style: a NULL output with status 0 sends nothing; another status
  // does not look at the outputs.
  void* pull = nullptr;
  ASSERT_EQ(vmark_api_log_register_target("pull", nullptr, &pull, nullptr), 0);
  EXPECT_EQ(vmark_api_log_get_settings_send_response(
                pull, "@0000000001", "u", VMARK_CORE_STATUS_NO_ERROR, "err", nullptr, "err"),
            1);
  char** no_tags = nullptr;
  EXPECT_EQ(vmark_api_log_get_tags_send_response(pull, "@0000000001", "u",
                                                 VMARK_CORE_STATUS_NO_ERROR, no_tags),
            1);
  EXPECT_EQ(vmark_api_log_get_settings_send_response(pull, "@0000000001", "u",
                                                     VMARK_CORE_STATUS_REMOTE_FUNCTION_FAILURE,
                                                     nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(vmark_api_log_unregister_target(pull), 0);
  EXPECT_EQ(vmark_api_log_initiator_deinit(log), 0);
  EXPECT_EQ(vmark_api_log_unregister_target(target), 0);
}

// log and broker: list outputs.
vmark_core_status GetTags(char*** tags, void* context) {
  const int mode = *static_cast<int*>(context);
  if (mode == 0) {
    *tags = vmark_core_alloc_string_array(2);
    (*tags)[0] = strdup("A");
    (*tags)[1] = strdup("B");
  } else if (mode == 1) {
    *tags = vmark_core_alloc_string_array(0);  // an empty list
  }
  return VMARK_CORE_STATUS_NO_ERROR;  // mode 2: no list at all
}

vmark_core_status GetTargets(const char* filter, char*** category, char*** identifier,
                             unsigned char*** enabled, void*) {
  *category = vmark_core_alloc_string_array(1);
  (*category)[0] = strdup(filter);
  *identifier = vmark_core_alloc_string_array(1);
  (*identifier)[0] = strdup("one");
  *enabled = vmark_core_alloc_bool_array(1);
  *(*enabled)[0] = 1;
  return VMARK_CORE_STATUS_NO_ERROR;
}

TEST_F(DemoApiTest, ListOutputsAndTheirRefusals) {
  int mode = 0;
  vmark_api_log_target_methods log_methods{};
  log_methods.get_tags = &GetTags;
  // Served beside the broker's own log/log and broker/broker.
  void* log_target = nullptr;
  ASSERT_EQ(vmark_api_log_register_callback_target("fake", nullptr, &log_target, &log_methods,
                                                   &mode, nullptr),
            0);
  vmark_api_broker_target_methods broker_methods{};
  broker_methods.get_targets = &GetTargets;
  void* broker_target = nullptr;
  ASSERT_EQ(vmark_api_broker_register_callback_target("fake", nullptr, &broker_target,
                                                      &broker_methods, nullptr, nullptr),
            0);
  ASSERT_TRUE(Known("log/fake"));
  ASSERT_TRUE(Known("broker/fake"));

  void* log = nullptr;
  ASSERT_EQ(vmark_api_log_initiator_init(nullptr, &log, 0, nullptr), 0);
  const struct {
    int mode;
    vmark_core_status status;
  } kCases[] = {{0, VMARK_CORE_STATUS_NO_ERROR},
                {1, VMARK_CORE_STATUS_INVALID_PARAMS},  // an empty array is refused
                {2, VMARK_CORE_STATUS_ALLOC_FAILED}};   // the service gave no list
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    mode = c.mode;
    char** tags = nullptr;
    EXPECT_EQ(vmark_api_log_get_tags_send(log, "fake", &tags), c.status);
    if (c.status == VMARK_CORE_STATUS_NO_ERROR) {
      ASSERT_NE(tags, nullptr);
      EXPECT_STREQ(tags[0], "A");
      EXPECT_STREQ(tags[1], "B");
      EXPECT_EQ(tags[2], nullptr);
    } else {
      EXPECT_EQ(tags, nullptr);
    }
    vmark_core_free_string_array(tags);
  }
  // A NULL input is refused before sending.
  EXPECT_EQ(vmark_api_log_set_settings_send(log, "fake", "T", "err", nullptr, "err"), 1);
  EXPECT_EQ(vmark_api_log_initiator_deinit(log), 0);

  void* broker = nullptr;
  ASSERT_EQ(vmark_api_broker_initiator_init(nullptr, &broker, 0, nullptr), 0);
  char** categories = nullptr;
  char** identifiers = nullptr;
  unsigned char** enabled = nullptr;
  ASSERT_EQ(vmark_api_broker_get_targets_send(broker, "fake", "test", &categories, &identifiers,
                                              &enabled),
            0);
  EXPECT_STREQ(categories[0], "test");
  EXPECT_STREQ(identifiers[0], "one");
  EXPECT_EQ(*enabled[0], 1);
  vmark_core_free_string_array(categories);
  vmark_core_free_string_array(identifiers);
  vmark_core_free_bool_array(enabled);
  // enable_tcp without a function: unsupported.
  EXPECT_EQ(vmark_api_broker_enable_tcp_send(broker, "fake"), 8);
  EXPECT_EQ(vmark_api_broker_initiator_deinit(broker), 0);
  EXPECT_EQ(vmark_api_log_unregister_target(log_target), 0);
  EXPECT_EQ(vmark_api_broker_unregister_target(broker_target), 0);
}

}  // namespace
