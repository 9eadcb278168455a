// The WS-Discovery manager, server and restart object against the simulated
// networking and restart providers on a private dbus-daemon. Run isolated:
// the server listens on UDP 3702 and sends to the group over loopback.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SimulatedProviders.h"
#include "TestBus.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/inet/UdpSocket.h"
#include "tavik/interfaces/IAudioProvider.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/interfaces/IRestartProvider.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/StringSet.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/JobQueueManager.h"
#include "tavik/vorlan/imp/MsgBusImp.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/imp/RestartImp.h"
#include "tavik/vorlan/onvif/WSDiscoveryMgr.h"
#include "tavik/vorlan/onvif/WSDiscoveryServer.h"

namespace tavik::vorlan {
namespace {

using onvif::WSDiscoveryMgr;
using onvif::WSDiscoveryServer;
using tavik::testing::SharedBusDaemon;
using tavik::testing::SimulatedProviders;

const std::string P = "onvif://www.onvif.org/";
const char* const kNd = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
const char* const kGroup = "Applications/vorlan/onvif/ws-discovery";

template <class F>
bool WaitFor(F&& condition, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end)
      return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Whether the restart object may be made: the server's start handler fails
// while it may not, and the multicast server retries.
std::atomic<bool> restart_available{true};

// Only what these tests need, so that no other service object is made.
ServiceRegistry* Registry() {
  static ServiceRegistry* registry = [] {
    auto* r = new ServiceRegistry();
    r->RegisterImp(TypeInfo::Of<imp::MsgBusImp>(),
                   [](VorlanEnv* env) -> IVorlanService* { return new imp::MsgBusImp(env); });
    r->RegisterImp(TypeInfo::Of<imp::ProviderImp<interfaces::INetworkingV2Provider>>(),
                   &imp::ProviderImp<interfaces::INetworkingV2Provider>::Spawn);
    r->RegisterImp(TypeInfo::Of<imp::ProviderImp<interfaces::IAudioProvider>>(),
                   &imp::ProviderImp<interfaces::IAudioProvider>::Spawn);
    r->RegisterImp(TypeInfo::Of<imp::JobQueueManager>(),
                   [](VorlanEnv* env) -> IVorlanService* { return new imp::JobQueueManager(env); });
    r->RegisterImp(TypeInfo::Of<WSDiscoveryMgr>(),
                   [](VorlanEnv* env) -> IVorlanService* { return new WSDiscoveryMgr(env); });
    r->RegisterImp(TypeInfo::Of<imp::RestartImp>(), [](VorlanEnv* env) -> IVorlanService* {
      if (!restart_available)
        throw osa::Exception("not yet");
      return new imp::RestartImp(env);
    });
    return r;
  }();
  return registry;
}

const char* const kProviders = R"({"address": "192.0.2.10", "settings": {
    "[Webserver/HTTP]Enabled": true, "[Webserver/HTTP]Port": 8080, "[Webserver/HTTPS]Port": 443,
    "[Hostname]Name": "cam-b", "[IPv6]Enabled": false, "[NIC/eth0]EUI64": "0211:22ff:fe33:4455"}})";

class DiscoveryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", SharedBusDaemon().address().c_str(), 1);
    providers_ = new SimulatedProviders(kProviders, "", true);
    // The device's own address through a connection of the test's own,
    // closed before the bus daemon goes at exit.
    own_bus_ = new msgbus::MsgBus;
    own_bus_->StartServer();
    own_networking_ = interfaces::INetworkingV2Provider::CreateClient(own_bus_);
    osa::NetworkUtils::SetProvider(own_networking_);
  }
  static void TearDownTestSuite() {
    osa::NetworkUtils::SetProvider(nullptr);
    delete own_networking_;
    delete own_bus_;
    delete providers_;
    providers_ = nullptr;
  }
  void SetUp() override {
    core::IniFile settings;
    settings.SetValue("Device/ReadOnly", "ModelName", "TV-1");
    settings.SetValue("Device/ReadOnly/Udn", "Basic", "uuid:1234");
    env_ = std::make_unique<VorlanEnv>(settings, nullptr);
    env_->ReplaceServiceRegistry(Registry());
    bus_ = &imp::MsgBusImp::GetMsgBus(env_.get());
    restart_available = true;
  }
  void TearDown() override { env_.reset(); }

  std::string Stored(const std::string& key) const {
    return env_->GetTavikSettingsClient()->GetValue("[" + std::string(kGroup) + "]" + key);
  }

  static SimulatedProviders* providers_;
  static msgbus::MsgBus* own_bus_;
  static interfaces::INetworkingV2Provider* own_networking_;
  std::unique_ptr<VorlanEnv> env_;
  msgbus::IMsgBus* bus_ = nullptr;
};

