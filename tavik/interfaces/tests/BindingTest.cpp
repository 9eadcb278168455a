#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TestBus.h"
#include "WireTestSupport.h"
#include "tavik/core/Delegate.h"
#include "tavik/interfaces/IRestartProvider.h"
#include "tavik/interfaces/IShapesProvider.h"
#include "tavik/interfaces/ISystemPolicyV1Provider.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/msgbus/MsgBusUtil.h"
#include "tavik/osa/Exception.h"

namespace tavik::interfaces {
namespace {

using tavik::core::CreateDelegate;
using tavik::msgbus::MsgBus;
using tavik::testing::RunPeer;
using tavik::testing::SharedBusDaemon;
using tavik::testing::StartPeerServer;
using tavik::testing::WaitUntil;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using Json = nlohmann::json;
using wiretest::ThrownText;

constexpr const char* kShapes = "com.vantrel.test.shapes";
constexpr const char* kShapesPath = "/com/vantrel/test/shapes";

// Overrides every operation but Count.
class ShapesImpl : public IShapesProvider {
 public:
  std::string Echo(const std::string& text) const override { return "echo:" + text; }
  double Sum(int a, unsigned int b, double c) override { return a + b + c; }
  bool Split(int input, std::string& text, unsigned int& code) const override {
    text = "n" + std::to_string(input);
    code = static_cast<unsigned>(input) * 2;
    return input > 0;
  }
  bool Lookup(const std::string& bank, unsigned int index, bool& enabled,
              std::vector<double>& values) override {
    enabled = bank == "on";
    values = {static_cast<double>(index), 0.5};
    return !enabled;
  }
  void GetBoth(int& first, std::string& second) override {
    first = 11;
    second = "two";
  }
  std::vector<Item> Query() override { return items; }
  void Store(const std::vector<Item>& stored_items, const std::deque<bool>& flags) override {
    std::lock_guard<std::mutex> lock(mutex);
    stored = stored_items;
    stored_flags = flags;
    ++stores;
  }
  std::deque<bool> Invert(const std::deque<bool>& flags) const override {
    std::deque<bool> out;
    for (bool f : flags)
      out.push_back(!f);
    return out;
  }
  ConnectResult Connect(const std::string& url, int timeout, int channel) override {
    ConnectResult r;
    r.status = channel == 0 ? url + "/" + std::to_string(timeout) : "Bad ChannelId";
    r.streamId = 77;
    return r;
  }
  Scalars Mirror(const Scalars& values) override { return values; }
  void Reset() override { ++resets; }
  void Ping(int value) override { pings += value; }

  void FireAll(const Item& item) {
    on_tick_.FireEvent();
    on_level_.FireEvent(5u);
    on_change_.FireEvent(3, true);
    on_update_.FireEvent(item);
  }

  std::vector<Item> items;
  std::mutex mutex;
  std::vector<Item> stored;
  std::deque<bool> stored_flags;
  std::atomic<int> stores{0};
  std::atomic<int> resets{0};
  std::atomic<int> pings{0};
};

IShapesProvider::Item MakeItem(const std::string& name, int count, double ratio) {
  IShapesProvider::Item item;
  item.name = name;
  item.count = count;
  item.ratio = ratio;
  return item;
}

// Records what a proxy's events deliver.
class Recorder {
 public:
  void Tick() { Add("tick"); }
  void Level(const unsigned& v) { Add("level " + std::to_string(v)); }
  void Change(const int& input, const bool& state) {
    Add("change " + std::to_string(input) + (state ? " on" : " off"));
  }
  void Update(const IShapesProvider::Item& item) {
    Add("update " + item.name + " " + std::to_string(item.count));
  }
  void Subscribe(IShapesProvider& p) {
    p.OnTick().AddDelegate(CreateDelegate(this, &Recorder::Tick));
    p.OnLevel().AddDelegate(CreateDelegate(this, &Recorder::Level));
    p.OnChange().AddDelegate(CreateDelegate(this, &Recorder::Change));
    p.OnUpdate().AddDelegate(CreateDelegate(this, &Recorder::Update));
  }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(s);
  }
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", daemon_.address().c_str(), 1);
    server_bus_ = std::make_unique<MsgBus>();
    client_bus_ = std::make_unique<MsgBus>();
    server_bus_->StartServer();
    client_bus_->StartServer();
  }
  void TearDown() override {
    server_bus_.reset();
    client_bus_.reset();
  }

