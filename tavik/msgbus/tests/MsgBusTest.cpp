#include "tavik/msgbus/MsgBus.h"

#include <dbus/dbus.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "TestBus.h"
#include "tavik/core/Delegate.h"
#include "tavik/msgbus/MessageDelegate.h"
#include "tavik/msgbus/MessageHandler.h"
#include "tavik/msgbus/MessageHandlerCollection.h"
#include "tavik/msgbus/MsgBusUtil.h"
#include "tavik/osa/Exception.h"

namespace tavik::msgbus {
namespace {

using tavik::core::CreateDelegate;
using tavik::testing::PrivateBusDaemon;
using tavik::testing::RunPeer;
using tavik::testing::SharedBusDaemon;
using tavik::testing::StartPeerServer;
using tavik::testing::WaitUntil;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Json = nlohmann::json;

constexpr const char* kName = "com.vantrel.test.echo";
constexpr const char* kPath = "/com/vantrel/test/echo";
const MsgBusObjectSelector kEcho(kName, kPath, kName);

std::string ThrownText(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// The object the test handlers call.
class Service {
 public:
  int Double(int v) {
    ++calls;
    return 2 * v;
  }
  std::string Fail() { throw tavik::osa::Exception(std::string("unimplemented")); }
  std::string FailBadText() { throw tavik::osa::Exception(std::string("bad \xFF text")); }
  void Note(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    notes.push_back(text);
  }
  void NoteFirst(int v) { Note("first " + std::to_string(v)); }
  void NoteSecond(int v) { Note("second " + std::to_string(v)); }
  void Ping() { ++pings; }
  std::vector<std::string> Notes() {
    std::lock_guard<std::mutex> lock(mutex);
    return notes;
  }

  std::atomic<int> calls{0};
  std::atomic<int> pings{0};
  std::mutex mutex;
  std::vector<std::string> notes;
};

TEST(MsgBusConnectTest, UnreachableBusThrows) {
  // The bus library keeps the address it read first until it is shut down;
  // no connection is open between tests.
  const std::string address = SharedBusDaemon().address();
  dbus_shutdown();
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tavik/bus", 1);
  EXPECT_THAT(ThrownText([] { MsgBus bus; }), StartsWith("dbus_bus_get_private failed: "));
  dbus_shutdown();
  setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
}

class MsgBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", daemon_.address().c_str(), 1);
    server_ = std::make_unique<MsgBus>();
    client_ = std::make_unique<MsgBus>();
  }
  void TearDown() override {
    // Connections go before the daemon does.
    handlers_.reset();
    server_.reset();
    client_.reset();
  }

  // Serves Double, Fail and Ping of kName on the server connection.
  void Serve() {
    server_->StartServer(kName);
    handlers_ = std::make_unique<MessageHandlerCollection>(server_.get());
    handlers_->AddHandler(kName, "Double",
                          CreateHandler(CreateDelegate(&service_, &Service::Double)),
                          MessageKind::kMethodCall);
    handlers_->AddHandler(kName, "Fail", CreateHandler(CreateDelegate(&service_, &Service::Fail)));
    handlers_->AddHandler(kName, "FailBadText",
                          CreateHandler(CreateDelegate(&service_, &Service::FailBadText)));
    handlers_->AddHandler(kName, "Ping", CreateHandler(CreateDelegate(&service_, &Service::Ping)),
                          MessageKind::kMethodCall);
  }

  int CallDouble(int v, int timeout_ms = 10000) {
    int result = 0;
    MsgBusUtil::CallMethodWithReturn(result, client_.get(), kEcho, "Double", v, timeout_ms);
    return result;
  }