SimulatedProviders* DiscoveryTest::providers_ = nullptr;
msgbus::MsgBus* DiscoveryTest::own_bus_ = nullptr;
interfaces::INetworkingV2Provider* DiscoveryTest::own_networking_ = nullptr;

std::string Probe(const std::string& body) {
  return std::string(R"(<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope")"
                     R"( xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing")"
                     R"( xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery"><s:Header>)"
                     "<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action>"
                     "<a:MessageID>urn:uuid:77</a:MessageID></s:Header><s:Body><d:Probe>") +
         body + "</d:Probe></s:Body></s:Envelope>";
}

osa::UdpSocket::Info InfoOf(const char* destination, const char* source) {
  osa::UdpSocket::Info info;
  if (destination)
    info.destination.SetAddr(destination);
  if (source)
    info.source.SetAddr(source);
  return info;
}

std::string XAddrs(const std::string& reply) {
  const auto begin = reply.find("<d:XAddrs>");
  const auto end = reply.find("</d:XAddrs>");
  if (begin == std::string::npos || end == std::string::npos)
    return "";
  return reply.substr(begin + 10, end - begin - 10);
}

TEST_F(DiscoveryTest, ReplyAddressIsWhereTheProberReachedTheDevice) {
  WSDiscoveryMgr& manager = WSDiscoveryMgr::Get();
  const struct {
    const char* destination;
    const char* source;
    std::string xaddrs;
  } kCases[] = {
      {"192.0.2.7", "192.0.2.20/50000", "http://192.0.2.7:8080/onvif/device_service"},
      {"239.255.255.250", "192.0.2.20/50000", "http://192.0.2.10:8080/onvif/device_service"},
      {"[2001:db8::5]", "[2001:db8::9]", "http://[2001:db8::5]:8080/onvif/device_service"},
      {"[ff02::c]", "[fe80::9]", "http://[fe80::0211:22ff:fe33:4455]:8080/onvif/device_service"},
      {nullptr, "192.0.2.20/50000", "http://192.0.2.10:8080/onvif/device_service"},
      {nullptr, "[fe80::9]", "http://[fe80::0211:22ff:fe33:4455]:8080/onvif/device_service"},
      {nullptr, nullptr, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.destination ? c.destination : "-") + " " +
                 (c.source ? c.source : "-"));
    const std::string reply = manager.ParseForProbe(Probe(""), InfoOf(c.destination, c.source));
    EXPECT_EQ(XAddrs(reply), c.xaddrs);
    EXPECT_EQ(reply.find("_.IpAdDr._"), std::string::npos);
  }
}

