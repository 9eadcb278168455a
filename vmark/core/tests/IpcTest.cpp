#include "vmark/core/Ipc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IpcTestSupport.h"
#include "LogCapture.h"
#include "vmark/core/IpcBroker.h"
#include "vmark/core/IpcInitiator.h"
#include "vmark/core/IpcTarget.h"

namespace {

using vmark::core::IpcBroker;
using vmark::test::ReceiveResponse;
using vmark::test::Text;
using vmark::test::WaitUntil;

// Records what reaches a callback and on which thread.
struct Recorded {
  std::mutex mutex;
  std::vector<std::string> texts;        // Guarded by mutex.
  std::vector<std::thread::id> threads;  // Guarded by mutex.
  std::size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return texts.size();
  }
  void Add(std::string text) {
    std::lock_guard<std::mutex> lock(mutex);
    texts.push_back(std::move(text));
    threads.push_back(std::this_thread::get_id());
  }
};

// A broker in this process on its in-process endpoints; initiators and
// targets made here connect to it.
class IpcTest : public ::testing::Test {
 protected:
  IpcTest() { IpcBroker::Instance()->Run(true); }
  ~IpcTest() override {
    for (void* cookie : cookies_)
      vmark_core_ipc_deinit(cookie);
    IpcBroker::Destroy();
  }

  // A target the broker has learnt.
  void* Target(const char* category, const char* identifier) {
    void* cookie = nullptr;
    EXPECT_EQ(vmark_core_ipc_target_init(nullptr, nullptr, category, identifier, &cookie), 0);
    cookies_.push_back(cookie);
    const std::string address = std::string(category) + "/" + identifier;
    EXPECT_TRUE(WaitUntil([&] { return !IpcBroker::Instance()->IpcToZmq(address).empty(); }));
    return cookie;
  }
  void* Initiator() {
    void* cookie = nullptr;
    EXPECT_EQ(vmark_core_ipc_initiator_init(nullptr, nullptr, &cookie), 0);
    cookies_.push_back(cookie);
    return cookie;
  }
  void Release(void* cookie) {
    std::erase(cookies_, cookie);
    EXPECT_EQ(vmark_core_ipc_deinit(cookie), 0);
  }

  // The next command of a target on this (its owner) thread, bounded.
  static vmark_core_status NextCommand(void* target, Text& address, Text& uuid, Text& payload) {
    vmark_core_status status = VMARK_CORE_STATUS_IPC_FAILED;
    WaitUntil([&] {
      status = vmark_core_ipc_target_command_receive(target, 0, &address, &uuid, &payload);
      return status != VMARK_CORE_STATUS_IPC_FAILED;
    });
    return status;
  }
  static vmark_core_status NextEvent(void* initiator, Text& category, Text& payload) {
    vmark_core_status status = VMARK_CORE_STATUS_IPC_FAILED;
    WaitUntil([&] {
      status = vmark_core_ipc_initiator_event_receive(initiator, 0, &category, &payload);
      return status != VMARK_CORE_STATUS_IPC_FAILED;
    });
    return status;
  }
  // Echoes one command back with "status" 0.
  static void Answer(void* target) {
    Text address, uuid, payload;
    ASSERT_EQ(NextCommand(target, address, uuid, payload), 0);
    EXPECT_EQ(vmark_core_ipc_target_response_send(target, address.str().c_str(), uuid.str().c_str(),
                                                  payload.str().c_str()),
              0);
  }

  std::vector<void*> cookies_;
  // Outlives the cookies, whose callbacks may still run until they go.
  Recorded recorded;
};

TEST_F(IpcTest, CommandTravelsToTargetAndResponseComesBack) {
  void* target = Target("demo", "one");
  void* initiator = Initiator();

  ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "one", "req-1",
                                                  "{\"command\" : \"Ping\"}"),
            0);
  Text address, uuid, payload;
  ASSERT_EQ(NextCommand(target, address, uuid, payload), 0);
  EXPECT_EQ(address.str().front(), '@');  // the initiator's connection
  EXPECT_EQ(uuid.str(), "req-1");
  EXPECT_EQ(payload.str(), "{\"command\" : \"Ping\"}");

  ASSERT_EQ(vmark_core_ipc_target_response_send(target, address.str().c_str(), "req-1",
                                                "{\"response\" : \"Ping\", \"status\" : 0}"),
            0);
  Text category, identifier, response_uuid, response;
  ASSERT_EQ(ReceiveResponse(initiator, category, identifier, response_uuid, response), 0);
  EXPECT_EQ(category.str(), "demo");
  EXPECT_EQ(identifier.str(), "one");
  EXPECT_EQ(response_uuid.str(), "req-1");
  EXPECT_EQ(response.str(), "{\"response\" : \"Ping\", \"status\" : 0}");
}