  PrivateBusDaemon& daemon_ = SharedBusDaemon();
  Service service_;
  std::unique_ptr<MsgBus> server_;
  std::unique_ptr<MsgBus> client_;
  std::unique_ptr<MessageHandlerCollection> handlers_;
};

TEST_F(MsgBusTest, ListenThreadStartsOnceAndStops) {
  EXPECT_FALSE(server_->IsRunning());
  server_->StartServer();
  server_->StartServer();
  EXPECT_TRUE(server_->IsRunning());
  server_->StopServer();
  EXPECT_FALSE(server_->IsRunning());
  server_->StopServer();
}

TEST_F(MsgBusTest, NamesAreClaimedWithoutQueueing) {
  server_->RegisterDestinationName(kName);
  server_->RegisterDestinationName(kName);  // already owner
  EXPECT_EQ(ThrownText([&] { client_->StartServer(kName); }),
            "error requesting name or not primary owner");
  EXPECT_FALSE(client_->IsRunning());
  EXPECT_THAT(ThrownText([&] { client_->RegisterDestinationName("not..valid"); }),
              StartsWith("dbus_bus_request_name failed for not..valid: "));
  client_->UnregisterDestinationName("not..valid");  // logged only
  server_->UnregisterDestinationName(kName);
  client_->RegisterDestinationName(kName);
}

TEST_F(MsgBusTest, CallsReachHandlersAndReturnResults) {
  Serve();
  EXPECT_EQ(CallDouble(21), 42);
  // The same call from an outside peer shows the wire form.
  const Json reply =
      Json::parse(RunPeer({"call", daemon_.address(), kName, kPath, kName, "Double", "i", "[5]"}));
  EXPECT_EQ(reply["signature"], "i");
  EXPECT_EQ(reply["values"], Json::array({10}));
}

TEST_F(MsgBusTest, HandlerFailuresReturnAsFailedErrors) {
  Serve();
  std::string result;
  EXPECT_EQ(ThrownText([&] {
              MsgBusUtil::CallMethodWithReturn(result, client_.get(), kEcho, "Fail", 10000);
            }),
            "DBUS call com.vantrel.test.echo::Fail failed: unimplemented");
  const struct {
    const char* member;
    const char* signature;
    const char* args;
    const char* error;
    const char* message;
  } kCases[] = {
      {"Fail", "", "[]", "org.freedesktop.DBus.Error.Failed", "unimplemented"},
      {"FailBadText", "", "[]", "org.freedesktop.DBus.Error.Failed", "bad ? text"},
      {"Double", "s", "[\"x\"]", "org.freedesktop.DBus.Error.Failed",
       "MsgBusMsg argument mismatch (expected type 'i' but found type 's')"},
      {"Double", "", "[]", "org.freedesktop.DBus.Error.Failed",
       "MsgBusMsg argument missing (expected type 'i')"},
      {"Nothing", "", "[]", "org.freedesktop.DBus.Error.UnknownMethod", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.member);
    const Json reply = Json::parse(
        RunPeer({"call", daemon_.address(), kName, kPath, kName, c.member, c.signature, c.args}));
    EXPECT_EQ(reply["error"], c.error);
    if (c.message) {
      EXPECT_EQ(reply["message"], c.message);
    }
  }
  EXPECT_EQ(CallDouble(1), 2) << "the server survives every failure";
}

TEST_F(MsgBusTest, OneWayCallsAreSentWithoutReplyFlag) {
  Serve();
  MsgBusUtil::CallMethod(client_.get(), kEcho, "Ping");
  EXPECT_TRUE(WaitUntil([&] { return service_.pings == 1; }));
  // To a name nobody owns, a one-way call still returns normally.
  MsgBusUtil::CallMethod(
      client_.get(),
      MsgBusObjectSelector("com.vantrel.nobody", "/com/vantrel/nobody", "com.vantrel.nobody"),
      "Ping", 3);

  auto peer = StartPeerServer(daemon_.address(), "com.vantrel.test.peer", 1, "{}");
  MsgBusUtil::CallMethod(client_.get(),
                         MsgBusObjectSelector("com.vantrel.test.peer", "/com/vantrel/test/peer",
                                              "com.vantrel.test.peer"),
                         "Set", 4, std::string("x"), 0.5);
  const Json seen = Json::parse(peer->ReadLine());
  EXPECT_EQ(seen["type"], "method_call");
  EXPECT_EQ(seen["member"], "Set");
  EXPECT_EQ(seen["signature"], "isd");
  EXPECT_EQ(seen["no_reply"], true);
}

TEST_F(MsgBusTest, SignalNamedLikeAMethodNeverRunsTheMethod) {
  Serve();
  RunPeer({"emit", daemon_.address(), kPath, kName, "Ping", "", "[]"});
  RunPeer({"emit", daemon_.address(), kPath, kName, "Double", "i", "[1]"});
  // Messages are handled in arrival order: once this call is answered, the
  // signals have been seen.
  EXPECT_EQ(CallDouble(3), 6);
  EXPECT_EQ(service_.pings, 0);
  EXPECT_EQ(service_.calls, 1);
}

TEST_F(MsgBusTest, SignalsReachEverySubscribedHandlerInOrder) {
  server_->StartServer();
  MessageHandlerCollection handlers(server_.get());
  auto* first = CreateHandler(CreateDelegate(&service_, &Service::NoteFirst));
  handlers.AddHandler(kName, "Level", first, MessageKind::kSignal);
  handlers.AddHandler(kName, "Level",
                      CreateHandler(CreateDelegate(&service_, &Service::NoteSecond)),
                      MessageKind::kSignal);
  MsgBusUtil::SendSignal(client_.get(), kName, kPath, "Level", 7);
  ASSERT_TRUE(WaitUntil([&] { return service_.Notes().size() == 2; }));
  EXPECT_THAT(service_.Notes(), ::testing::ElementsAre("first 7", "second 7"));

  server_->UnregisterMessageHandler(first);
  MsgBusUtil::SendSignal(client_.get(), kName, kPath, "Level", 8);
  ASSERT_TRUE(WaitUntil([&] { return service_.Notes().size() == 3; }));
  EXPECT_EQ(service_.Notes().back(), "second 8");

  // After a stop and a start every handler still runs once per message.
  server_->StopServer();
  server_->StartServer();
  MsgBusUtil::SendSignal(client_.get(), kName, kPath, "Level", 9);
  ASSERT_TRUE(WaitUntil([&] { return service_.Notes().size() == 4; }));
  MsgBusUtil::SendSignal(client_.get(), kName, kPath, "Level", 10);
  ASSERT_TRUE(WaitUntil([&] { return service_.Notes().size() == 5; }));
  EXPECT_EQ(service_.Notes()[3], "second 9");
}

TEST_F(MsgBusTest, SignalsLeaveWithoutDestinationInWireForm) {
  auto peer = StartPeerServer(daemon_.address(), "com.vantrel.test.peer", 1, "{}");
  MsgBusUtil::SendSignal(client_.get(), "com.vantrel.system.restart", "/com/vantrel/system/restart",
                         "Restart", 3);
  const Json seen = Json::parse(peer->ReadLine());
  EXPECT_EQ(seen["type"], "signal");
  EXPECT_EQ(seen["path"], "/com/vantrel/system/restart");
  EXPECT_EQ(seen["interface"], "com.vantrel.system.restart");
  EXPECT_EQ(seen["member"], "Restart");
  EXPECT_EQ(seen["destination"], "");
  EXPECT_EQ(seen["signature"], "i");
  EXPECT_EQ(seen["values"], Json::array({3}));
}

TEST_F(MsgBusTest, NameLostIsNeverDispatched) {
  Serve();
  handlers_->AddHandler(kName, "NameLost",
                        CreateHandler(CreateDelegate(&service_, &Service::Ping)));
  RunPeer({"emit", daemon_.address(), kPath, kName, "NameLost", "s", "[\"x\"]"});
  EXPECT_EQ(CallDouble(1), 2);
  EXPECT_EQ(service_.pings, 0);
}

// A handler that calls out on its own connection while it serves a call.
class Relay {
 public:
  explicit Relay(IMsgBus* bus) : bus_(bus) {}
  int Forward(int v) {
    int result = 0;
    MsgBusUtil::CallMethodWithReturn(result, bus_, kEcho, "Double", v, 10000);
    MsgBusUtil::SendSignal(bus_, "com.vantrel.test.relay", "/com/vantrel/test/relay", "Forwarded",
                           result);
    return result + 1;
  }