TEST_F(DiscoveryTest, MessagesShareOneSequenceAndCountersStayOneAheadInTheSettings) {
  WSDiscoveryMgr& manager = WSDiscoveryMgr::Get();
  EXPECT_EQ(Stored("InstanceId"), "43");
  EXPECT_EQ(Stored("MetadataVersion"), "80526");
  const std::string hello = manager.GetHello();
  EXPECT_NE(hello.find(R"(<d:AppSequence MessageNumber="1" InstanceId="42"/>)"), std::string::npos)
      << hello;
  EXPECT_NE(hello.find("<d:MetadataVersion>80525</d:MetadataVersion>"), std::string::npos);
  EXPECT_NE(hello.find("<a:Address>urn:uuid:1234</a:Address>"), std::string::npos);
  const std::string probe =
      manager.ParseForProbe(Probe(""), InfoOf("192.0.2.7", "192.0.2.20/50000"));
  EXPECT_NE(probe.find(R"(MessageNumber="2")"), std::string::npos);
  EXPECT_NE(probe.find("<a:RelatesTo>urn:uuid:77</a:RelatesTo>"), std::string::npos);

  manager.SetEnabled(false);
  EXPECT_EQ(manager.GetHello(), "");
  const std::string bye = manager.GetBye();
  EXPECT_NE(bye.find(R"(MessageNumber="3" InstanceId="42")"), std::string::npos) << bye;
  EXPECT_EQ(bye.find("XAddrs"), std::string::npos);
  EXPECT_EQ(Stored("Enabled"), "false");
  // Disabled: not even the matching-rule fault.
  EXPECT_EQ(manager.ParseForProbe(Probe("<d:Scopes MatchBy=\"x\"/>"), InfoOf("192.0.2.7", nullptr)),
            "");

  manager.SetEnabled(true);
  EXPECT_EQ(Stored("InstanceId"), "44");
  EXPECT_EQ(Stored("MetadataVersion"), "80526");
  EXPECT_NE(manager.GetHello().find(R"(MessageNumber="4" InstanceId="43")"), std::string::npos);
}

TEST_F(DiscoveryTest, ScopeChangesAreAllOrNothing) {
  WSDiscoveryMgr& manager = WSDiscoveryMgr::Get();
  int changes = 0;
  struct Counter {
    int* count;
    void On() { ++*count; }
  } counter{&changes};
  manager.AddChangeListener(core::CreateDelegate(&counter, &Counter::On));
  const std::set<std::string> defaults = {P + "location/country/usa", P + "name/cam-b"};
  EXPECT_EQ(manager.GetConfigurableScopes(), defaults);
  EXPECT_EQ(Stored("ConfigurableScopes"), P + "location/country/usa " + P + "name/cam-b");

  // A new and a fixed scope together: neither is added.
  EXPECT_THROW(manager.AddConfigurableScopes({P + "a", P + "hardware/TV-1"}),
               ScopeOverwriteException);
  EXPECT_THROW(manager.SetConfigurableScopes({P + "type/audio_encoder"}), ScopeOverwriteException);
  EXPECT_THROW(manager.RemoveConfigurableScopes({P + "type/audio_encoder"}), FixedScopeException);
  EXPECT_THROW(manager.RemoveConfigurableScopes({P + "name/cam-b", P + "nothing"}),
               NoScopeException);
  EXPECT_EQ(manager.GetConfigurableScopes(), defaults);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(Stored("MetadataVersion"), "80526");

  // Present already, the same list, an empty removal: nothing stored.
  manager.AddConfigurableScopes({P + "name/cam-b"});
  manager.SetConfigurableScopes(defaults);
  manager.RemoveConfigurableScopes({});
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(Stored("MetadataVersion"), "80526");

  const char* const twice[] = {"onvif://www.onvif.org/name/cam-b",
                               "onvif://www.onvif.org/name/cam-b"};
  manager.RemoveConfigurableScopes(MakeStringSet(twice, 2));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Stored("MetadataVersion"), "80527");
  manager.SetConfigurableScopes({});
  EXPECT_TRUE(manager.GetConfigurableScopes().empty());
  EXPECT_EQ(Stored("ConfigurableScopes"), "");
  EXPECT_EQ(changes, 2);
  manager.RemoveChangeListener(&counter);
}