TEST_F(IpcTest, FlatFunctionsRefuseMissingArgumentsAndCookiesOfTheOtherKind) {
  void* target = Target("demo", "args");
  void* initiator = Initiator();
  Text a, b, c, d;

  void* occupied = initiator;
  EXPECT_EQ(vmark_core_ipc_initiator_init(nullptr, nullptr, &occupied), 1);
  EXPECT_EQ(occupied, initiator);
  EXPECT_EQ(vmark_core_ipc_initiator_init(nullptr, nullptr, nullptr), 1);
  void* fresh = nullptr;
  EXPECT_EQ(vmark_core_ipc_target_init(nullptr, nullptr, "demo", nullptr, &fresh), 1);
  EXPECT_EQ(vmark_core_ipc_target_init(nullptr, nullptr, nullptr, "x", &fresh), 1);
  EXPECT_EQ(fresh, nullptr);
  occupied = target;
  EXPECT_EQ(vmark_core_ipc_target_init(nullptr, nullptr, "demo", "x", &occupied), 1);
  EXPECT_EQ(occupied, target);
  EXPECT_EQ(vmark_core_ipc_deinit(nullptr), 1);

  const struct {
    const char* name;
    vmark_core_status status;
  } kCases[] = {
      {"send without payload",
       vmark_core_ipc_initiator_command_send(initiator, "demo", "args", "u", nullptr)},
      {"response without out-parameter",
       vmark_core_ipc_initiator_response_receive(initiator, 0, &a, &b, &c, nullptr)},
      {"event without out-parameter",
       vmark_core_ipc_initiator_event_receive(initiator, 0, nullptr, &b)},
      {"subscribe without topic", vmark_core_ipc_initiator_event_subscribe(initiator, nullptr)},
      {"callback without cookie",
       vmark_core_ipc_initiator_response_receive_callback(nullptr, nullptr, nullptr)},
      {"command without out-parameter",
       vmark_core_ipc_target_command_receive(target, 0, &a, nullptr, &c)},
      {"response send without uuid",
       vmark_core_ipc_target_response_send(target, "@00000001", nullptr, "{}")},
      {"event without payload", vmark_core_ipc_target_event_send(target, nullptr)},
      {"initiator call on a target", vmark_core_ipc_initiator_event_subscribe(target, "demo")},
      {"target call on an initiator", vmark_core_ipc_target_event_send(initiator, "{}")},
      {"target receive on an initiator",
       vmark_core_ipc_target_command_receive(initiator, 0, &a, &b, &c)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.status, VMARK_CORE_STATUS_INVALID_PARAMS);
  }
  EXPECT_TRUE(a.null() && b.null() && c.null() && d.null());
}

TEST_F(IpcTest, BrokerAnswersCommandForUnknownTargetWithStatus4) {
  void* initiator = Initiator();
  ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "nobody", "req-9",
                                                  "{\"command\" : \"Get\"}"),
            0);
  Text category, identifier, uuid, payload;
  ASSERT_EQ(ReceiveResponse(initiator, category, identifier, uuid, payload), 0);
  EXPECT_EQ(category.str(), "demo");
  EXPECT_EQ(identifier.str(), "nobody");
  EXPECT_EQ(uuid.str(), "req-9");
  EXPECT_EQ(payload.str(), "{ \"response\" : \"Get\", \"status\" : 4 }");
}

TEST_F(IpcTest, ReceivesTimeOutWithStatus4AndLeaveOutputsAlone) {
  void* target = Target("demo", "quiet");
  void* initiator = Initiator();
  Text a, b, c, d;

  EXPECT_EQ(vmark_core_ipc_initiator_response_receive(initiator, 0, &a, &b, &c, &d), 4);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(vmark_core_ipc_initiator_response_receive(initiator, 100, &a, &b, &c, &d), 4);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(vmark_core_ipc_initiator_event_receive(initiator, 0, &a, &b), 4);
  EXPECT_EQ(vmark_core_ipc_target_command_receive(target, 0, &a, &b, &c), 4);
  EXPECT_TRUE(a.null() && b.null() && c.null() && d.null());
}