 private:
  IMsgBus* bus_;
};

TEST_F(MsgBusTest, HandlersMayCallAndEmitOnTheirOwnConnection) {
  Serve();
  client_->StartServer("com.vantrel.test.relay");
  Relay relay(client_.get());
  MessageHandlerCollection handlers(client_.get());
  handlers.AddHandler("com.vantrel.test.relay", "Forward",
                      CreateHandler(CreateDelegate(&relay, &Relay::Forward)));
  const Json reply = Json::parse(
      RunPeer({"call", daemon_.address(), "com.vantrel.test.relay", "/com/vantrel/test/relay",
               "com.vantrel.test.relay", "Forward", "i", "[4]"}));
  EXPECT_EQ(reply["values"], Json::array({9}));
}

TEST_F(MsgBusTest, ConcurrentCallsAndSignalsDoNotDeadlock) {
  Serve();
  client_->StartServer();
  MessageHandlerCollection handlers(client_.get());
  std::atomic<int> levels{0};
  struct Counter {
    std::atomic<int>* count;
    void On(int) { ++*count; }
  } counter{&levels};
  handlers.AddHandler(kName, "Level", CreateHandler(CreateDelegate(&counter, &Counter::On)),
                      MessageKind::kSignal);
  constexpr int kThreads = 6;
  constexpr int kRounds = 40;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        if (t % 2 == 0) {
          if (CallDouble(i) == 2 * i)
            ++good;
        } else {
          MsgBusUtil::SendSignal(server_.get(), kName, kPath, "Level", i);
          ++good;
        }
      }
    });
  }
  for (auto& th : threads)
    th.join();
  EXPECT_EQ(good, kThreads * kRounds);
  EXPECT_TRUE(WaitUntil([&] { return levels == kThreads / 2 * kRounds; }));
}