TEST_F(DiscoveryTest, StoredFixedScopeIsDroppedAtTheNextStartAndTheStoredTextKeepsIt) {
  const std::string text = P + "Profile/G " + P + "location/x " + P + "name/n";
  env_->GetTavikSettingsClient()->SetValue(std::string("[") + kGroup + "]ConfigurableScopes", text);
  WSDiscoveryMgr manager(env_.get());
  EXPECT_EQ(manager.GetConfigurableScopes(),
            (std::set<std::string>{P + "location/x", P + "name/n"}));
  EXPECT_EQ(Stored("ConfigurableScopes"), text);
}

TEST_F(DiscoveryTest, ProbeTypesResolveTheirPrefixesAtTheTypesElement) {
  WSDiscoveryMgr& manager = WSDiscoveryMgr::Get();
  const struct {
    std::string body;
    bool answered;
  } kCases[] = {
      {R"(<d:Types xmlns:x="http://www.onvif.org/ver10/network/wsdl">x:NetworkVideoTransmitter)"
       "</d:Types>",
       true},
      {R"(<d:Types xmlns="http://www.onvif.org/ver10/device/wsdl">:Device</d:Types>)", true},
      {R"(<d:Types xmlns:x="http://www.onvif.org/ver10/device/wsdl">x:Device)"
       "\t x:Device\n</d:Types>",
       true},
      {"<d:Types/>", true},
      {"<d:Types> \n</d:Types>", true},
      {"<d:Types>NetworkVideoTransmitter</d:Types>", false},
      {R"(<d:Types xmlns:x="urn:other">x:Device</d:Types>)", false},
      {"<d:Types>x:Device</d:Types>", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    const std::string reply = manager.ParseForProbe(Probe(c.body), InfoOf("192.0.2.7", nullptr));
    EXPECT_EQ(reply.find("/ProbeMatches</a:Action>") != std::string::npos, c.answered) << reply;
  }
  EXPECT_EQ(manager.ReplaceWildcard("a_.IpAdDr._b_.IpAdDr._", "::1"), "a[::1]b_.IpAdDr._");
  EXPECT_EQ(manager.ReplaceWildcard("none", true), "none");
}

// Records the waits and answers a chosen draw.
class FakePacing : public WSDiscoveryServer::IPacing {
 public:
  explicit FakePacing(int draw) : draw_(draw) {}
  void Seed(unsigned seed) override {
    std::lock_guard<std::mutex> lock(mutex_);
    seeds_.push_back(seed);
  }
  int Random() override { return draw_; }
  void SleepMilliseconds(unsigned milliseconds) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.push_back(milliseconds);
  }
  std::vector<unsigned> Sleeps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
  }
  std::size_t Sequences() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seeds_.size();
  }
  std::vector<unsigned> Seeds() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seeds_;
  }

 private:
  int draw_;
  std::mutex mutex_;
  std::vector<unsigned> seeds_;
  std::vector<unsigned> sleeps_;
};

// Datagrams that reach a socket within a time limit.
std::vector<std::pair<std::string, uint16_t>> Receive(osa::UdpSocket& socket, std::size_t count) {
  std::vector<std::pair<std::string, uint16_t>> out;
  unsigned char buffer[8192];
  while (out.size() < count) {
    osa::UdpSocket::Info info;
    try {
      const int n = socket.RecvFrom(buffer, sizeof(buffer), info, 10);
      out.emplace_back(std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n)),
                       info.source.port);
    } catch (const std::exception&) {
      break;
    }
  }
  return out;
}

