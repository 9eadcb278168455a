#include "vmark/core/IpcBroker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestSockets.h"

namespace {

using vmark::core::IpcBroker;
using vmark::test::MakeSocket;
using vmark::test::ReceiveFrames;
using vmark::test::SendFrames;
using Frames = std::vector<std::string>;

// The broker's own targets, in the table's byte order.
const std::vector<std::string> kOwnTargets = {"broker/broker", "log/log"};

// A broker in this process on its in-process endpoints, with raw sockets in
// the roles of targets, initiators and subscribers. Its own targets have
// announced themselves before a test begins.
class IpcBrokerTest : public ::testing::Test {
 protected:
  IpcBrokerTest() : context_(vmark::core::context::getContext()) {
    IpcBroker::Instance()->Run(true);
  }
  void SetUp() override {
    WaitFor([] { return IpcBroker::Instance()->Match(nullptr) == kOwnTargets; });
  }
  ~IpcBrokerTest() override {
    sockets_.clear();
    IpcBroker::Destroy();
    vmark::core::context::freeContext();
  }

  zmq::socket_t& Connect(zmq::socket_type type, const char* endpoint) {
    sockets_.push_back(MakeSocket(*context_, type));
    sockets_.back().connect(endpoint);
    return sockets_.back();
  }
  zmq::socket_t& Initiator() {
    return Connect(zmq::socket_type::dealer, vmark::core::kInitRouterInProc);
  }
  zmq::socket_t& Subscriber(const std::string& topic) {
    zmq::socket_t& socket = Connect(zmq::socket_type::sub, vmark::core::kInitPubInProc);
    socket.set(zmq::sockopt::subscribe, topic);
    return socket;
  }
  // A target that has announced itself under the address.
  zmq::socket_t& Target(const std::string& address) {
    zmq::socket_t& socket = Connect(zmq::socket_type::dealer, vmark::core::kTargRouterInProc);
    SendFrames(socket, {"", "RDY", address, "", "", ""});
    WaitFor([&] { return !IpcBroker::Instance()->IpcToZmq(address).empty(); });
    return socket;
  }