TEST_F(IpcTest, ResponseWaitingWithoutLimitReturnsWhenTheResponseArrives) {
  void* target = Target("demo", "slow");
  void* initiator = Initiator();
  ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "slow", "u1", "{}"), 0);
  Answer(target);
  Text category, identifier, uuid, payload;
  EXPECT_EQ(vmark_core_ipc_initiator_response_receive(initiator, -1, &category, &identifier, &uuid,
                                                      &payload),
            0);
  EXPECT_EQ(uuid.str(), "u1");
}

TEST_F(IpcTest, ResponseReachesOnlyTheThreadThatSentTheCommand) {
  void* target = Target("demo", "threads");
  void* initiator = Initiator();
  std::atomic<int> step{0};
  vmark_core_status other_thread_status = VMARK_CORE_STATUS_NO_ERROR;
  std::thread other([&] {
    ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "threads", "from-b", "{}"),
              0);
    step = 1;
    WaitUntil([&] { return step == 2; });
    Text a, b, c, d;
    other_thread_status = ReceiveResponse(initiator, a, b, c, d);
    EXPECT_EQ(c.str(), "from-b");
  });
  ASSERT_TRUE(WaitUntil([&] { return step == 1; }));
  Answer(target);
  // This thread sent nothing: the response waits on the other thread's
  // transport only.
  Text a, b, c, d;
  EXPECT_EQ(vmark_core_ipc_initiator_response_receive(initiator, 300, &a, &b, &c, &d), 4);
  step = 2;
  other.join();
  EXPECT_EQ(other_thread_status, 0);
}

TEST_F(IpcTest, TargetCommandsAreTakenOnlyOnTheCreatingThread) {
  void* target = Target("demo", "owner");
  vmark_core_status polled = VMARK_CORE_STATUS_NO_ERROR;
  vmark_core_status waited = VMARK_CORE_STATUS_NO_ERROR;
  vmark_core_status registered = VMARK_CORE_STATUS_NO_ERROR;
  vmark_core_status event = VMARK_CORE_STATUS_IPC_FAILED;
  std::thread foreign([&] {
    Text a, b, c;
    polled = vmark_core_ipc_target_command_receive(target, 0, &a, &b, &c);
    waited = vmark_core_ipc_target_command_receive(target, 1, &a, &b, &c);
    registered = vmark_core_ipc_target_command_receive_callback(
        target, [](char**, char**, char**, void*) {}, nullptr);
    event = vmark_core_ipc_target_event_send(target, "{\"event\" : \"E\"}");
  });
  foreign.join();
  EXPECT_EQ(polled, VMARK_CORE_STATUS_MULTI_THREAD_ACCESS);
  EXPECT_EQ(waited, VMARK_CORE_STATUS_MULTI_THREAD_ACCESS);
  EXPECT_EQ(registered, VMARK_CORE_STATUS_MULTI_THREAD_ACCESS);
  EXPECT_EQ(event, 0);  // sending is for any thread
  // The foreign registration changed nothing: polling still works here.
  void* initiator = Initiator();
  ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "owner", "u", "{}"), 0);
  Text a, b, c;
  EXPECT_EQ(NextCommand(target, a, b, c), 0);
}

void RecordCommand(char** address, char** uuid, char** payload, void* context) {
  static_cast<Recorded*>(context)->Add(std::string(*uuid) + " " + *payload);
  std::free(*address);
  std::free(*uuid);
  std::free(*payload);
}

void RecordResponse(char** category, char** identifier, char** uuid, char** payload,
                    void* context) {
  static_cast<Recorded*>(context)->Add(std::string(*category) + "/" + *identifier + " " + *uuid);
  std::free(*category);
  std::free(*identifier);
  std::free(*uuid);
  std::free(*payload);
}

void RecordEvent(char** category, char** payload, void* context) {
  static_cast<Recorded*>(context)->Add(std::string(*category) + " " + *payload);
  std::free(*category);
  std::free(*payload);
}

TEST_F(IpcTest, CommandCallbackTakesEveryCommandAndPollingReturns4Meanwhile) {
  void* target = Target("demo", "cb");
  void* initiator = Initiator();
  ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "cb", "q1", "{}"), 0);
  Text a, b, c;
  ASSERT_EQ(NextCommand(target, a, b, c), 0);  // q1 has passed: the target is reachable

  ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "cb", "q2", "{}"), 0);
  ASSERT_EQ(vmark_core_ipc_target_command_receive_callback(target, RecordCommand, &recorded), 0);
  ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "cb", "q3", "{}"), 0);
  ASSERT_TRUE(WaitUntil([&] { return recorded.count() == 2; }));
  Text x, y, z;
  EXPECT_EQ(vmark_core_ipc_target_command_receive(target, 0, &x, &y, &z), 4);
  {
    std::lock_guard<std::mutex> lock(recorded.mutex);
    EXPECT_EQ(recorded.texts, (std::vector<std::string>{"q2 {}", "q3 {}"}));
    EXPECT_NE(recorded.threads[1], std::this_thread::get_id());  // the poll thread
  }

  ASSERT_EQ(vmark_core_ipc_target_command_receive_callback(target, nullptr, nullptr), 0);
  ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "cb", "polled", "{}"), 0);
  Text p, q, r;
  ASSERT_EQ(NextCommand(target, p, q, r), 0);
  EXPECT_EQ(q.str(), "polled");
  EXPECT_EQ(recorded.count(), 2u);
}

