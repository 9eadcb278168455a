// The function binding of com.vantrel.networkingV2 against python3-dbus peers
// and against the class binding of the same interface.

#include "tavik/cbus/NetworkingV2.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "CbusTestSupport.h"
#include "tavik/core/Delegate.h"
#include "tavik/interfaces/INetworkingV2Provider.h"

namespace tavik::cbus {
namespace {

using namespace tavik::interfaces::wiretest;  // NOLINT: sample helpers and tables
using tavik::core::CreateDelegate;
using tavik::interfaces::INetworkingV2Provider;
using tavik::interfaces::InterfaceServer;
using testing::LogCapture;
using testing::LoopThread;
using testing::MallocCopy;

const InterfaceTable kNetworkingV2{"com.vantrel.networkingV2",
                                   "/com/vantrel/networkingV2",
                                   {
                                       {"Get", "s", "s"},
                                       {"Set", "s", "s"},
                                   },
                                   {
                                       {"IPv4AddressChange", "s"},
                                       {"MTUChange", "u"},
                                       {"HostnameChange", "s"},
                                       {"IPv6AddressAdded", "s"},
                                       {"IPv6AddressRemoved", "s"},
                                       {"NTPConfigChanged", "u"},
                                       {"LighttpdConfigChanged", "u"},
                                   }};

std::string PeerScript() {
  return std::string(TAVIK_SOURCE_DIR) + "/tavik/cbus/tests/cbus_peer.py";
}

CallLog& LogOf(void* user_data) {
  return *static_cast<CallLog*>(user_data);
}

int Get(const char* request, char** answer, void* user_data) {
  LogOf(user_data).Add("Get", std::string(request));
  *answer = MallocCopy(S(0));
  return 1;
}
int Set(const char* request, char** answer, void* user_data) {
  LogOf(user_data).Add("Set", std::string(request));
  *answer = MallocCopy(S(0));
  return 1;
}
// Leaves its string result unset.
int SetNothing(const char* request, char**, void* user_data) {
  LogOf(user_data).Add("Set", std::string(request));
  return 0;
}

int OnText(const char* text, void* user_data);
int OnNumber(uint32_t number, void* user_data);

// A listener's user data: the log and the signal's name.
struct Listener {
  CallLog* log;
  std::string member;
};
int OnText(const char* text, void* user_data) {
  auto* l = static_cast<Listener*>(user_data);
  l->log->Add(l->member, std::string(text));
  return 0;
}
int OnNumber(uint32_t number, void* user_data) {
  auto* l = static_cast<Listener*>(user_data);
  l->log->Add(l->member, number);
  return 0;
}

// Records the order in which handlers run, by their user data.
std::vector<std::string> g_order;  // Only touched on the loop's thread.
int Remember(const char*, void* user_data) {
  g_order.push_back(static_cast<const char*>(user_data));
  return 0;
}

// A class-binding provider of the interface.
class ClassNetworking : public INetworkingV2Provider {
 public:
  std::string Get(const std::string& request) override {
    log.Add("Get", request);
    return S(0);
  }
  std::string Set(const std::string& request) override {
    log.Add("Set", request);
    return S(0);
  }
  void FireAll() {
    on_i_pv4_address_change_.FireEvent(S(0));
    on_mtu_change_.FireEvent(U(0));
    on_hostname_change_.FireEvent(S(0));
    on_i_pv6_address_added_.FireEvent(S(0));
    on_i_pv6_address_removed_.FireEvent(S(0));
    on_ntp_config_changed_.FireEvent(U(0));
    on_lighttpd_config_changed_.FireEvent(U(0));
  }
  CallLog log;
};

// Libtavik-cbus keeps providers and listeners for the life of the process:
// each test runs in a process of its own, as CTest runs them.
class NetworkingV2Test : public WireTest {
 protected:
  void SetUp() override {
    WireTest::SetUp();
    loop_ = std::make_unique<LoopThread>();
    ASSERT_EQ(loop_->Run([this] { return msgbus_connect(&bus_); }), 1);
  }
  void TearDown() override {
    loop_->Run([this] { return msgbus_disconnect(&bus_); });
    loop_.reset();
    WireTest::TearDown();
  }