  tavik::testing::PrivateBusDaemon& daemon_ = SharedBusDaemon();
  std::unique_ptr<MsgBus> server_bus_;
  std::unique_ptr<MsgBus> client_bus_;
};

TEST_F(BindingTest, ProxyOperationsReachTheImplementation) {
  ShapesImpl impl;
  impl.items = {MakeItem("a", 1, 0.25), MakeItem("b", 2, 0.5)};
  std::unique_ptr<InterfaceServer> server(IShapesProvider::CreateServer(server_bus_.get(), &impl));
  std::unique_ptr<IShapesProvider> proxy(IShapesProvider::CreateClient(client_bus_.get()));

  EXPECT_EQ(proxy->Echo("hi"), "echo:hi");
  EXPECT_EQ(proxy->Sum(-1, 2, 0.5), 1.5);
  std::string text;
  unsigned code = 0;
  EXPECT_TRUE(proxy->Split(7, text, code));
  EXPECT_EQ(text, "n7");
  EXPECT_EQ(code, 14u);
  bool enabled = false;
  std::vector<double> values{9};
  EXPECT_FALSE(proxy->Lookup("on", 3, enabled, values));
  EXPECT_TRUE(enabled);
  EXPECT_THAT(values, ElementsAre(3.0, 0.5));
  int first = 0;
  std::string second;
  proxy->GetBoth(first, second);
  EXPECT_EQ(first, 11);
  EXPECT_EQ(second, "two");
  const auto items = proxy->Query();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].name, "b");
  EXPECT_EQ(items[1].count, 2);
  EXPECT_EQ(items[1].ratio, 0.5);
  EXPECT_THAT(proxy->Invert({true, false, false}), ElementsAre(false, true, true));
  const auto result = proxy->Connect("rtsp://x", 30, 0);
  EXPECT_EQ(result.status, "rtsp://x/30");
  EXPECT_EQ(result.streamId, 77);
  IShapesProvider::Scalars s;
  s.byte = 200;
  s.small = -3;
  s.usmall = 65000;
  s.large = -(1LL << 40);
  s.ularge = ~0ULL;
  s.bytes = {1, 2};
  s.ints = {-1};
  s.uints = {4000000000u};
  s.doubles = {0.1};
  s.texts = {"x", ""};
  const auto m = proxy->Mirror(s);
  EXPECT_EQ(m.byte, 200);
  EXPECT_EQ(m.small, -3);
  EXPECT_EQ(m.usmall, 65000);
  EXPECT_EQ(m.large, -(1LL << 40));
  EXPECT_EQ(m.ularge, ~0ULL);
  EXPECT_THAT(m.texts, ElementsAre("x", ""));
  EXPECT_THAT(m.uints, ElementsAre(4000000000u));

  proxy->Store({MakeItem("s", 5, 1.5)}, {true, false});
  proxy->Reset();
  proxy->Ping(4);
  ASSERT_TRUE(WaitUntil([&] { return impl.stores == 1 && impl.resets == 1 && impl.pings == 4; }));
  std::lock_guard<std::mutex> lock(impl.mutex);
  ASSERT_EQ(impl.stored.size(), 1u);
  EXPECT_EQ(impl.stored[0].name, "s");
  EXPECT_THAT(impl.stored_flags, ElementsAre(true, false));
}