// A command callback may answer at once: the response leaves through the poll
// thread's own sending sockets.
void AnswerFromCallback(char** address, char** uuid, char** payload, void* context) {
  vmark_core_ipc_target_response_send(context, *address, *uuid, *payload);
  std::free(*address);
  std::free(*uuid);
  std::free(*payload);
}

TEST_F(IpcTest, ResponseSentFromTheCommandCallbackArrives) {
  void* target = Target("demo", "inline");
  void* initiator = Initiator();
  ASSERT_EQ(vmark_core_ipc_target_command_receive_callback(target, AnswerFromCallback, target), 0);
  ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "inline", "u7", "{\"x\":1}"),
            0);
  Text category, identifier, uuid, payload;
  ASSERT_EQ(ReceiveResponse(initiator, category, identifier, uuid, payload), 0);
  EXPECT_EQ(uuid.str(), "u7");
  EXPECT_EQ(payload.str(), "{\"x\":1}");
}

TEST_F(IpcTest, ResponseCallbackTakesResponsesAndSynchronousReceivesReturn4Meanwhile) {
  void* target = Target("demo", "rcb");
  void* initiator = Initiator();
  ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "rcb", "r1", "{}"), 0);
  ASSERT_EQ(
      vmark_core_ipc_initiator_response_receive_callback(initiator, RecordResponse, &recorded), 0);
  Answer(target);
  ASSERT_TRUE(WaitUntil([&] { return recorded.count() == 1; }));
  {
    std::lock_guard<std::mutex> lock(recorded.mutex);
    EXPECT_EQ(recorded.texts[0], "demo/rcb r1");
  }

  // While the callback is registered, waiting receives give 4 at once.
  ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "rcb", "r2", "{}"), 0);
  Text a, b, c, d;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(vmark_core_ipc_initiator_response_receive(initiator, 5000, &a, &b, &c, &d), 4);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
  Answer(target);
  ASSERT_TRUE(WaitUntil([&] { return recorded.count() == 2; }));

  ASSERT_EQ(vmark_core_ipc_initiator_response_receive_callback(initiator, nullptr, nullptr), 0);
  ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "rcb", "r3", "{}"), 0);
  Answer(target);
  ASSERT_EQ(ReceiveResponse(initiator, a, b, c, d), 0);
  EXPECT_EQ(c.str(), "r3");
  EXPECT_EQ(recorded.count(), 2u);
}

TEST_F(IpcTest, EventsReachSubscribersByTopicPrefix) {
  void* target = Target("logger", "main");
  void* other = Target("demo", "events");
  void* initiator = Initiator();
  Text category, payload;

  ASSERT_EQ(vmark_core_ipc_initiator_event_subscribe(initiator, "log"), 0);
  // A subscription takes effect asynchronously: send until one arrives.
  ASSERT_TRUE(WaitUntil([&] {
    vmark_core_ipc_target_event_send(target, "{\"event\" : \"New\"}");
    return vmark_core_ipc_initiator_event_receive(initiator, 0, &category, &payload) == 0;
  }));
  EXPECT_EQ(category.str(), "logger");  // "log" also matches "logger"
  EXPECT_EQ(payload.str(), "{\"event\" : \"New\"}");

  // Events of a category not subscribed to never arrive; the subscribed
  // category's do, in order, behind whatever is still queued.
  ASSERT_EQ(vmark_core_ipc_target_event_send(other, "{\"event\" : \"Other\"}"), 0);
  ASSERT_EQ(vmark_core_ipc_target_event_send(target, "{\"event\" : \"Last\"}"), 0);
  std::string last;
  ASSERT_TRUE(WaitUntil([&] {
    Text c, p;
    if (vmark_core_ipc_initiator_event_receive(initiator, 0, &c, &p) == 0) {
      EXPECT_EQ(c.str(), "logger");
      last = p.str();
    }
    return last == "{\"event\" : \"Last\"}";
  }));

  // Unsubscribed: a later event does not come.
  ASSERT_EQ(vmark_core_ipc_initiator_event_unsubscribe(initiator, "log"), 0);
  ASSERT_EQ(vmark_core_ipc_initiator_event_subscribe(initiator, "demo"), 0);
  ASSERT_TRUE(WaitUntil([&] {
    vmark_core_ipc_target_event_send(target, "{\"event\" : \"Gone\"}");
    vmark_core_ipc_target_event_send(other, "{\"event\" : \"Marker\"}");
    Text c, p;
    const auto status = vmark_core_ipc_initiator_event_receive(initiator, 0, &c, &p);
    if (status == 0) {
      EXPECT_NE(c.str(), "logger");
    }
    return status == 0 && c.str() == "demo";
  }));
}