  int Register(const com_vantrel_networkingV2_ops* ops, CallLog* log) {
    return loop_->Run(
        [&] { return msgbus_register_com_vantrel_networkingV2_provider(&bus_, ops, log); });
  }

  // Every signal of the interface, each with a listener logging into `log`.
  void ListenToAll(CallLog& log) {
    for (const SignalRow& s : kNetworkingV2.signals)
      listeners_.push_back(std::make_unique<Listener>(Listener{&log, s.member}));
    loop_->Run([&] {
      auto l = [&](int i) { return listeners_[static_cast<std::size_t>(i)].get(); };
      msgbus_handle** b = &bus_;
      EXPECT_EQ(com_vantrel_networkingV2_IPv4AddressChange_listen(b, OnText, l(0)), 1);
      EXPECT_EQ(com_vantrel_networkingV2_MTUChange_listen(b, OnNumber, l(1)), 1);
      EXPECT_EQ(com_vantrel_networkingV2_HostnameChange_listen(b, OnText, l(2)), 1);
      EXPECT_EQ(com_vantrel_networkingV2_IPv6AddressAdded_listen(b, OnText, l(3)), 1);
      EXPECT_EQ(com_vantrel_networkingV2_IPv6AddressRemoved_listen(b, OnText, l(4)), 1);
      EXPECT_EQ(com_vantrel_networkingV2_NTPConfigChanged_listen(b, OnNumber, l(5)), 1);
      EXPECT_EQ(com_vantrel_networkingV2_LighttpdConfigChanged_listen(b, OnNumber, l(6)), 1);
      return 0;
    });
  }

  void NotifyAll() {
    loop_->Run([&] {
      msgbus_handle** b = &bus_;
      EXPECT_EQ(com_vantrel_networkingV2_IPv4AddressChange_notify(b, S(0).c_str()), 1);
      EXPECT_EQ(com_vantrel_networkingV2_MTUChange_notify(b, U(0)), 1);
      EXPECT_EQ(com_vantrel_networkingV2_HostnameChange_notify(b, S(0).c_str()), 1);
      EXPECT_EQ(com_vantrel_networkingV2_IPv6AddressAdded_notify(b, S(0).c_str()), 1);
      EXPECT_EQ(com_vantrel_networkingV2_IPv6AddressRemoved_notify(b, S(0).c_str()), 1);
      EXPECT_EQ(com_vantrel_networkingV2_NTPConfigChanged_notify(b, U(0)), 1);
      EXPECT_EQ(com_vantrel_networkingV2_LighttpdConfigChanged_notify(b, U(0)), 1);
      return 0;
    });
  }

  // One blocking call of an outside caller; its JSON answer.
  Json OutsideCall(const std::string& interface, const std::string& member,
                   const std::string& signature, const std::string& values) {
    tavik::testing::ChildProcess peer({TAVIK_PYTHON, PeerScript(), "call", daemon_.address(),
                                       kNetworkingV2.bus_name, kNetworkingV2.path, interface,
                                       member, signature, values});
    return Json::parse(peer.ReadLine());
  }