  template <typename F>
  static void WaitFor(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + vmark::test::kDeadline;
    while (!condition()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "condition not met in time";
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  zmq::context_t* context_;
  std::list<zmq::socket_t> sockets_;
};

TEST_F(IpcBrokerTest, RoutesCommandToTargetAndResponseBack) {
  zmq::socket_t& target = Target("demo/one");
  zmq::socket_t& initiator = Initiator();

  SendFrames(initiator, {"", "CMD", "demo/one", "", "req-1", R"({"command":"ping"})"});
  auto command = ReceiveFrames(target);
  ASSERT_TRUE(command);
  ASSERT_EQ(command->size(), 6u);
  EXPECT_EQ((*command)[1], "CMD");
  // The initiator appears as its connection's identity, which travels as the
  // router's raw 5 bytes (a zmsg at the target turns it into "@" + 8 digits).
  const std::string initiator_id = (*command)[2];
  ASSERT_EQ(initiator_id.size(), 5u);
  EXPECT_EQ(initiator_id[0], '\0');
  EXPECT_EQ((*command)[4], "req-1");
  EXPECT_EQ((*command)[5], R"({"command":"ping"})");

  SendFrames(target, {"", "RSP", initiator_id, "", "req-1", R"({"response":"ping","status":0})"});
  auto response = ReceiveFrames(initiator);
  ASSERT_TRUE(response);
  EXPECT_EQ(*response,
            (Frames{"", "RSP", "demo/one", "", "req-1", R"({"response":"ping","status":0})"}));
}

TEST_F(IpcBrokerTest, PublishesEventsUnderTheTargetAddress) {
  zmq::socket_t& target = Target("demo/one");
  zmq::socket_t& subscriber = Subscriber("demo");
  zmq::socket_t& other = Subscriber("log");
  // A subscription reaches the publisher asynchronously: send until the
  // first event arrives.
  std::optional<Frames> event;
  const auto deadline = std::chrono::steady_clock::now() + vmark::test::kDeadline;
  while (!event && std::chrono::steady_clock::now() < deadline) {
    SendFrames(target, {"", "EVT", "demo/one", "", "", R"({"event":"tick"})"});
    event = ReceiveFrames(subscriber, std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(event);
  EXPECT_EQ(*event, (Frames{"demo/one", "", "EVT", "demo/one", "", "", R"({"event":"tick"})"}));
  EXPECT_FALSE(ReceiveFrames(other, std::chrono::milliseconds(100)));
}

TEST_F(IpcBrokerTest, AnswersUnknownAndDisabledTargets) {
  IpcBroker::Instance()->Insert(false, "demo/off", "@00000001");
  zmq::socket_t& initiator = Initiator();
  const struct {
    const char* address;
    const char* payload;
    const char* answer;
  } kCases[] = {
      {"demo/none", R"({"command":"ping","x":1})", R"({ "response" : "ping", "status" : 4 })"},
      {"demo/none", R"({"x":1})", R"({ "response" : null, "status" : 4 })"},
      {"demo/off", R"({"command":"ping"})", R"({ "response" : "ping", "status" : 10 })"},
      // Without a JSON object there is no command name, but still an answer.
      {"demo/none", "not json", R"({ "status" : 4 })"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.payload);
    SendFrames(initiator, {"", "CMD", c.address, "", "req-9", c.payload});
    auto response = ReceiveFrames(initiator);
    ASSERT_TRUE(response);
    EXPECT_EQ(*response, (Frames{"", "RSP", c.address, "", "req-9", c.answer}));
  }
}

TEST_F(IpcBrokerTest, SurvivesMalformedMessagesAndAnswersTheNextValidOne) {
  zmq::socket_t& target = Target("demo/one");
  zmq::socket_t& initiator = Initiator();
  zmq::socket_t& stranger = Connect(zmq::socket_type::dealer, vmark::core::kTargRouterInProc);
  const Frames kBad[] = {
      {"", "CMD", "demo/one", "", "req"},        {"", "CMD", "demo/one", "", "req", "{}", "extra"},
      {"", "XYZ", "demo/one", "", "req", "{}"},  {"", "CMD", "", "", "req", "{}"},
      {"", "RSP", "demo/one", "", "req", "{}"},  {"", "CMD", "demo/one", "", "", "{}"},
      {"x", "CMD", "demo/one", "", "req", "{}"},
  };
  for (const auto& frames : kBad)
    SendFrames(initiator, frames);
  for (const auto& frames : kBad)
    SendFrames(target, frames);
  // Messages of a connection that never announced itself are dropped.
  SendFrames(stranger, {"", "EVT", "demo/one", "", "", R"({"event":"x"})"});
  SendFrames(stranger, {"", "RDY", "no-slash", "", "", ""});

  SendFrames(initiator, {"", "CMD", "demo/one", "", "req-2", R"({"command":"ping"})"});
  auto command = ReceiveFrames(target);
  ASSERT_TRUE(command);
  EXPECT_EQ((*command)[4], "req-2");
  EXPECT_FALSE(ReceiveFrames(initiator, std::chrono::milliseconds(100)));
  EXPECT_EQ(IpcBroker::Instance()->Match(nullptr),
            (std::vector<std::string>{"broker/broker", "demo/one", "log/log"}));
}

TEST_F(IpcBrokerTest, ForeignIdentityTextRoundTripsThroughTheTarget) {
  // A target copies the initiator's identity text into its response; the
  // broker turns it back into the 5 raw bytes the router knows.
  zmq::socket_t& target = Target("demo/one");
  zmq::socket_t& first = Initiator();
  zmq::socket_t& second = Initiator();
  SendFrames(first, {"", "CMD", "demo/one", "", "a", R"({"command":"c"})"});
  SendFrames(second, {"", "CMD", "demo/one", "", "b", R"({"command":"c"})"});
  std::map<std::string, std::string> identity_by_uuid;
  for (int i = 0; i < 2; ++i) {
    auto command = ReceiveFrames(target);
    ASSERT_TRUE(command);
    identity_by_uuid[(*command)[4]] = (*command)[2];
  }
  ASSERT_NE(identity_by_uuid["a"], identity_by_uuid["b"]);
  // Answer in the opposite order; each initiator gets its own.
  SendFrames(target, {"", "RSP", identity_by_uuid["b"], "", "b", "{}"});
  SendFrames(target, {"", "RSP", identity_by_uuid["a"], "", "a", "{}"});
  auto to_first = ReceiveFrames(first);
  auto to_second = ReceiveFrames(second);
  ASSERT_TRUE(to_first);
  ASSERT_TRUE(to_second);
  EXPECT_EQ((*to_first)[4], "a");
  EXPECT_EQ((*to_second)[4], "b");
}

TEST_F(IpcBrokerTest, LaterAnnouncementTakesTheCommands) {
  zmq::socket_t& old_target = Target("demo/one");
  const std::string old_identity = IpcBroker::Instance()->IpcToZmq("demo/one");
  zmq::socket_t& new_target = Connect(zmq::socket_type::dealer, vmark::core::kTargRouterInProc);
  SendFrames(new_target, {"", "RDY", "demo/one", "", "", ""});
  WaitFor([&] { return IpcBroker::Instance()->IpcToZmq("demo/one") != old_identity; });

  zmq::socket_t& initiator = Initiator();
  SendFrames(initiator, {"", "CMD", "demo/one", "", "r", R"({"command":"c"})"});
  auto command = ReceiveFrames(new_target);
  ASSERT_TRUE(command);
  // The older connection still answers under the address.
  SendFrames(old_target, {"", "RSP", (*command)[2], "", "r", "{}"});
  auto response = ReceiveFrames(initiator);
  ASSERT_TRUE(response);
  EXPECT_EQ((*response)[2], "demo/one");
}

TEST_F(IpcBrokerTest, SecondRunChangesNothing) {
  IpcBroker::Instance()->Run(false);
  EXPECT_TRUE(IpcBroker::Instance()->InProc());
  Target("demo/one");  // still served on the in-process endpoints
}

TEST_F(IpcBrokerTest, RunsAgainAfterStopKeepingItsTable) {
  Target("demo/one");
  sockets_.clear();
  IpcBroker::Instance()->Stop();
  EXPECT_EQ(IpcBroker::Instance()->LogCookie(), nullptr);
  EXPECT_EQ(IpcBroker::Instance()->Match("demo"), std::vector<std::string>{"demo/one"});

  IpcBroker::Instance()->Run(true);
  zmq::socket_t& target = Target("demo/two");
  zmq::socket_t& initiator = Initiator();
  SendFrames(initiator, {"", "CMD", "demo/two", "", "r", R"({"command":"c"})"});
  auto command = ReceiveFrames(target);
  ASSERT_TRUE(command);
  EXPECT_EQ((*command)[4], "r");
}

TEST_F(IpcBrokerTest, OwnTargetsServeOnTheInProcessEndpoints) {
  // The broker's logging cookie asked its own log target for the levels of
  // its tag once log/log had announced itself: the tag is in the store now.
  auto tags = [] {
    std::vector<std::string> found;
    char** list = nullptr;
    if (IpcBroker::logTargetGetTags(&list, nullptr) == VMARK_CORE_STATUS_NO_ERROR) {
      for (char** tag = list; *tag != nullptr; ++tag)
        found.emplace_back(*tag);
      vmark_core_free_string_array(list);
    }
    return found;
  };
  WaitFor([&] {
    const std::vector<std::string> found = tags();
    return std::find(found.begin(), found.end(), "VMARK_IPC") != found.end();
  });

  // A target that announces itself is published by broker/broker.
  zmq::socket_t& subscriber = Subscriber("broker/broker");
  std::optional<Frames> event;
  const auto deadline = std::chrono::steady_clock::now() + vmark::test::kDeadline;
  // A subscription reaches the publisher asynchronously: announce targets
  // until the first event arrives.
  for (int i = 0; !event && std::chrono::steady_clock::now() < deadline; ++i) {
    Target("demo/" + std::to_string(i));
    event = ReceiveFrames(subscriber, std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(event);
  ASSERT_EQ(event->size(), 7u);
  EXPECT_EQ((*event)[0], "broker/broker");
  EXPECT_EQ((*event)[2], "EVT");
  EXPECT_NE((*event)[6].find(R"("event" : "New_target")"), std::string::npos) << (*event)[6];

  // Stopped and run again, both announce themselves anew.
  sockets_.clear();
  IpcBroker::Instance()->Stop();
  const std::string old_log = IpcBroker::Instance()->IpcToZmq("log/log");
  IpcBroker::Instance()->Run(true);
  WaitFor([&] { return IpcBroker::Instance()->IpcToZmq("log/log") != old_log; });
}

TEST(TargetMapTest, MatchListsAddressesByCategoryInByteOrder) {
  vmark::core::TargetMap map;
  map.Insert(true, "log/log", "@1");
  map.Insert(true, "logger/x", "@2");
  map.Insert(true, "broker/broker", "@3");
  map.Insert(true, "a/b/c", "@4");
  map.Insert(true, "a/bc", "@5");
  const struct {
    const char* filter;
    std::vector<std::string> expected;
  } kCases[] = {
      {"log", {"log/log"}},
      {"", {"a/b/c", "a/bc", "broker/broker", "log/log", "logger/x"}},
      {nullptr, {"a/b/c", "a/bc", "broker/broker", "log/log", "logger/x"}},
      {"a/b", {"a/b/c"}},
      {"none", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.filter != nullptr ? c.filter : "(null)");
    EXPECT_EQ(map.Match(c.filter), c.expected);
  }
  EXPECT_TRUE(map.Enabled("log/log"));
  EXPECT_FALSE(map.Enabled("nothing/here"));

  map.Delete("@1");  // by identity: both directions go
  EXPECT_EQ(map.IpcToZmq("log/log"), "");
  EXPECT_EQ(map.ZmqToIpc("@1"), "");
  EXPECT_FALSE(map.Enabled("log/log"));
  map.Delete("logger/x");  // by address
  EXPECT_EQ(map.ZmqToIpc("@2"), "");
}

}  // namespace