TEST_F(IpcTest, EventCallbackGetsCategoryAndPayloadOnThePollThread) {
  // Beside the broker's own log/log, which sends no event here.
  void* target = Target("log", "events");
  void* initiator = Initiator();
  ASSERT_EQ(vmark_core_ipc_initiator_event_subscribe(initiator, "log"), 0);
  ASSERT_EQ(vmark_core_ipc_initiator_event_receive_callback(initiator, RecordEvent, &recorded), 0);
  ASSERT_TRUE(WaitUntil([&] {
    vmark_core_ipc_target_event_send(target, "{}");
    return recorded.count() > 0;
  }));
  {
    std::lock_guard<std::mutex> lock(recorded.mutex);
    EXPECT_EQ(recorded.texts[0], "log {}");
    EXPECT_NE(recorded.threads[0], std::this_thread::get_id());
  }
  Text c, p;
  EXPECT_EQ(vmark_core_ipc_initiator_event_receive(initiator, 0, &c, &p), 4);
}

TEST_F(IpcTest, TransportsOfEndedThreadsAreReleased) {
  void* target = Target("demo", "gone");
  void* initiator = Initiator();
  auto* initiator_cookie = static_cast<vmark::core::_vmarkCoreIpcInitiatorCookie*>(
      static_cast<vmark::core::_vmarkCoreIpcCookie*>(initiator));
  auto& target_transport = static_cast<vmark::core::_vmarkCoreIpcTargetCookie*>(
                               static_cast<vmark::core::_vmarkCoreIpcCookie*>(target))
                               ->transport();
  EXPECT_EQ(initiator_cookie->transportCount(), 1u);  // the creating thread's

  for (int round = 0; round < 30; ++round) {
    std::thread worker([&] {
      ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "gone", "w", "{}"), 0);
      EXPECT_EQ(initiator_cookie->transportCount(), 2u);
      ASSERT_EQ(vmark_core_ipc_target_event_send(target, "{}"), 0);
    });
    worker.join();
    EXPECT_EQ(initiator_cookie->transportCount(), 1u);
    EXPECT_EQ(target_transport.socketsCount(), 0u);
    Text a, b, c;
    ASSERT_EQ(NextCommand(target, a, b, c), 0);  // the ended thread's: dropped by the broker

    // A response sent by a thread that ends right after it still goes out,
    // although the thread's sockets close as it ends.
    const std::string uuid = "main-" + std::to_string(round);
    ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "gone", uuid.c_str(), "{}"),
              0);
    Text address, command_uuid, payload;
    ASSERT_EQ(NextCommand(target, address, command_uuid, payload), 0);
    std::thread responder([&] {
      EXPECT_EQ(
          vmark_core_ipc_target_response_send(target, address.str().c_str(), uuid.c_str(), "{}"),
          0);
    });
    responder.join();
    EXPECT_EQ(target_transport.socketsCount(), 0u);
    Text w, x, y, z;
    ASSERT_EQ(ReceiveResponse(initiator, w, x, y, z), 0);
    EXPECT_EQ(y.str(), uuid);
  }
}