  LogCapture log_;
  std::unique_ptr<LoopThread> loop_;
  msgbus_handle* bus_ = nullptr;
  std::vector<std::unique_ptr<Listener>> listeners_;
};

const com_vantrel_networkingV2_ops kOps = {Get, Set};

TEST_F(NetworkingV2Test, ProviderAnswersGetAndSetAndEmitsEverySignal) {
  CallLog calls;
  ASSERT_EQ(Register(&kOps, &calls), 1);
  ExpectServerAnswers(kNetworkingV2, calls);
  ExpectSignalsLeave(kNetworkingV2, [&] { NotifyAll(); });
  EXPECT_TRUE(log_.Lines().empty()) << log_.Lines().front();
}

TEST_F(NetworkingV2Test, ClientCallsAndListenersMeetAnOutsidePeer) {
  CallLog events;
  ListenToAll(events);
  ExpectProxySends(kNetworkingV2, [&] {
    loop_->Run([&] {
      for (auto* call : {com_vantrel_networkingV2_Get, com_vantrel_networkingV2_Set}) {
        const char* answer = nullptr;
        EXPECT_EQ(call(&bus_, S(0).c_str(), &answer), 1);
        // The answer is the caller's own copy, valid after the reply is gone.
        EXPECT_STREQ(answer, S(0).c_str());
        free(const_cast<char*>(answer));
      }
      return 0;
    });
  });
  ExpectEventsFire(kNetworkingV2, events);
}

TEST_F(NetworkingV2Test, FunctionClientTalksToClassProvider) {
  ClassNetworking provider;
  std::unique_ptr<InterfaceServer> server(
      INetworkingV2Provider::CreateServer(server_bus_.get(), &provider));
  CallLog events;
  ListenToAll(events);
  loop_->Run([&] {
    const char* answer = nullptr;
    EXPECT_EQ(com_vantrel_networkingV2_Get(&bus_, "{\"get\":1}", &answer), 1);
    EXPECT_STREQ(answer, S(0).c_str());
    free(const_cast<char*>(answer));
    EXPECT_EQ(com_vantrel_networkingV2_Set(&bus_, "{\"set\":1}", &answer), 1);
    free(const_cast<char*>(answer));
    return 0;
  });
  EXPECT_EQ(provider.log.Last("Get"), Json::array({"{\"get\":1}"}));
  EXPECT_EQ(provider.log.Last("Set"), Json::array({"{\"set\":1}"}));
  provider.FireAll();
  for (const SignalRow& s : kNetworkingV2.signals) {
    SCOPED_TRACE(s.member);
    ASSERT_TRUE(tavik::testing::WaitUntil([&] { return events.Count(s.member) == 1; }));
    EXPECT_EQ(events.Last(s.member), Sample(s.signature));
  }
}

TEST_F(NetworkingV2Test, ClassClientTalksToFunctionProvider) {
  CallLog calls;
  ASSERT_EQ(Register(&kOps, &calls), 1);
  std::unique_ptr<INetworkingV2Provider> client(
      INetworkingV2Provider::CreateClient(client_bus_.get()));
  CallLog events;
  EventProbe<std::string> ipv4(events, "IPv4AddressChange");
  EventProbe<unsigned> mtu(events, "MTUChange");
  client->OnIPv4AddressChange().AddDelegate(CreateDelegate(&ipv4, &EventProbe<std::string>::On));
  client->OnMTUChange().AddDelegate(CreateDelegate(&mtu, &EventProbe<unsigned>::On));
  EXPECT_EQ(client->Get("{\"a\":1}"), S(0));
  EXPECT_EQ(client->Set("{\"b\":2}"), S(0));
  EXPECT_EQ(calls.Last("Get"), Json::array({"{\"a\":1}"}));
  EXPECT_EQ(calls.Last("Set"), Json::array({"{\"b\":2}"}));
  loop_->Run([&] {
    EXPECT_EQ(com_vantrel_networkingV2_IPv4AddressChange_notify(&bus_, "10.0.0.7"), 1);
    EXPECT_EQ(com_vantrel_networkingV2_MTUChange_notify(&bus_, 1500), 1);
    return 0;
  });
  ASSERT_TRUE(tavik::testing::WaitUntil([&] { return events.Count("MTUChange") == 1; }));
  EXPECT_EQ(events.Last("IPv4AddressChange"), Json::array({"10.0.0.7"}));
  EXPECT_EQ(events.Last("MTUChange"), Json::array({1500}));
}

TEST_F(NetworkingV2Test, CallsThatCannotBeServedAreAnsweredWithErrors) {
  CallLog calls;
  const com_vantrel_networkingV2_ops ops = {Get, SetNothing};
  ASSERT_EQ(Register(&ops, &calls), 1);
  const struct {
    const char* what;
    std::string interface, member, signature, values;
    const char* error;
  } kCases[] = {
      {"an integer where a string is due", kNetworkingV2.bus_name, "Get", "i", "[5]",
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {"an operation that stores no string", kNetworkingV2.bus_name, "Set", "s", "[\"x\"]",
       "org.freedesktop.DBus.Error.Failed"},
      {"a method of another interface", "com.vantrel.other", "Get", "s", "[\"x\"]",
       "org.freedesktop.DBus.Error.UnknownMethod"},
      {"a member that is no method", kNetworkingV2.bus_name, "Reset", "s", "[\"x\"]",
       "org.freedesktop.DBus.Error.UnknownMethod"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const Json answer = OutsideCall(c.interface, c.member, c.signature, c.values);
    EXPECT_EQ(answer.value("error", ""), c.error) << answer.dump();
  }
  EXPECT_EQ(calls.Count("Get"), 0u);
  EXPECT_EQ(calls.Count("Set"), 1u);
  const auto read = log_.Matching("critical: error reading method parameters: ");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_GT(read[0].size(), std::string("critical: error reading method parameters: ").size());

  // A call without an interface field still reaches its operation.
  const Json answer = OutsideCall("", "Get", "s", "[\"plain\"]");
  EXPECT_EQ(answer["values"], Json::array({S(0)})) << answer.dump();
  EXPECT_EQ(calls.Last("Get"), Json::array({"plain"}));
}

TEST_F(NetworkingV2Test, EmptySlotIsAnsweredAtOnce) {
  CallLog calls;
  const com_vantrel_networkingV2_ops ops = {Get, nullptr};
  ASSERT_EQ(Register(&ops, &calls), 1);
  EXPECT_EQ(OutsideCall(kNetworkingV2.bus_name, "Set", "s", "[\"x\"]").value("error", ""),
            "org.freedesktop.DBus.Error.Failed");
  EXPECT_EQ(OutsideCall(kNetworkingV2.bus_name, "Get", "s", "[\"x\"]")["values"],
            Json::array({S(0)}));
}

TEST_F(NetworkingV2Test, SignalNamedLikeAMethodRunsNoOperation) {
  CallLog calls;
  ASSERT_EQ(Register(&kOps, &calls), 1);
  tavik::testing::RunPeer({"emit", daemon_.address(), kNetworkingV2.path, kNetworkingV2.bus_name,
                           "Get", "s", "[\"x\"]"});
  // A call sent after the signal is served after it.
  EXPECT_EQ(OutsideCall(kNetworkingV2.bus_name, "Set", "s", "[\"y\"]")["values"],
            Json::array({S(0)}));
  EXPECT_EQ(calls.Count("Get"), 0u);
}

TEST_F(NetworkingV2Test, RegistrationIsDeniedWhileAnotherProgramHoldsTheName) {
  auto holder = tavik::testing::StartPeerServer(daemon_.address(), kNetworkingV2.bus_name, 1, "{}");
  CallLog calls;
  EXPECT_EQ(Register(&kOps, &calls), 0);
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{"warning: request denied"});
}

TEST_F(NetworkingV2Test, SignalArrivingDuringACallIsHandledAfterIt) {
  CallLog events;
  Listener listener{&events, "IPv4AddressChange"};
  ASSERT_EQ(loop_->Run([&] {
    return com_vantrel_networkingV2_IPv4AddressChange_listen(&bus_, OnText, &listener);
  }),
            1);
  tavik::testing::ChildProcess peer({TAVIK_PYTHON, PeerScript(), "answer", daemon_.address(),
                                     kNetworkingV2.bus_name, "IPv4AddressChange"});
  ASSERT_EQ(peer.ReadLine(), "ready");
  loop_->Run([&] {
    const char* answer = nullptr;
    EXPECT_EQ(com_vantrel_networkingV2_Get(&bus_, "{}", &answer), 1);
    EXPECT_STREQ(answer, "answer");
    free(const_cast<char*>(answer));
    // The signal came first but waits for the main loop.
    EXPECT_EQ(events.Count("IPv4AddressChange"), 0u);
  });
  ASSERT_TRUE(tavik::testing::WaitUntil([&] { return events.Count("IPv4AddressChange") == 1; }));
  EXPECT_EQ(events.Last("IPv4AddressChange"), Json::array({"during"}));
}

TEST_F(NetworkingV2Test, ListenersRunInOrderWithOneMatchRulePerSignal) {
  tavik::testing::ChildProcess monitor({TAVIK_PYTHON, PeerScript(), "monitor", daemon_.address()});
  ASSERT_EQ(monitor.ReadLine(), "ready");
  static const char kFirst[] = "first", kSecond[] = "second", kThird[] = "third";
  msgbus_handle* other = nullptr;
  loop_->Run([&] {
    EXPECT_EQ(com_vantrel_networkingV2_IPv4AddressChange_listen(&bus_, Remember,
                                                                const_cast<char*>(kFirst)),
              1);
    EXPECT_EQ(com_vantrel_networkingV2_IPv4AddressChange_listen(&bus_, Remember,
                                                                const_cast<char*>(kSecond)),
              1);
    // A second handle shares the connection: no new rule, same filter.
    EXPECT_EQ(msgbus_connect(&other), 1);
    EXPECT_EQ(com_vantrel_networkingV2_IPv4AddressChange_listen(&other, Remember,
                                                                const_cast<char*>(kThird)),
              1);
    EXPECT_EQ(com_vantrel_networkingV2_MTUChange_listen(&other, OnNumber, nullptr), 1);
    // A missing handler is refused instead of failing when the signal comes.
    EXPECT_EQ(com_vantrel_networkingV2_HostnameChange_listen(&bus_, nullptr, nullptr), 0);
    return 0;
  });
  const std::string rules[] = {monitor.ReadLine(), monitor.ReadLine()};
  EXPECT_EQ(Json::parse(rules[0])["rule"],
            "type='signal',interface='com.vantrel.networkingV2',member='IPv4AddressChange'");
  EXPECT_EQ(Json::parse(rules[1])["rule"],
            "type='signal',interface='com.vantrel.networkingV2',member='MTUChange'");
  EXPECT_EQ(monitor.ReadLine(std::chrono::milliseconds(300)), "");

  // A signal of another interface with the same member, then one of an
  // integer instead of a string: neither reaches a handler.
  tavik::testing::RunPeer({"emit", daemon_.address(), "/x", "com.vantrel.other",
                           "IPv4AddressChange", "s", "[\"1.1.1.1\"]"});
  tavik::testing::RunPeer({"emit", daemon_.address(), kNetworkingV2.path, kNetworkingV2.bus_name,
                           "IPv4AddressChange", "i", "[4]"});
  // From any sender and on any path.
  tavik::testing::RunPeer({"emit", daemon_.address(), "/somewhere", kNetworkingV2.bus_name,
                           "IPv4AddressChange", "s", "[\"10.1.2.3\"]"});
  ASSERT_TRUE(
      tavik::testing::WaitUntil([&] { return loop_->Run([&] { return g_order.size(); }) == 3; }));
  EXPECT_EQ(loop_->Run([&] { return g_order; }),
            (std::vector<std::string>{"first", "second", "third"}));
  const auto unread = log_.Matching("critical: error reading signal parameters: ");
  EXPECT_EQ(unread.size(), 1u);
  EXPECT_EQ(
      log_.Matching("critical: com_vantrel_networkingV2_HostnameChange_listen: no handler").size(),
      1u);
  loop_->Run([&] { return msgbus_disconnect(&other); });
}

}  // namespace
}  // namespace tavik::cbus
