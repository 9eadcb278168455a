// The environment, the alarm banks and the description handlers inside
// scripts/isolate, with the real settings server host, a private bus daemon
// and the simulated bus providers.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "CastrelTestSupport.h"
#include "SimulatedProviders.h"
#include "TestBus.h"
#include "castrel/events/CastrelEventsEnv.h"
#include "castrel/events/DdfHandlers.h"
#include "castrel/events/GenaServer.h"
#include "castrel/events/TimeManager.h"
#include "tavik/inet/HttpParser.h"
#include "castrel/events/UpnpRootDevice.h"
#include "tavik/castrel_events/AlarmBankCollection.h"
#include "tavik/core/IniFile.h"
#include "tavik/interfaces/IAlarmV3Provider.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/interfaces/IRelayV3Provider.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/core/Delegate.h"
#include "tavik/interfaces/IVantrelServicesProvider.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"
#include "tavik/settings/TavikSettingsClient.h"

extern char** environ;

namespace castrel::events {
namespace {

namespace fs = std::filesystem;
using castrel::testing::LogRecorder;
using tavik::castrel_events::AlarmBankCollection;
using tavik::settings::TavikSettingsClient;
using tavik::testing::SimulatedProviders;
using tavik::testing::WaitUntil;

const std::string kWork = "/tmp/castrel-env";

constexpr const char* kProviders = R"({
  "alarmBanks": [{"name": "B", "dynamic": false, "count": 4},
                 {"name": "A", "dynamic": true, "count": 2},
                 {"name": "C", "dynamic": false, "count": 1}],
  "relayBanks": [{"name": "R", "dynamic": false, "count": 1}],
  "services": {"urn:schemas-vantrel-com:device:Vantrel:1": {"services": []},
               "urn:schemas-vantrel-com:device:Camera:1": {"services": [
                 {"enabled": true, "serviceId": "urn:vantrel-com:serviceId:MotionDetection-1",
                  "url": "/control/MotionDetection-1", "eventUrl": "/event/MotionDetection-1",
                  "scpdUrl": "/scpd/MotionDetection.xml",
                  "ns": "urn:schemas-vantrel-com:service:MotionDetection:1"}]},
               "urn:schemas-vantrel-com:device:AlarmArray:1": {"services": [
                 {"enabled": true,
                  "serviceId": "urn:vantrel-com:serviceId:AlarmArrayConfiguration-1",
                  "url": "/control/AlarmArrayConfiguration-1",
                  "eventUrl": "/event/AlarmArrayConfiguration-1",
                  "scpdUrl": "/scpd/AlarmArrayConfiguration.xml",
                  "ns": "urn:schemas-vantrel-com:service:AlarmArrayConfiguration:1"}]},
               "urn:schemas-vantrel-com:device:RelayArray:1": {"services": []}},
  "address": "192.0.2.10"
})";

constexpr const char* kDefaults = R"([Device]
FriendlyName = Lobby
[Device/ReadOnly]
ModelName = VC-100
ModelNumber = 100
SerialNumber = S123
ProductSerial = P9
MacAddress = 00:11:22:33:44:55
Upc = 0123
[Device/ReadOnly/Udn]
Vantrel = uuid:vantrel-udn
Camera = uuid:camera-udn
AlarmArray = uuid:alarm-base
RelayArray = uuid:relay-base
[Hardware/Camera/ChannelID]
ChannelID = 2
)";

constexpr const char* kDescription = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
 <device>
  <deviceType>urn:schemas-upnp-org:device:Basic:1</deviceType>
  <friendlyName>%%friendlyName%% (%%channelId%%)</friendlyName>
  <UDN>uuid:basic</UDN>
  <deviceList>
   <device>
    <deviceType>urn:schemas-vantrel-com:device:Vantrel:1</deviceType>
    <friendlyName>%%friendlyName%%</friendlyName>
    <deviceList>
     <device>
      <deviceType>urn:schemas-vantrel-com:device:Camera:1</deviceType>
      <friendlyName>%%friendlyName%% %%friendlyName%% %%serialNumber%%</friendlyName>
     </device>
     <device>
      <deviceType>urn:schemas-vantrel-com:device:AlarmArray:1</deviceType>
      <friendlyName>Alarms of %%friendlyName%%</friendlyName>
     </device>
     <device>
      <deviceType>urn:schemas-vantrel-com:device:RelayArray:1</deviceType>
      <friendlyName>Relays</friendlyName>
     </device>
    </deviceList>
   </device>
  </deviceList>
 </device>