// An initiator set up on a short-lived thread (an event subscription and its
// callback, an asynchronous call's response callback) goes on delivering after
// the thread ended; its transport stays until the cookie goes.
TEST_F(IpcTest, TransportOfAnEndedThreadStaysWhileItCarriesDeliveries) {
  void* events = Target("log", "kept");
  void* target = Target("demo", "kept");
  void* initiator = Initiator();
  auto* initiator_cookie = static_cast<vmark::core::_vmarkCoreIpcInitiatorCookie*>(
      static_cast<vmark::core::_vmarkCoreIpcCookie*>(initiator));
  ASSERT_EQ(initiator_cookie->transportCount(), 1u);

  // A subscription alone keeps it too.
  std::thread([&] {
    ASSERT_EQ(vmark_core_ipc_initiator_event_subscribe(initiator, "nothing"), 0);
  }).join();
  EXPECT_EQ(initiator_cookie->transportCount(), 2u);

  std::thread([&] {
    ASSERT_EQ(vmark_core_ipc_initiator_event_subscribe(initiator, "log"), 0);
    ASSERT_EQ(vmark_core_ipc_initiator_event_receive_callback(initiator, RecordEvent, &recorded),
              0);
    ASSERT_EQ(
        vmark_core_ipc_initiator_response_receive_callback(initiator, RecordResponse, &recorded),
        0);
    ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "kept", "async-1", "{}"), 0);
  }).join();
  EXPECT_EQ(initiator_cookie->transportCount(), 3u);

  Answer(target);
  ASSERT_TRUE(WaitUntil([&] {
    vmark_core_ipc_target_event_send(events, "{}");
    std::lock_guard<std::mutex> lock(recorded.mutex);
    return std::count(recorded.texts.begin(), recorded.texts.end(), "log {}") > 0 &&
           std::count(recorded.texts.begin(), recorded.texts.end(), "demo/kept async-1") > 0;
  }));

  // A thread that only sent a command is still released.
  std::thread([&] {
    ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "kept", "sync", "{}"), 0);
  }).join();
  EXPECT_EQ(initiator_cookie->transportCount(), 3u);
}

TEST_F(IpcTest, ThreadWithoutTransportGets2AndTargetThatCannotConnectFails) {
  // "bogus:6001" is no endpoint: the creating thread's transport cannot be
  // made, yet the cookie is.
  void* initiator = nullptr;
  ASSERT_EQ(vmark_core_ipc_initiator_init(nullptr, "bogus", &initiator), 0);
  cookies_.push_back(initiator);
  Text a, b, c, d;
  EXPECT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "x", "u", "{}"), 2);
  EXPECT_EQ(vmark_core_ipc_initiator_response_receive(initiator, 0, &a, &b, &c, &d), 2);
  EXPECT_EQ(vmark_core_ipc_initiator_event_subscribe(initiator, "demo"), 2);
  EXPECT_EQ(vmark_core_ipc_initiator_event_receive_callback(initiator, nullptr, nullptr), 2);

  void* target = nullptr;
  EXPECT_EQ(vmark_core_ipc_target_init(nullptr, "bogus", "demo", "x", &target), 2);
  EXPECT_EQ(target, nullptr);
}

TEST_F(IpcTest, ReleasingCookiesStopsTheirThreadsWhileOtherThreadsHoldTransports) {
  void* target = Target("demo", "release");
  void* initiator = Initiator();
  std::atomic<bool> release{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      vmark_core_ipc_initiator_event_subscribe(initiator, "demo");
      WaitUntil([&] { return release.load(); });
    });
  }
  auto* cookie = static_cast<vmark::core::_vmarkCoreIpcInitiatorCookie*>(
      static_cast<vmark::core::_vmarkCoreIpcCookie*>(initiator));
  ASSERT_TRUE(WaitUntil([&] { return cookie->transportCount() == 4; }));
  Release(initiator);
  Release(target);
  release = true;
  for (auto& thread : threads)
    thread.join();  // their exit finds the cookie gone and does nothing
}

}  // namespace