TEST_F(BindingTest, UnimplementedOperationsFailOnTheClient) {
  IShapesProvider bare;
  EXPECT_EQ(ThrownText([&] { bare.Count(); }), "unimplemented");
  ShapesImpl impl;
  IShapesProvider nothing;  // outlives the servers below
  std::unique_ptr<InterfaceServer> server(IShapesProvider::CreateServer(server_bus_.get(), &impl));
  std::unique_ptr<IShapesProvider> proxy(IShapesProvider::CreateClient(client_bus_.get()));
  EXPECT_EQ(ThrownText([&] { proxy->Count(); }),
            "DBUS call com.vantrel.test.shapes::Count failed: unimplemented");
  // A server of a provider that overrides nothing.
  server.reset();
  server.reset(IShapesProvider::CreateServer(server_bus_.get(), &nothing));
  EXPECT_THAT(ThrownText([&] { proxy->Echo("x"); }), ::testing::EndsWith(" failed: unimplemented"));
  proxy->Reset();  // one-way calls return normally
}

TEST_F(BindingTest, NameHeldElsewhereFailsCreateServer) {
  ShapesImpl impl;
  std::unique_ptr<InterfaceServer> server(IShapesProvider::CreateServer(server_bus_.get(), &impl));
  EXPECT_EQ(ThrownText([&] { delete IShapesProvider::CreateServer(client_bus_.get(), &impl); }),
            "error requesting name or not primary owner");
  // The failed server withdrew its subscriptions: one firing sends one set.
  Recorder recorder;
  std::unique_ptr<IShapesProvider> proxy(IShapesProvider::CreateClient(client_bus_.get()));
  recorder.Subscribe(*proxy);
  impl.FireAll(MakeItem("i", 1, 0));
  ASSERT_TRUE(WaitUntil([&] { return recorder.Seen().size() >= 4; }));
  EXPECT_TRUE(
      WaitUntil([&] { return recorder.Seen().size() == 4; }, std::chrono::milliseconds(300)));
}

TEST_F(BindingTest, SignalsReachEveryProxyOnce) {
  ShapesImpl impl;
  std::unique_ptr<InterfaceServer> server(IShapesProvider::CreateServer(server_bus_.get(), &impl));
  std::unique_ptr<IShapesProvider> a(IShapesProvider::CreateClient(client_bus_.get()));
  std::unique_ptr<IShapesProvider> b(IShapesProvider::CreateClient(client_bus_.get()));
  std::unique_ptr<IShapesProvider> c(IShapesProvider::CreateClient(server_bus_.get()));
  Recorder ra, rb, rc;
  ra.Subscribe(*a);
  rb.Subscribe(*b);
  rc.Subscribe(*c);
  impl.FireAll(MakeItem("it", 9, 0.5));
  const std::vector<std::string> expected{"tick", "level 5", "change 3 on", "update it 9"};
  for (Recorder* r : {&ra, &rb, &rc}) {
    ASSERT_TRUE(WaitUntil([&] { return r->Seen().size() >= 4; }));
    EXPECT_EQ(r->Seen(), expected);
  }
}

TEST_F(BindingTest, DestroyedServerSendsNoMoreSignals) {
  ShapesImpl impl;
  auto peer = StartPeerServer(daemon_.address(), "com.vantrel.test.listener", 1, "{}");
  delete IShapesProvider::CreateServer(server_bus_.get(), &impl);
  impl.FireAll(MakeItem("x", 1, 0));
  tavik::msgbus::MsgBusUtil::SendSignal(server_bus_.get(), "com.vantrel.test.marker",
                                        "/com/vantrel/test/marker", "Marker");
  EXPECT_EQ(Json::parse(peer->ReadLine())["member"], "Marker");
}