TEST_F(DiscoveryTest, FourTransmissionsSpacedByTheDraw) {
  const struct {
    int draw;
    std::vector<unsigned> waits;
  } kCases[] = {
      {0, {50, 100, 200}},   {200, {250, 500, 500}}, {100, {150, 300, 500}},
      {201, {50, 100, 200}}, {130, {180, 360, 500}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.draw);
    auto pacing = std::make_unique<FakePacing>(c.draw);
    FakePacing* fake = pacing.get();
    WSDiscoveryServer server(env_.get(), std::move(pacing));
    server.Start();
    // The start Hello goes to the group first.
    ASSERT_TRUE(WaitFor([&] { return fake->Sequences() == 1; }));
    osa::UdpSocket peer("127.0.0.1", 0, 0);
    _ipaddr_t target;
    target.SetAddr("127.0.0.1");
    target.SetPort(peer.GetLocalPort());
    const auto before = static_cast<unsigned>(std::time(nullptr));
    server.Send("a reply _.IpAdDr._", target);
    const auto after = static_cast<unsigned>(std::time(nullptr));
    const auto got = Receive(peer, 4);
    ASSERT_EQ(got.size(), 4u);
    for (const auto& [text, port] : got) {
      EXPECT_EQ(text, "a reply 192.0.2.10");
      EXPECT_EQ(port, 3702);
    }
    const std::vector<unsigned> sleeps = fake->Sleeps();
    EXPECT_EQ(std::vector<unsigned>(sleeps.begin() + 3, sleeps.end()), c.waits);
    EXPECT_GE(fake->Seeds()[1], before);
    EXPECT_LE(fake->Seeds()[1], after);
  }
}

TEST_F(DiscoveryTest, RetriedStartSubscribesOnceSoOneChangeSendsOneHello) {
  core::MemoryAppender log;
  core::Logger::AddAppender(&log, false);
  restart_available = false;
  osa::UdpSocket listener("239.255.255.250", 3702, 1);
  listener.AddMembership("239.255.255.250");
  auto pacing = std::make_unique<FakePacing>(0);
  FakePacing* fake = pacing.get();
  WSDiscoveryServer server(env_.get(), std::move(pacing));
  server.Start();
  auto logged = [&](const std::string& text) {
    for (int i = 0; i < log.GetMessageCount(); ++i) {
      if (log.GetMessage(i).find(text) != std::string::npos)
        return true;
    }
    return false;
  };
  ASSERT_TRUE(WaitFor([&] { return logged("Failed to start MulticastServer"); }));
  EXPECT_EQ(fake->Sequences(), 0u);  // no Hello without the restart object
  restart_available = true;
  ASSERT_TRUE(WaitFor([&] { return fake->Sequences() == 1; }));
  EXPECT_EQ(Receive(listener, 4).size(), 4u);

  WSDiscoveryMgr::Get().AddConfigurableScopes({P + "new"});
  EXPECT_EQ(fake->Sequences(), 2u);
  const auto hellos = Receive(listener, 4);
  ASSERT_EQ(hellos.size(), 4u);
  EXPECT_NE(hellos[0].first.find(P + "new"), std::string::npos);

  // Switched off: one Bye.
  WSDiscoveryMgr::Get().SetEnabled(false);
  EXPECT_EQ(fake->Sequences(), 3u);
  EXPECT_NE(Receive(listener, 1)[0].first.find(std::string(kNd) + "/Bye<"), std::string::npos);
  core::Logger::RemoveAppender(&log);
}