TEST_F(IpcTest, TenthPerThreadTransportAndSendingSocketPairAreLogged) {
  // The cookie takes its levels from the broker's log target: they are set
  // there before it asks, so that its answer cannot undo a local change.
  ASSERT_TRUE(WaitUntil([] { return !IpcBroker::Instance()->IpcToZmq("log/log").empty(); }));
  unsigned levels[3] = {};
  ASSERT_EQ(IpcBroker::logTargetGetSettingsCore("ipc-count-test", &levels[0], &levels[1],
                                                &levels[2], nullptr),
            0);
  ASSERT_EQ(IpcBroker::logTargetSetSettings("ipc-count-test", "info", "notset", "notset", nullptr),
            0);
  void* log = nullptr;
  ASSERT_EQ(vmark_core_logging_init("ipc-count-test", &log), 0);
  ASSERT_TRUE(WaitUntil([&] {
    int active = 0;
    vmark_core_logging_is_priority_active(log, VMARK_CORE_LOG_PRIORITY_INFO, &active);
    return active != 0;
  }));
  void* initiator = nullptr;
  ASSERT_EQ(vmark_core_ipc_initiator_init(log, nullptr, &initiator), 0);
  void* target = nullptr;
  ASSERT_EQ(vmark_core_ipc_target_init(log, nullptr, "demo", "count", &target), 0);
  vmark::test::TakeCapturedLines();

  // Nine more threads hold transports and sending sockets at the same time.
  std::atomic<int> ready{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 10; ++i) {
    threads.emplace_back([&, i] {
      if (i < 9)
        vmark_core_ipc_initiator_event_subscribe(initiator, "demo");
      vmark_core_ipc_target_event_send(target, "{}");
      ++ready;
      WaitUntil([&] { return done.load(); });
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return ready == 10; }));
  std::vector<std::string> texts;
  for (const auto& line : vmark::test::TakeCapturedLines()) {
    if (line.ident == "ipc-count-test")
      texts.push_back(line.text);
  }
  done = true;
  for (auto& thread : threads)
    thread.join();
  vmark_core_ipc_deinit(target);
  vmark_core_ipc_deinit(initiator);
  vmark_core_logging_deinit(log);
  std::sort(texts.begin(), texts.end());  // the two tenth entries come in either order
  EXPECT_EQ(texts,
            (std::vector<std::string>{
                "boost::shared_ptr<vmark::core::_vmarkCoreIpcInitiatorTransport> "
                "vmark::core::_vmarkCoreIpcInitiatorCookie::getTransport(): "
                "_perThreadTransports size 10",
                "boost::shared_ptr<vmark::core::_vmarkCoreIpcTargetTransport::_sockets> "
                "vmark::core::_vmarkCoreIpcTargetTransport::getSockets(): _perThreadsSocket size "
                "10"}));
}

void CountCommand(char** address, char** uuid, char** payload, void* context) {
  ++*static_cast<std::atomic<int>*>(context);
  std::free(*address);
  std::free(*uuid);
  std::free(*payload);
}

TEST_F(IpcTest, CallbackRegisteredWhileCommandsStreamInMissesNone) {
  void* target = Target("demo", "stream");
  void* initiator = Initiator();
  constexpr int kCommands = 500;
  std::thread sender([&] {
    for (int i = 0; i < kCommands; ++i) {
      const std::string uuid = "s" + std::to_string(i);
      vmark_core_ipc_initiator_command_send(initiator, "demo", "stream", uuid.c_str(), "{}");
    }
  });
  int polled = 0;
  Text a, b, c;
  if (NextCommand(target, a, b, c) == 0)
    ++polled;  // the stream is flowing; register in its middle
  std::atomic<int> called{0};
  ASSERT_EQ(vmark_core_ipc_target_command_receive_callback(target, CountCommand, &called), 0);
  sender.join();
  // Every command reaches the callback, none stays behind in the queue.
  EXPECT_TRUE(WaitUntil([&] { return polled + called == kCommands; }))
      << polled << " polled, " << called << " called";
  ASSERT_EQ(vmark_core_ipc_target_command_receive_callback(target, nullptr, nullptr), 0);
}

// Initiators opened for one call each: the next one sends on the connection
// the last one left, but only a connection whose every command was answered.
// One answered late, after its initiator had given up, never reaches a later
// initiator.
TEST_F(IpcTest, ANewInitiatorReusesOnlyAConnectionWithNothingUnanswered) {
  using vmark::core::context;
  void* target = Target("demo", "reuse");
  const std::size_t idle = context::idleSocketCount();
  const auto call = [&](void* initiator, const char* uuid, std::string* seen_from) {
    ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "reuse", uuid, "{}"), 0);
    Text address, command_uuid, payload;
    ASSERT_EQ(NextCommand(target, address, command_uuid, payload), 0);
    ASSERT_EQ(command_uuid.str(), uuid);
    *seen_from = address.str();
    ASSERT_EQ(vmark_core_ipc_target_response_send(target, address.str().c_str(), uuid, "{}"), 0);
    Text a, b, response_uuid, d;
    ASSERT_EQ(ReceiveResponse(initiator, a, b, response_uuid, d), 0);
    EXPECT_EQ(response_uuid.str(), uuid);
  };

  std::string first;
  void* initiator = Initiator();
  call(initiator, "a1", &first);
  Release(initiator);
  EXPECT_EQ(context::idleSocketCount(), idle + 1);

  std::string second;
  initiator = Initiator();
  EXPECT_EQ(context::idleSocketCount(), idle);
  call(initiator, "b1", &second);
  EXPECT_EQ(second, first);  // the same connection
  // b2 is not answered in time: the connection is not used again.
  ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "reuse", "b2", "{}"), 0);
  Text late_address, late_uuid, late_payload;
  ASSERT_EQ(NextCommand(target, late_address, late_uuid, late_payload), 0);
  Text a, b, c, d;
  EXPECT_EQ(vmark_core_ipc_initiator_response_receive(initiator, 50, &a, &b, &c, &d), 4);
  Release(initiator);
  EXPECT_EQ(context::idleSocketCount(), idle);

  initiator = Initiator();
  ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "reuse", "c1", "{}"), 0);
  Text address, uuid, payload;
  ASSERT_EQ(NextCommand(target, address, uuid, payload), 0);
  EXPECT_NE(address.str(), first);
  // The late answer goes to the closed connection and is dropped; c1's
  // answer is the only one the new initiator gets.
  ASSERT_EQ(vmark_core_ipc_target_response_send(target, late_address.str().c_str(), "b2", "{}"), 0);
  ASSERT_EQ(vmark_core_ipc_target_response_send(target, address.str().c_str(), "c1", "{}"), 0);
  ASSERT_EQ(ReceiveResponse(initiator, a, b, c, d), 0);
  EXPECT_EQ(c.str(), "c1");
  EXPECT_EQ(vmark_core_ipc_initiator_response_receive(initiator, 200, &a, &b, &c, &d), 4);
}