// One-way calls keep arriving while servers come and go: a call that reaches
// a server being destroyed must find its provider still there or not be
// served at all. Store goes through a member of the server that unpacks its
// input record before calling the provider.
TEST_F(BindingTest, ServerDestroyedUnderOneWayCallsServesNoneHalfway) {
  ShapesImpl impl;
  const Json store = {
      {"dest", kShapes},      {"path", kShapesPath},
      {"interface", kShapes}, {"member", "Store"},
      {"in", "isidab"},       {"values", Json::array({1, "n", 2, 0.5, Json::array({true})})}};
  tavik::testing::ChildProcess flood(
      {TAVIK_PYTHON, std::string(TAVIK_SOURCE_DIR) + "/tavik/interfaces/tests/wire_peer.py",
       "flood", daemon_.address(), store.dump()});
  ASSERT_EQ(flood.ReadLine(), "started");
  constexpr int kRounds = 30;
  for (int round = 0; round < kRounds; ++round) {
    const int before = impl.stores.load();
    std::unique_ptr<InterfaceServer> server(
        IShapesProvider::CreateServer(server_bus_.get(), &impl));
    // Destroy only once calls are being served, so that more are in flight.
    ASSERT_TRUE(WaitUntil([&] { return impl.stores.load() > before; }))
        << "no call served in round " << round;
  }
  std::lock_guard<std::mutex> lock(impl.mutex);
  ASSERT_EQ(impl.stored.size(), 1u);
  EXPECT_EQ(impl.stored[0].name, "n");
  EXPECT_EQ(impl.stored_flags, std::deque<bool>{true});
}

// Wire forms transcribed from the interface tables, checked with an outside
// peer against this binding's server.
TEST_F(BindingTest, ServerRepliesInTheDescribedWireForm) {
  ShapesImpl impl;
  impl.items = {MakeItem("a", 1, 0.25), MakeItem("b", 2, 0.5)};
  std::unique_ptr<InterfaceServer> server(IShapesProvider::CreateServer(server_bus_.get(), &impl));
  const struct {
    const char* member;
    const char* signature;
    const char* args;
    const char* reply_signature;
    const char* reply_values;
  } kCases[] = {
      {"Echo", "s", R"(["x"])", "s", R"(["echo:x"])"},
      {"Sum", "iud", R"([1, 2, 0.5])", "d", "[3.5]"},
      {"Split", "i", "[3]", "bsu", R"([true, "n3", 6])"},
      {"Lookup", "su", R"(["off", 2])", "bbad", "[true, false, [2.0, 0.5]]"},
      {"GetBoth", "", "[]", "is", R"([11, "two"])"},
      {"Query", "", "[]", "isidsid", R"([2, "a", 1, 0.25, "b", 2, 0.5])"},
      {"Invert", "ab", "[[true, false]]", "ab", "[[false, true]]"},
      {"Connect", "sii", R"(["u", 5, 1])", "si", R"(["Bad ChannelId", 77])"},
      {"Mirror", "ynqxtayaiauadas", R"([1, -2, 3, -4, 5, [6], [-7], [8], [0.5], ["t"]])",
       "ynqxtayaiauadas", R"([1, -2, 3, -4, 5, [6], [-7], [8], [0.5], ["t"]])"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.member);
    const Json reply = Json::parse(RunPeer(
        {"call", daemon_.address(), kShapes, kShapesPath, kShapes, c.member, c.signature, c.args}));
    EXPECT_EQ(reply.value("signature", "(error)"), c.reply_signature) << reply.dump();
    EXPECT_EQ(reply["values"], Json::parse(c.reply_values));
  }
  const Json none = Json::parse(
      RunPeer({"call", daemon_.address(), kShapes, kShapesPath, kShapes, "Query", "", "[]"}));
  impl.items.clear();
  const Json empty = Json::parse(
      RunPeer({"call", daemon_.address(), kShapes, kShapesPath, kShapes, "Query", "", "[]"}));
  EXPECT_EQ(empty["signature"], "i");
  EXPECT_EQ(empty["values"], Json::parse("[0]"));
  const Json count = Json::parse(
      RunPeer({"call", daemon_.address(), kShapes, kShapesPath, kShapes, "Count", "", "[]"}));
  EXPECT_EQ(count["error"], "org.freedesktop.DBus.Error.Failed");
  EXPECT_EQ(count["message"], "unimplemented");
  // A signal named like a method does not run it.
  RunPeer({"emit", daemon_.address(), kShapesPath, kShapes, "Reset", "", "[]"});
  RunPeer({"call", daemon_.address(), kShapes, kShapesPath, kShapes, "Echo", "s", R"(["x"])"});
  EXPECT_EQ(impl.resets, 0);
}