TEST_F(DiscoveryTest, RestartRequestsAndTheirFallback) {
  // The reboot script is the recording stand-in.
  char dir[] = "/tmp/restart-stub-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("TAVIK_STUB_DIR", dir, 1);
  const std::string path = std::string(TAVIK_SOURCE_DIR) + "/platform/stubs:" + getenv("PATH");
  setenv("PATH", path.c_str(), 1);
  core::MemoryAppender log;
  core::Logger::AddAppender(&log, false);
  imp::RestartImp& restart = imp::RestartImp::SummonFrom(env_.get());
  imp::JobQueueManager& jobs = imp::JobQueueManager::SummonFrom(env_.get());

  SimulatedProviders::ClearCalls(bus_);
  EXPECT_TRUE(restart.RequestRestart());
  EXPECT_FALSE(jobs.HasPendingJobs(imp::JobQueueManager::PostRequest));
  SimulatedProviders::SetRestartAnswer(bus_, false);
  EXPECT_FALSE(restart.RequestRestart());
  EXPECT_FALSE(jobs.HasPendingJobs(imp::JobQueueManager::PostRequest));
  SimulatedProviders::SetRestartAnswer(bus_, true);
  EXPECT_EQ(SimulatedProviders::CallTexts(bus_),
            (std::vector<std::string>{"RequestRestart []", "RequestRestart []"}));
  const std::string fallback = "Restart Request failed, falling back to reboot script.";
  auto logged = [&] {
    int n = 0;
    for (int i = 0; i < log.GetMessageCount(); ++i)
      n += log.GetMessage(i).find(fallback) != std::string::npos;
    return n;
  };
  EXPECT_EQ(logged(), 0);

  // A D-Bus error: the fallback job, queued and not enabled.
  SimulatedProviders::FailMethod(bus_, "RequestRestart", "org.freedesktop.DBus.Error.Failed");
  EXPECT_TRUE(restart.RequestRestart());
  SimulatedProviders::FailMethod(bus_, "RequestRestart", "");
  EXPECT_EQ(logged(), 1);
  EXPECT_EQ(jobs.JobDescriptions(imp::JobQueueManager::PostRequest),
            std::list<std::string>{"restart.sh -k -s"});
  EXPECT_FALSE(jobs.ExecuteAllEnabledQueues(nullptr));
  EXPECT_FALSE(std::ifstream(std::string(dir) + "/calls").good());
  jobs.EnableQueue(imp::JobQueueManager::PostRequest);
  EXPECT_FALSE(jobs.ExecuteAllEnabledQueues(nullptr));
  std::ifstream calls(std::string(dir) + "/calls");
  std::string line;
  std::getline(calls, line);
  EXPECT_EQ(line, "restart.sh\t-k\t-s");

  // Without a restart service on the bus, and over a provider of its own
  // without environment: true either way, a job only with the environment.
  delete providers_;
  providers_ = nullptr;
  EXPECT_TRUE(restart.RequestRestart());
  EXPECT_EQ(jobs.JobDescriptions(imp::JobQueueManager::PostRequest).size(), 1u);
  imp::RestartImp own(new interfaces::IRestartProvider());
  EXPECT_TRUE(own.RequestRestart());
  EXPECT_EQ(jobs.JobDescriptions(imp::JobQueueManager::PostRequest).size(), 1u);
  providers_ = new SimulatedProviders(kProviders, "", true);
  core::Logger::RemoveAppender(&log);
}

TEST_F(DiscoveryTest, RestartDelegatesHearEachSignalUntilRemoved) {
  imp::RestartImp& restart = imp::RestartImp::SummonFrom(env_.get());
  struct Recorder {
    std::mutex mutex;
    std::vector<int> values;
    void On(int value) {
      std::lock_guard<std::mutex> lock(mutex);
      values.push_back(value);
    }
    std::size_t Count() {
      std::lock_guard<std::mutex> lock(mutex);
      return values.size();
    }
  } recorder;
  restart.AddDelegate(core::CreateDelegate(&recorder, &Recorder::On));
  SimulatedProviders::SendRestart(bus_, 7);
  SimulatedProviders::SendRestart(bus_, -1);
  ASSERT_TRUE(WaitFor([&] { return recorder.Count() == 2; }));
  EXPECT_EQ(recorder.values, (std::vector<int>{7, -1}));
  restart.RemoveDelegate(&recorder);
  SimulatedProviders::SendRestart(bus_, 9);
  // A later signal that is delivered shows the removed one was not.
  struct Last {
    std::atomic<int> value{0};
    void On(int v) { value = v; }
  } last;
  restart.AddDelegate(core::CreateDelegate(&last, &Last::On));
  SimulatedProviders::SendRestart(bus_, 10);
  ASSERT_TRUE(WaitFor([&] { return last.value == 10; }));
  EXPECT_EQ(recorder.Count(), 2u);
  restart.RemoveDelegate(&last);
}

}  // namespace
}  // namespace tavik::vorlan