TEST_F(MsgBusTest, BlockingCallTimesOutWithBusText) {
  auto peer = StartPeerServer(daemon_.address(), "com.vantrel.test.peer", 1, "{}");
  int result = 0;
  const std::string text = ThrownText([&] {
    MsgBusUtil::CallMethodWithReturn(
        result, client_.get(),
        MsgBusObjectSelector("com.vantrel.test.peer", "/com/vantrel/test/peer",
                             "com.vantrel.test.peer"),
        "Silent", 300);
  });
  EXPECT_THAT(text, StartsWith("DBUS call com.vantrel.test.peer::Silent failed: "));
  EXPECT_EQ(ThrownText([&] {
              MsgBusUtil::CallMethodWithReturn(result, client_.get(), kEcho, "Double", 1, 2000);
            }).rfind("DBUS call com.vantrel.test.echo::Double failed: ", 0),
            0u)
      << "nobody owns the name";
}

TEST_F(MsgBusTest, IncompleteMessagesAreRefusedBeforeTheBusSeesThem) {
  EXPECT_EQ(ThrownText([&] { client_->SendMsg(MsgBusRemoteMethod()); }),
            "dbus_connection_send failed");
  EXPECT_EQ(ThrownText([&] { client_->SendMsg(MsgBusSignal()); }), "dbus_connection_send failed");
  MsgBusMsg* reply = nullptr;
  EXPECT_THAT(ThrownText([&] { client_->SendMsgWaitForReply(MsgBusRemoteMethod(), reply, 1000); }),
              HasSubstr("failed: "));
  EXPECT_EQ(reply, nullptr);
  EXPECT_EQ(ThrownText([&] {
              client_->SendMsgWaitForReply(MsgBusRemoteMethod(kEcho, "Double"), reply, -2);
            }),
            "DBUS call com.vantrel.test.echo::Double failed: invalid time-out -2");
  // A message sent once can be sent again.
  MsgBusSignal signal(kPath, kName, "Again");
  client_->SendMsg(signal);
  client_->SendMsg(signal);
  // A sent message is locked: changes are refused, a copy takes them.
  EXPECT_EQ(ThrownText([&] { signal << 1; }), "MsgBusMsg: Out of Memory trying to append to msg!");
  EXPECT_EQ(ThrownText([&] { signal << std::vector<int>{1}; }),
            "MsgBusMsg: Out of Memory trying to append to msg!");
  EXPECT_EQ(ThrownText([&] { signal.SetMsgName("Other"); }), "dbus_message_set_member failed");
  MsgBusMsg copy(signal);
  copy << 1;
  copy.SetMsgName("Other");
  client_->SendMsg(copy);
}