// A target that restarts under its address is reached through a reused
// connection as through a new one; one that has gone lets the command time
// out with status 4, and an address nobody serves is answered by the broker
// with status 4 in the response, as on a new connection.
TEST_F(IpcTest, AReusedConnectionReachesARestartedTargetAndReportsAGoneOneAsBefore) {
  using vmark::core::context;
  void* target = Target("demo", "restart");
  const std::string identity = IpcBroker::Instance()->IpcToZmq("demo/restart");
  void* initiator = Initiator();
  ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "restart", "r1", "{}"), 0);
  Answer(target);
  Text a, b, c, d;
  ASSERT_EQ(ReceiveResponse(initiator, a, b, c, d), 0);
  Release(initiator);
  const std::size_t idle = context::idleSocketCount();
  ASSERT_GE(idle, 1u);

  Release(target);
  target = nullptr;
  ASSERT_EQ(vmark_core_ipc_target_init(nullptr, nullptr, "demo", "restart", &target), 0);
  cookies_.push_back(target);
  ASSERT_TRUE(WaitUntil([&] {
    const std::string now = IpcBroker::Instance()->IpcToZmq("demo/restart");
    return !now.empty() && now != identity;
  }));
  initiator = Initiator();
  EXPECT_EQ(context::idleSocketCount(), idle - 1);
  ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "restart", "r2", "{}"), 0);
  Answer(target);
  ASSERT_EQ(ReceiveResponse(initiator, a, b, c, d), 0);
  EXPECT_EQ(c.str(), "r2");
  Release(initiator);

  Release(target);
  initiator = Initiator();
  ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "restart", "r3", "{}"), 0);
  EXPECT_EQ(vmark_core_ipc_initiator_response_receive(initiator, 200, &a, &b, &c, &d), 4);
  Release(initiator);

  initiator = Initiator();
  ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "nobody", "r4",
                                                  "{\"command\" : \"Get\"}"),
            0);
  ASSERT_EQ(ReceiveResponse(initiator, a, b, c, d), 0);
  EXPECT_EQ(c.str(), "r4");
  EXPECT_EQ(d.str(), "{ \"response\" : \"Get\", \"status\" : 4 }");
}

// A broker of this process that stops drops the idle connections (its
// in-process endpoints do not reconnect): an initiator made under the next
// broker connects anew and is answered.
TEST_F(IpcTest, IdleConnectionsGoWithTheBrokerOfTheProcess) {
  using vmark::core::context;
  void* target = Target("demo", "again");
  void* initiator = Initiator();
  ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "again", "g1", "{}"), 0);
  Answer(target);
  Text a, b, c, d;
  ASSERT_EQ(ReceiveResponse(initiator, a, b, c, d), 0);
  Release(initiator);
  ASSERT_GE(context::idleSocketCount(), 1u);
  Release(target);

  IpcBroker::Destroy();
  EXPECT_EQ(context::idleSocketCount(), 0u);
  IpcBroker::Instance()->Run(true);
  target = Target("demo", "again");
  initiator = Initiator();
  ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator, "demo", "again", "g2", "{}"), 0);
  Answer(target);
  ASSERT_EQ(ReceiveResponse(initiator, a, b, c, d), 0);
  EXPECT_EQ(c.str(), "g2");
}