TEST_F(BindingTest, ProxySendsTheDescribedWireForm) {
  auto peer = StartPeerServer(daemon_.address(), kShapes, 4,
                              R"({"Sum": ["d", [2.5]], "GetBoth": ["is", [4, "z"]]})");
  std::unique_ptr<IShapesProvider> proxy(IShapesProvider::CreateClient(client_bus_.get()));
  EXPECT_EQ(proxy->Sum(1, 2, 3.5), 2.5);
  proxy->Store({MakeItem("a", 1, 0.5), MakeItem("b", 2, 1.5)}, {true, false, true});
  proxy->Reset();
  int first = 0;
  std::string second;
  proxy->GetBoth(first, second);
  EXPECT_EQ(first, 4);
  EXPECT_EQ(second, "z");
  const struct {
    const char* member;
    const char* signature;
    const char* values;
    bool no_reply;
  } kExpected[] = {
      {"Sum", "iud", "[1, 2, 3.5]", false},
      {"Store", "isidsidab", R"([2, "a", 1, 0.5, "b", 2, 1.5, [true, false, true]])", true},
      {"Reset", "", "[]", true},
      {"GetBoth", "", "[]", false},
  };
  for (const auto& e : kExpected) {
    SCOPED_TRACE(e.member);
    const Json seen = Json::parse(peer->ReadLine());
    EXPECT_EQ(seen["member"], e.member);
    EXPECT_EQ(seen["interface"], kShapes);
    EXPECT_EQ(seen["path"], kShapesPath);
    EXPECT_EQ(seen["destination"], kShapes);
    EXPECT_EQ(seen["signature"], e.signature);
    EXPECT_EQ(seen["values"], Json::parse(e.values));
    EXPECT_EQ(seen["no_reply"], e.no_reply);
  }
}

TEST_F(BindingTest, SignalsLeaveInTheDescribedWireForm) {
  ShapesImpl impl;
  std::unique_ptr<InterfaceServer> server(IShapesProvider::CreateServer(server_bus_.get(), &impl));
  auto peer = StartPeerServer(daemon_.address(), "com.vantrel.test.listener", 4, "{}");
  impl.FireAll(MakeItem("w", 3, 0.75));
  const struct {
    const char* member;
    const char* signature;
    const char* values;
  } kExpected[] = {
      {"Tick", "", "[]"},
      {"Level", "u", "[5]"},
      {"Change", "ib", "[3, true]"},
      {"Update", "sid", R"(["w", 3, 0.75])"},
  };
  for (const auto& e : kExpected) {
    SCOPED_TRACE(e.member);
    const Json seen = Json::parse(peer->ReadLine());
    EXPECT_EQ(seen["type"], "signal");
    EXPECT_EQ(seen["member"], e.member);
    EXPECT_EQ(seen["interface"], kShapes);
    EXPECT_EQ(seen["path"], kShapesPath);
    EXPECT_EQ(seen["signature"], e.signature);
    EXPECT_EQ(seen["values"], Json::parse(e.values));
  }
}

// The restart interface, as its table gives it: RequestRestart takes nothing
// and answers b; the Restart signal carries one i.
constexpr const char* kRestart = "com.vantrel.system.restart";
constexpr const char* kRestartPath = "/com/vantrel/system/restart";