class Monitor {
 public:
  void On(IMsgBus& /*bus*/, const MsgBusMsg& msg) {
    int v = 0;
    msg >> v;
    seen = v;
  }
  std::atomic<int> seen{0};
};

TEST_F(MsgBusTest, MessageDelegateRegistersForItsLifetime) {
  server_->StartServer();
  Monitor monitor;
  {
    MessageDelegate<Monitor> delegate(server_.get(), "Level", kName, &monitor, &Monitor::On);
    MsgBusUtil::SendSignal(client_.get(), kName, kPath, "Level", 5);
    EXPECT_TRUE(WaitUntil([&] { return monitor.seen == 5; }));
  }
  MsgBusUtil::SendSignal(client_.get(), kName, kPath, "Level", 6);
  // A later signal handled by a fresh delegate proves the old one is gone.
  MessageDelegate<Monitor> fresh(server_.get(), "Level", kName, &monitor, &Monitor::On);
  MsgBusUtil::SendSignal(client_.get(), kName, kPath, "Level", 7);
  EXPECT_TRUE(WaitUntil([&] { return monitor.seen == 7; }));
}

TEST_F(MsgBusTest, DisconnectedDelegateHearsNothingAndDisconnectsOnce) {
  server_->StartServer();
  Monitor deaf;
  Monitor witness;
  MessageDelegate<Monitor> delegate(server_.get(), "Level", kName, &deaf, &Monitor::On);
  EXPECT_TRUE(delegate.IsConnected());
  delegate.Disconnect();
  EXPECT_FALSE(delegate.IsConnected());
  delegate.Disconnect();
  MessageDelegate<Monitor> later(server_.get(), "Level", kName, &witness, &Monitor::On);
  MsgBusUtil::SendSignal(client_.get(), kName, kPath, "Level", 8);
  EXPECT_TRUE(WaitUntil([&] { return witness.seen == 8; }));
  EXPECT_EQ(deaf.seen, 0);
}

}  // namespace
}  // namespace tavik::msgbus

namespace tavik::msgbus {
namespace {

// With the bus library's default left in force, a connection whose bus goes
// away ends the process once its listen thread sees the disconnection.
TEST(MsgBusDeathTest, LosingTheBusEndsTheProcess) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        auto daemon = std::make_unique<PrivateBusDaemon>();
        dbus_shutdown();  // forget any address read before
        setenv("DBUS_SYSTEM_BUS_ADDRESS", daemon->address().c_str(), 1);
        MsgBus bus;
        bus.StartServer();
        daemon.reset();
        WaitUntil([] { return false; }, std::chrono::seconds(30));
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace tavik::msgbus