</root>
)";

// A system log that counts what it is told.
class CountingLog : public ISystemLog {
 public:
  void LogVideoLoss(bool) override {}
  void LogAlarm(bool state) override { alarms.push_back(state); }
  void LogMotionAlarm(bool) override {}
  void LogAnalyticAlarm(bool) override {}
  std::vector<bool> alarms;
};

class CastrelEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_STREQ(getenv("TAVIK_ISOLATED"), "1") << "run through scripts/isolate";
    signal(SIGPIPE, SIG_IGN);
    fs::remove_all(kWork);
    fs::create_directories(kWork + "/defaults");
    std::ofstream(kWork + "/defaults/device.ini") << kDefaults;
    std::ofstream(kWork + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << kWork << "/data\nStartupScriptsDir = " << kWork
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << kWork << "/defaults\n";
    tavik::testing::SharedBusDaemon();
    StartSettings();
    providers_ = std::make_unique<SimulatedProviders>(kProviders, "", true);
    settings_ = std::make_unique<TavikSettingsClient>(TavikSettingsClient::kMultiThreaded);
    ASSERT_EQ(pipe2(pipe_, O_CLOEXEC | O_NONBLOCK), 0);
  }
  void TearDown() override {
    settings_.reset();
    providers_.reset();
    if (settings_pid_ > 0) {
      kill(settings_pid_, SIGTERM);
      waitpid(settings_pid_, nullptr, 0);
    }
    for (int fd : pipe_)
      if (fd >= 0)
        close(fd);
  }

  void StartSettings() {
    std::vector<std::string> argv{TAVIK_SETTINGS_SERVER_PROGRAM, "--foreground",
                                  kWork + "/server.ini"};
    std::vector<char*> args;
    for (auto& a : argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (kWork + "/settings.out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ASSERT_EQ(posix_spawn(&settings_pid_, args[0], &actions, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_TRUE(WaitUntil([] { return fs::exists("/tmp/sockets/tavik-settings-server"); }));
  }

  // Merges the text and waits until the server has it.
  void Merge(const std::string& text) {
    tavik::core::IniFile ini;
    ini.LoadFromString(text);
    TavikSettingsClient client(TavikSettingsClient::kSingleThreaded);
    client.MergeSettings(ini);
    tavik::core::IniFile back;
    client.GetSettings("Device", back);
  }

  // The command bytes that arrive: waits (up to a generous limit) for `count`
  // of them, then a short while for any that should not come.
  std::string ReadCommands(std::size_t count) {
    std::string out;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    auto deadline = give_up;
    for (;;) {
      if (out.size() >= count && deadline == give_up) {
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        return out;
      pollfd p{pipe_[0], POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
        continue;
      char buffer[64];
      const ssize_t n = read(pipe_[0], buffer, sizeof buffer);
      if (n > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    }
  }

  std::unique_ptr<SimulatedProviders> providers_;
  std::unique_ptr<TavikSettingsClient> settings_;
  pid_t settings_pid_ = -1;
  int pipe_[2] = {-1, -1};
};

TEST_F(CastrelEnvTest, CommandsReachThePipeOneByteEach) {
  CastrelEventsEnv env(settings_.get(), pipe_[1]);
  EXPECT_EQ(env.GetDeviceBasicInfo()->GetModelName(), "VC-100");
  EXPECT_EQ(env.GetDeviceBasicInfo()->GetCameraUdn(), "uuid:camera-udn");
  EXPECT_EQ(env.GetDeviceBasicInfo()->GetVantrelUdn(), "uuid:vantrel-udn");
  EXPECT_EQ(env.GetDeviceBasicInfo()->GetFriendlyName(), "Lobby");
  settings_->Subscribe(&env, tavik::settings::GroupNameCollection{
                                 "Device", "Video/MotionDetection", "videoStreams"});
  // The subscription is sent without an answer; a read on the same connection
  // returns only once the server has taken it, before the first merge.
  tavik::core::IniFile subscribed;
  settings_->GetSettings("Device", subscribed);
  const struct {
    const char* merge;
    const char* expected;
  } kCases[] = {
      {"[Device]\nFriendlyName = A\n", "r"},
      {"[Device]\nFriendlyName = B\n[Video/MotionDetection]\nEnabled = 1\n", "p"},
      {"[videoStreams]\nx = 1\n", "r"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.merge);
    Merge(c.merge);
    EXPECT_EQ(ReadCommands(std::strlen(c.expected)), c.expected);
  }
  env.OnChange({}, tavik::core::IniFile());
  EXPECT_EQ(ReadCommands(1), "r");
  env.Readvertise();
  EXPECT_EQ(ReadCommands(1), "s");
  tavik::msgbus::MsgBus bus;
  SimulatedProviders::SendRestart(&bus, 1);
  EXPECT_EQ(ReadCommands(1), "n");
  settings_->UnSubscribe(&env);
}

TEST_F(CastrelEnvTest, AWriteWithoutReaderIsLoggedAndTheNextGoesOut) {
  const std::string fifo = kWork + "/commands";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  LogRecorder log;
  {
    CastrelEventsEnv env(settings_.get(), writer);
    close(reader);
    env.Readvertise();
    EXPECT_TRUE(log.Contains("unable to write to command pipe: retval = -1, err = Broken pipe"));
    reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    env.Readvertise();
    char byte = 0;
    EXPECT_EQ(read(reader, &byte, 1), 1);
    EXPECT_EQ(byte, 's');
  }
  close(reader);
  close(writer);
}

TEST_F(CastrelEnvTest, AddressSignalsAndDeviceUrls) {
  LogRecorder log;
  CastrelEventsEnv env(settings_.get(), pipe_[1]);
  tavik::msgbus::MsgBus bus;
  // The address queries on a connection of the test's, closed before the bus
  // daemon goes (a connection left open would end the process then).
  std::unique_ptr<tavik::interfaces::INetworkingV2Provider> networking(
      tavik::interfaces::INetworkingV2Provider::CreateClient(&bus));
  tavik::osa::NetworkUtils::SetProvider(networking.get());
  struct Reset {
    ~Reset() { tavik::osa::NetworkUtils::SetProvider(nullptr); }
  } reset;
  SimulatedProviders::SetAddress(&bus, "192.0.2.11", true);
  SimulatedProviders::SetAddress(&bus, "192.0.2.12", true);
  // The signals reach the environment's own connection: give them the time
  // to arrive, then both count once.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(env.IpAddressChanged());
  EXPECT_FALSE(env.IpAddressChanged());

  EXPECT_EQ(CastrelEventsEnv::GetDeviceUrl(), "http://192.0.2.12:80/Device.xml");
  EXPECT_EQ(CastrelEventsEnv::GetDeviceUrl("http://0.0.0.0/Device.xml"),
            "http://192.0.2.12:80/Device.xml");
  EXPECT_EQ(CastrelEventsEnv::GetDeviceUrl("https://0.0.0.0:8080/x/Device.xml"),
            "https://192.0.2.12:8080/x/Device.xml");
  EXPECT_EQ(CastrelEventsEnv::GetDeviceUrl("no url"), "no url");
  EXPECT_TRUE(log.Contains("GetDeviceUrl: Unknown error."));
  // An address reported empty reaches nobody: the URL comes back as given.
  SimulatedProviders::SetAddress(&bus, "", false);
  EXPECT_EQ(CastrelEventsEnv::GetDeviceUrl("http://0.0.0.0/Device.xml"),
            "http://0.0.0.0/Device.xml");
  // Without the networking service.
  SimulatedProviders::SetAddress(&bus, "192.0.2.12", false);
  SimulatedProviders::FailMethod(&bus, "Get", "org.freedesktop.DBus.Error.Failed");
  EXPECT_EQ(CastrelEventsEnv::GetDeviceUrl(), "http://0.0.0.0:80/Device.xml");
  EXPECT_TRUE(log.Contains("Failed to determine our IP address"));
  // The networking service gone altogether.
  providers_.reset();
  EXPECT_EQ(CastrelEventsEnv::GetDeviceUrl("http://0.0.0.0:8080/Device.xml"),
            "http://0.0.0.0:8080/Device.xml");
}

TEST_F(CastrelEnvTest, TheNtpServerGoesToTheNetworkingService) {
  LogRecorder log;
  CastrelEventsEnv env(settings_.get(), pipe_[1]);
  TimeManager manager(&env);
  tavik::msgbus::MsgBus bus;
  SimulatedProviders::ClearCalls(&bus);
  EXPECT_TRUE(manager.HandleSYS_CFG("SYS_CFG_NtpAddr", "192.0.2.1"));
  manager.HandleSYS_CFG_NtpAddr("");
  EXPECT_FALSE(log.Contains("Failed to change NTP IP address"));
  SimulatedProviders::SetAnswer(&bus, R"({"success":false})");
  manager.HandleSYS_CFG_NtpAddr("192.0.2.1");
  EXPECT_TRUE(log.Contains("Failed to change NTP IP address"));
  std::vector<std::string> sets;
  for (const auto& text : SimulatedProviders::CallTexts(&bus))
    if (text.rfind("Set ", 0) == 0)
      sets.push_back(text);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0], "Set " + nlohmann::json::array({TimeManager::NtpRequest("192.0.2.1")}).dump());
}

TEST_F(CastrelEnvTest, NoSettingsClientIsRefusedWithTheHostsText) {
  try {
    CastrelEventsEnv env(nullptr, pipe_[1]);
    ADD_FAILURE() << "no exception";
  } catch (const std::string& text) {
    EXPECT_EQ(text, "Can't construct DeviceBasicInfo from NULL client.");
  }
}

TEST_F(CastrelEnvTest, AlarmBanksFollowTheProviderAndTheSettings) {
  Merge("[Castrel/Compatibility/AlarmArrayConfiguration/Alarm#7]\nEnabled = false\n"
        "[Castrel/Compatibility/AlarmArrayConfiguration/Alarm#x]\nEnabled = false\n"
        "[Castrel/Compatibility/AlarmArrayConfiguration/Alarm#2]\nEnabled = false\n");
  LogRecorder log;
  CastrelEventsEnv env(settings_.get(), pipe_[1]);
  CountingLog system_log;
  env.SetSystemLog(&system_log);
  AlarmBankCollection* banks = env.GetAlarmBankCollection();
  std::vector<std::string> names;
  for (const auto& bank : banks->GetBankCollection().GetBankMap())
    names.push_back(bank.name);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(banks->GetAlarmUtil("B")->GetGroupPrefix(),
            "Castrel/Compatibility/AlarmArrayConfiguration/Alarm#");
  EXPECT_EQ(banks->GetAlarmUtil("C")->GetGroupPrefix(),
            "Castrel/Compatibility/AlarmArrayConfiguration/Bank#C/Alarm#");
  EXPECT_EQ(banks->GetAlarmUtil("A")->GetAlarmCount(), 2);
  EXPECT_EQ(banks->GetUdnForBank(banks->GetBankCollection().GetBankMap()[0]), "uuid:alarm-base");
  EXPECT_THROW(banks->GetAlarmUtil("Z"), tavik::osa::Exception);
  EXPECT_TRUE(log.Contains("Invalid alarmIdx: 7"));
  EXPECT_TRUE(log.Contains("Couldn't parse alarm index 'x'"));
  tavik::castrel_events::AlarmUtil* b = banks->GetAlarmUtil("B");
  EXPECT_EQ(b->GetEnabledArray(), (std::deque<bool>{true, true, false, true}));
  EXPECT_EQ(b->GetEnabledArrayEncoded(), "CwA=");
  EXPECT_THROW(b->IsAlarmEnabled(4), std::out_of_range);

  // An input toggled on the provider reaches the helper, its event and the log.
  struct Listener {
    void On(int index, bool state) {
      seen.push_back({index, state});
    }
    std::vector<std::pair<int, bool>> seen;
  } listener;
  b->OnAlarmStateChange().AddDelegate(tavik::core::CreateDelegate(&listener, &Listener::On));
  tavik::msgbus::MsgBus bus;
  SimulatedProviders::SetAlarm(&bus, "B", 1, true);
  SimulatedProviders::SetAlarm(&bus, "C", 0, true);
  ASSERT_TRUE(WaitUntil([&] { return system_log.alarms.size() == 2; }));
  EXPECT_EQ(listener.seen, (std::vector<std::pair<int, bool>>{{1, true}}));
  std::string cleared, states;
  b->GetAlarmStatesEncoded(cleared, states);
  EXPECT_EQ(cleared, "AAA=");
  EXPECT_EQ(states, "AgA=");
  b->OnAlarmStateChange().RemoveDelegate(&listener);

  // Enabled flag and severity come back once the notification arrived.
  EXPECT_EQ(b->GetSeverity(1), 1);
  b->SetEnabledAndSeverity(1, false, 3);
  EXPECT_TRUE(WaitUntil([&] { return !b->IsAlarmEnabled(1); }));
  EXPECT_EQ(b->GetSeverity(1), 3);
  EXPECT_THROW(b->SetEnabledAndSeverity(4, true, 1), tavik::osa::Exception);
  EXPECT_THROW(b->GetSeverity(4), tavik::osa::Exception);
  env.SetSystemLog(nullptr);
}

TEST_F(CastrelEnvTest, SubscribersThatNeverAnswerHoldNoBusSignalBack) {
  CastrelEventsEnv env(settings_.get(), pipe_[1]);
  SubscriptionManager manager(&env);
  // A listener whose backlog is full and that never accepts: every connect
  // to it waits out its time-out.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  listen(listener, 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  const std::string port = std::to_string(ntohs(address.sin_port));
  for (std::size_t i = 0; i < SubscriptionManager::kMaxSubscriptions; ++i) {
    tavik::inet::HttpRequest request;
    std::istringstream in("SUBSCRIBE /event/AlarmArrayConfiguration-1 HTTP/1.1\r\nNT: upnp:event"
                          "\r\nCALLBACK: <http://127.0.0.1:" + port + "/>\r\n\r\n");
    tavik::inet::HttpParser().Parse(in, request);
    tavik::inet::HttpResponse response;
    const std::string client =
        "10.0.0." + std::to_string(i / SubscriptionManager::kMaxSubscriptionsPerClient);
    ASSERT_FALSE(manager.HandleRequest(client, request, response).IsEmpty());
  }
  tavik::msgbus::MsgBus bus;
  SimulatedProviders::SetAlarm(&bus, "B", 1, true);
  // Delivered from the bus thread, 256 NOTIFYs of a second each would hold
  // the restart signal for minutes.
  SimulatedProviders::SendRestart(&bus, 1);
  EXPECT_EQ(ReadCommands(1), "n");
  for (int fd : fillers)
    close(fd);
  close(listener);
}

class Commander : public ICastrelEventsCommander {
 public:
  void Readvertise() override { ++count; }
  std::atomic<int> count{0};
};

TEST_F(CastrelEnvTest, HandlersFillTheDescriptionAndFollowChanges) {
  tavik::msgbus::MsgBus bus;
  bus.StartServer();
  std::unique_ptr<tavik::interfaces::IVantrelServicesProvider> services(
      tavik::interfaces::IVantrelServicesProvider::CreateClient(&bus));
  std::unique_ptr<tavik::interfaces::IAlarmV3Provider> alarm(
      tavik::interfaces::IAlarmV3Provider::CreateClient(&bus));
  std::unique_ptr<tavik::interfaces::IRelayV3Provider> relay(
      tavik::interfaces::IRelayV3Provider::CreateClient(&bus));
  UpnpRootDevice root(services.get());
  root.GenerateFromXml("http://0.0.0.0/Device.xml", kDescription);
  Commander commander;
  DdfAlarmRelayDeviceHandler banks(&commander, &root, settings_.get(), relay.get(), alarm.get());
  DdfBasicInformationHandler basic(&commander, &root, settings_.get());
  DdfCameraServiceHandler camera(&commander, services.get(), &root);
  EXPECT_EQ(commander.count, 0);

  auto names = [&] {
    tavik::osa::MutexAutoLock lock(&root.GetLock());
    std::list<const UpnpDevice*> list;
    root.GetDeviceList(list);
    std::vector<std::string> out;
    for (const UpnpDevice* d : list)
      out.push_back(d->friendlyName + "|" + d->UDN);
    return out;
  };
  const std::string derived =
      tavik::castrel_events::IoBankCollection::GenerateUdnForBank("uuid:alarm-base", {"A", 0, true});
  EXPECT_EQ(names(), (std::vector<std::string>{
                         // No "Basic" key: the basic device's UDN reads empty.
                         "Lobby (2)|",
                         "Lobby|uuid:vantrel-udn",
                         "Lobby Lobby S123|uuid:camera-udn",
                         "Alarms of Lobby|uuid:alarm-base",
                         "Alarms of Lobby|uuid:alarm-base",
                         "Alarms of Lobby - Device (A)|" + derived,
                         "Relays|uuid:relay-base",
                     }));
  {
    tavik::osa::MutexAutoLock lock(&root.GetLock());
    const UpnpDevice& basic_device = root.GetRootDevice();
    EXPECT_EQ(basic_device.modelName, "VC-100");
    EXPECT_EQ(basic_device.MAC, "00:11:22:33:44:55");
    EXPECT_EQ(basic_device.UPC, "0123");
    std::vector<std::string> urls;
    std::list<const UpnpDevice*> list;
    root.GetDeviceList(list);
    for (const UpnpDevice* d : list)
      for (const UpnpService& s : d->services)
        urls.push_back(s.serviceId + " " + s.controlURL + " " + s.eventSubURL);
    EXPECT_EQ(urls,
              (std::vector<std::string>{
                  "urn:vantrel-com:serviceId:MotionDetection-1 /control/MotionDetection-1 "
                  "/event/MotionDetection-1",
                  "urn:vantrel-com:serviceId:AlarmArrayConfiguration-1 "
                  "/control/AlarmArrayConfiguration-1 /event/AlarmArrayConfiguration-1",
                  "urn:vantrel-com:serviceId:AlarmArrayConfiguration-2 "
                  "/control/AlarmArrayConfiguration-2 /event/AlarmArrayConfiguration-2",
                  "urn:vantrel-com:serviceId:AlarmArrayConfiguration-3 "
                  "/control/AlarmArrayConfiguration-3 /event/AlarmArrayConfiguration-3",
              }));
  }

  // A friendly name change rewrites every name and asks once.
  Merge("[Device]\nFriendlyName = Hall\n");
  ASSERT_TRUE(WaitUntil([&] { return commander.count == 1; }));
  EXPECT_EQ(names()[0], "Hall (2)|");
  // Expanded before the names were filled in, the bank keeps its placeholder.
  EXPECT_EQ(names()[5], "Alarms of Hall - Device (A)|" + derived);
  EXPECT_EQ(names()[2], "Hall Hall S123|uuid:camera-udn");

  // A new services text changes the camera's services once.
  const std::string text =
      R"({"services":[{"enabled":true,"serviceId":"urn:vantrel-com:serviceId:VideoAnalytics-2",)"
      R"("url":"/control/VideoAnalytics-2","eventUrl":"/event/VideoAnalytics-2",)"
      R"("scpdUrl":"/scpd/VideoAnalytics.xml","ns":"urn:schemas-vantrel-com:service:VideoAnalytics:1"}]})";
  SimulatedProviders::SetServices(&bus, "urn:schemas-vantrel-com:device:Camera:1", text);
  ASSERT_TRUE(WaitUntil([&] { return commander.count == 2; }));
  SimulatedProviders::SetServices(&bus, "urn:schemas-vantrel-com:device:Camera:1", text);
  SimulatedProviders::Calls(&bus);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(commander.count, 2);
  EXPECT_EQ(root.GetService("VideoAnalytics")->eventSubURL, "/event/VideoAnalytics-2");
  EXPECT_EQ(root.GetService("MotionDetection"), nullptr);
}

TEST_F(CastrelEnvTest, BanksExpandInPlaceOrDisappear) {
  // Banks A (dynamic) and B (fixed); no relay banks.
  providers_.reset();
  providers_ = std::make_unique<SimulatedProviders>(
      R"({"alarmBanks": [{"name": "A", "dynamic": true}, {"name": "B", "dynamic": false}]})");
  UpnpRootDevice root(nullptr);
  root.GenerateFromXml("http://0.0.0.0/Device.xml", kDescription);
  {
    tavik::osa::MutexAutoLock lock(&root.GetLock());
    UpnpService service;
    service.serviceId = "urn:vantrel-com:serviceId:AlarmArrayConfiguration-1";
    service.controlURL = "1234";  // digits only: kept whole
    service.eventSubURL = "/event/X";
    root.GetDevice("device:AlarmArray")->services.push_back(service);
  }
  tavik::msgbus::MsgBus bus;
  std::unique_ptr<tavik::interfaces::IAlarmV3Provider> alarm(
      tavik::interfaces::IAlarmV3Provider::CreateClient(&bus));
  std::unique_ptr<tavik::interfaces::IRelayV3Provider> relay(
      tavik::interfaces::IRelayV3Provider::CreateClient(&bus));
  Commander commander;
  LogRecorder log;
  DdfAlarmRelayDeviceHandler handler(&commander, &root, settings_.get(), relay.get(), alarm.get());
  EXPECT_TRUE(log.Contains("Found 2 alarm banks"));
  EXPECT_TRUE(log.Contains("Found 0 relay banks"));
  EXPECT_EQ(commander.count, 0);
  tavik::osa::MutexAutoLock lock(&root.GetLock());
  std::list<const UpnpDevice*> list;
  root.GetDeviceList(list);
  std::vector<std::string> out;
  for (const UpnpDevice* d : list) {
    std::string line = d->friendlyName + "|" + d->friendlyNameTemplate + "|" + d->UDN;
    for (const UpnpService& s : d->services)
      line += "|" + s.serviceId + "," + s.controlURL + "," + s.eventSubURL;
    out.push_back(line);
  }
  const std::string derived = tavik::castrel_events::IoBankCollection::GenerateUdnForBank(
      "uuid:alarm-base", {"A", 0, true});
  EXPECT_EQ(out, (std::vector<std::string>{
                     "%%friendlyName%% (%%channelId%%)|%%friendlyName%% (%%channelId%%)|uuid:basic",
                     "%%friendlyName%%|%%friendlyName%%|",
                     "%%friendlyName%% %%friendlyName%% %%serialNumber%%|"
                     "%%friendlyName%% %%friendlyName%% %%serialNumber%%|",
                     "Alarms of %%friendlyName%%|Alarms of %%friendlyName%%|uuid:alarm-base|"
                     "urn:vantrel-com:serviceId:AlarmArrayConfiguration-1,12341,/event/X1",
                     "Alarms of %%friendlyName%% - Device (A)|"
                     "Alarms of %%friendlyName%% - Device (A)|" + derived +
                         "|urn:vantrel-com:serviceId:AlarmArrayConfiguration-2,12342,/event/X2",
                 }));
}

}  // namespace
}  // namespace castrel::events