TEST_F(BindingTest, RestartProxyAgainstAnOutsideServer) {
  std::unique_ptr<IRestartProvider> proxy(IRestartProvider::CreateClient(client_bus_.get()));
  EXPECT_THAT(ThrownText([&] { proxy->RequestRestart(); }),
              StartsWith("DBUS call com.vantrel.system.restart::RequestRestart failed: "));

  auto peer =
      StartPeerServer(daemon_.address(), kRestart, 1, R"({"RequestRestart": ["b", [true]]})");
  EXPECT_TRUE(proxy->RequestRestart());
  const Json seen = Json::parse(peer->ReadLine());
  EXPECT_EQ(seen["member"], "RequestRestart");
  EXPECT_EQ(seen["interface"], kRestart);
  EXPECT_EQ(seen["path"], kRestartPath);
  EXPECT_EQ(seen["destination"], kRestart);
  EXPECT_EQ(seen["signature"], "");
  EXPECT_EQ(seen["no_reply"], false);

  std::unique_ptr<IRestartProvider> other(IRestartProvider::CreateClient(client_bus_.get()));
  struct Counter {
    std::atomic<int> count{0};
    std::atomic<int> last{0};
    void On(int v) {
      last = v;
      ++count;
    }
  } first_counter, other_counter;
  proxy->OnRestart().AddDelegate(CreateDelegate(&first_counter, &Counter::On));
  other->OnRestart().AddDelegate(CreateDelegate(&other_counter, &Counter::On));
  RunPeer({"emit", daemon_.address(), kRestartPath, kRestart, "Restart", "i", "[-42]"});
  ASSERT_TRUE(WaitUntil([&] { return first_counter.count == 1 && other_counter.count == 1; }));
  EXPECT_EQ(first_counter.last, -42);
  EXPECT_EQ(other_counter.last, -42);
  // A method call named like the signal fires nothing.
  client_bus_->RegisterDestinationName("com.vantrel.test.client");
  RunPeer({"call", daemon_.address(), "com.vantrel.test.client", kRestartPath, kRestart, "Restart",
           "i", "[1]"});
  RunPeer({"emit", daemon_.address(), kRestartPath, kRestart, "Restart", "i", "[2]"});
  ASSERT_TRUE(WaitUntil([&] { return first_counter.count == 2; }));
  EXPECT_EQ(first_counter.last, 2);
}

class RestartImpl : public IRestartProvider {
 public:
  bool RequestRestart() override { return true; }
  void Announce(int v) { on_restart_.FireEvent(v); }
};

TEST_F(BindingTest, RestartServerInWireForm) {
  RestartImpl impl;
  IRestartProvider nothing;  // outlives the servers below
  std::unique_ptr<InterfaceServer> server(IRestartProvider::CreateServer(server_bus_.get(), &impl));
  const Json reply = Json::parse(RunPeer(
      {"call", daemon_.address(), kRestart, kRestartPath, kRestart, "RequestRestart", "", "[]"}));
  EXPECT_EQ(reply["signature"], "b");
  EXPECT_EQ(reply["values"], Json::parse("[true]"));
  auto peer = StartPeerServer(daemon_.address(), "com.vantrel.test.listener", 1, "{}");
  impl.Announce(3);
  const Json seen = Json::parse(peer->ReadLine());
  EXPECT_EQ(seen["member"], "Restart");
  EXPECT_EQ(seen["path"], kRestartPath);
  EXPECT_EQ(seen["interface"], kRestart);
  EXPECT_EQ(seen["signature"], "i");
  EXPECT_EQ(seen["values"], Json::parse("[3]"));

  server.reset();
  server.reset(IRestartProvider::CreateServer(server_bus_.get(), &nothing));
  std::unique_ptr<IRestartProvider> proxy(IRestartProvider::CreateClient(client_bus_.get()));
  EXPECT_EQ(ThrownText([&] { proxy->RequestRestart(); }),
            "DBUS call com.vantrel.system.restart::RequestRestart failed: unimplemented");
}

TEST_F(BindingTest, SystemPolicyGetCarriesOneString) {
  auto peer = StartPeerServer(daemon_.address(), "com.vantrel.system.SystemPolicyV1", 1,
                              R"({"Get": ["s", ["{ \"PasswordLevel\" : 1 }"]]})");
  std::unique_ptr<ISystemPolicyV1Provider> proxy(
      ISystemPolicyV1Provider::CreateClient(client_bus_.get()));
  EXPECT_EQ(proxy->Get(R"({ "settings" : [ "PasswordLevel" ] })"), R"({ "PasswordLevel" : 1 })");
  const Json seen = Json::parse(peer->ReadLine());
  EXPECT_EQ(seen["path"], "/com/vantrel/system/SystemPolicyV1");
  EXPECT_EQ(seen["signature"], "s");
  EXPECT_EQ(seen["values"], Json::parse(R"(["{ \"settings\" : [ \"PasswordLevel\" ] }"])"));
}

}  // namespace
}  // namespace tavik::interfaces
