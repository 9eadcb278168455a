// The environment, the shared bus connection, the service registry and the
// resource budgets against real peers: a private dbus-daemon, python3-dbus
// callers and the settings server (inside scripts/isolate, so /tmp is
// private).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestBus.h"
#include "json/elements.h"
#include "json/reader.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/interfaces/IAudioProvider.h"
#include "tavik/interfaces/ISecurityProvider.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/ResourceCollectionManager.h"
#include "tavik/vorlan/VantrelServiceRegistryManager.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/MsgBusImp.h"
#include "tavik/vorlan/imp/ProviderImp.h"

namespace tavik::vorlan {
namespace {

using tavik::testing::ChildProcess;
using tavik::testing::WaitUntil;
using AudioImp = imp::ProviderImp<interfaces::IAudioProvider>;
using SecurityImp = imp::ProviderImp<interfaces::ISecurityProvider>;

constexpr const char* kBusDir = "/tmp/vorlan-bus";
constexpr const char* kBusAddress = "unix:path=/tmp/vorlan-bus/bus";

// A dbus-daemon listening at kBusAddress, started on demand, so that a test
// can first find the bus unreachable.
class BusDaemon {
 public:
  BusDaemon() {
    std::filesystem::create_directories(kBusDir);
    const std::string config = std::string(kBusDir) + "/bus.conf";
    std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>)" << kBusAddress
                          << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <deny send_type="signal"/>
    <allow send_destination="org.freedesktop.DBus"/>
  </policy>
  <policy user="root">
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow send_type="signal"/>
    <allow receive_sender="*"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
)";
    daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1"});
    if (daemon_->ReadLine().empty())
      throw std::runtime_error("dbus-daemon gave no address");
  }

 private:
  std::unique_ptr<ChildProcess> daemon_;
};

// The settings server over a data directory that survives restarts.
class SettingsServer {
 public:
  explicit SettingsServer(const std::string& defaults) {
    std::filesystem::create_directories(dir_ + "/defaults");
    std::ofstream(dir_ + "/defaults/vorlan.ini") << defaults;
    std::ofstream(dir_ + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << dir_ << "/data\nStartupScriptsDir = " << dir_
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << dir_ << "/defaults\n";
    Start();
  }
  ~SettingsServer() {
    Stop();
    std::filesystem::remove_all(dir_);
  }
  void Start() {
    std::vector<std::string> argv{TAVIK_SETTINGS_SERVER_PROGRAM, "--foreground",
                                  dir_ + "/server.ini"};
    std::vector<char*> args;
    for (auto& a : argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_TRUE(WaitUntil([] {
      struct stat s;
      return ::stat("/tmp/sockets/tavik-settings-server", &s) == 0;
    }));
  }
  void Stop() {
    if (pid_ <= 0)
      return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    unlink("/tmp/sockets/tavik-settings-server");
  }

 private:
  std::string dir_ = "/tmp/vorlan-settings";
  pid_t pid_ = -1;
};

class LogCapture {
 public:
  LogCapture() {
    core::Logger::SetLevelDefault(core::Logger::kTrace, true);
    core::Logger::AddAppender(&log_, false);
  }
  ~LogCapture() { core::Logger::RemoveAppender(&log_); }
  int Count(const std::string& line) const {
    int n = 0;
    for (int i = 0; i < log_.GetMessageCount(); ++i)
      n += log_.GetMessage(i) == line ? 1 : 0;
    return n;
  }
  std::vector<std::string> Starting(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (int i = 0; i < log_.GetMessageCount(); ++i) {
      if (log_.GetMessage(i).rfind(prefix, 0) == 0)
        lines.push_back(log_.GetMessage(i));
    }
    return lines;
  }

 private:
  core::MemoryAppender log_;
};

// Calls a method of the registry over the bus with python3-dbus; the reply's
// string, or "error: <text>".
std::string CallRegistry(const std::string& member, const std::string& argument = "") {
  std::vector<std::string> args{"call",
                                kBusAddress,
                                "com.vantrel.vantrelServices",
                                "/com/vantrel/vantrelServices",
                                "com.vantrel.vantrelServices",
                                member,
                                argument.empty() ? "" : "s",
                                argument.empty() ? "[]" : "[\"" + argument + "\"]"};
  std::istringstream in(tavik::testing::RunPeer(args));
  json::Object reply;
  json::Reader::Read(reply, in);
  if (reply.Find("error") != reply.End())
    return "error: " + json::String(reply["message"]).Value();
  return json::String(json::Array(reply["values"])[0]).Value();
}

TEST(VorlanPeerTest, ProvidersShareOneBusConnectionThatIsDisposedLast) {
  setenv("DBUS_SYSTEM_BUS_ADDRESS", kBusAddress, 1);
  LogCapture log;
  auto env = std::make_unique<VorlanEnv>(core::IniFile(), nullptr);
  env->ReplaceServiceRegistry(ServiceRegistry::getInst());
  const std::string bus_name = TypeInfo::Of<imp::MsgBusImp>().ToString();
  // No daemon yet: the bus imp and every provider fail, and are retried.
  EXPECT_EQ(imp::MsgBusImp::TryGetMsgBus(env.get()), nullptr);
  EXPECT_EQ(env->TrySummonImpAs<AudioImp>(), nullptr);
  try {
    imp::MsgBusImp::GetMsgBus(env.get());
    ADD_FAILURE() << "no exception";
  } catch (const osa::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "No imp with type " + bus_name + " was found");
  }
  EXPECT_EQ(log.Count("Attempting to spawn imp " + bus_name), 3);
  EXPECT_EQ(log.Count("Successfully spawned imp " + bus_name), 0);
  EXPECT_EQ(log.Starting("Failed to spawn imp " + bus_name + ": dbus_bus_get_private failed").size(),
            3u);
  EXPECT_EQ(log.Starting("Failed to spawn imp " + TypeInfo::Of<AudioImp>().ToString() +
                         ": No imp with type " + bus_name + " was found")
                .size(),
            1u);

  BusDaemon daemon;
  AudioImp& audio = env->SummonImpAs<AudioImp>();
  SecurityImp& security = env->SummonImpAs<SecurityImp>();
  EXPECT_NE(audio.GetProvider(), nullptr);
  EXPECT_NE(security.GetProvider(), nullptr);
  msgbus::IMsgBus* bus = imp::MsgBusImp::TryGetMsgBus(env.get());
  ASSERT_NE(bus, nullptr);
  EXPECT_EQ(&imp::MsgBusImp::GetMsgBus(env.get()), bus);
  EXPECT_EQ(log.Count("Successfully spawned imp " + bus_name), 1);
  // A call through the proxy reaches the bus (nobody serves it here).
  EXPECT_THROW(security.GetProvider()->AllowHttpDigest(), std::exception);

  LogCapture disposal;
  env.reset();
  const std::vector<std::string> disposed = disposal.Starting("Disposing of imp ");
  ASSERT_EQ(disposed.size(), 3u);
  EXPECT_EQ(disposed.back(), "Disposing of imp " + bus_name);
}

TEST(VorlanPeerTest, RegistryIsServedOnTheBusWithStateChanges) {
  setenv("DBUS_SYSTEM_BUS_ADDRESS", kBusAddress, 1);
  BusDaemon daemon;
  SettingsServer server("[Analytics/Vantrel]\nEnabled = false\n");
  settings::TavikSettingsClient client(settings::TavikSettingsClient::kMultiThreaded);
  auto env = std::make_unique<VorlanEnv>(&client);
  env->AddImp(TypeInfo::Of<VantrelServiceRegistryManager>(),
              new VantrelServiceRegistryManager(env.get()));
  VantrelServiceRegistryManager& registry = VantrelServiceRegistryManager::SummonFrom(env.get());
  EXPECT_EQ(CallRegistry("GetAllServices"), "{ \"deviceTypes\" : [] }");

  registry.Init(
      R"(<s><service name="VideoAnalytics" serviceId="va1" url="/va1" ns="urn:va1" deviceType="Video"/>)"
      R"(<service name="VideoAnalytics" serviceId="va2" url="/va2" ns="urn:va2" deviceType="Video"/>)"
      R"(<service name="Io" serviceId="io" url="/io" ns="urn:io" deviceType="Io"/></s>)");
  EXPECT_EQ(CallRegistry("GetServicesByDeviceType", "Io"),
            R"({ "services" : [ { "serviceId" : "io", "ns" : "urn:io", "url" : "/io", )"
            R"("eventUrl" : "", "scpdUrl" : "", "enabled" : true } ] })");
  EXPECT_EQ(CallRegistry("GetServicesByDeviceType", "Camera"),
            "error: Device type 'Camera' not found");
  EXPECT_EQ(CallRegistry("GetAllServices"), registry.SerializeServices());

  auto watcher = tavik::testing::StartPeerServer(kBusAddress, "test.watcher", 3, "{}");
  core::IniFile change;
  change.SetValue("Analytics/Vantrel", "Enabled", "true");
  client.MergeSettings(change);
  int state_changes = 0;
  bool sentinel_sent = false;
  for (std::string line = watcher->ReadLine(std::chrono::seconds(20)); !line.empty();
       line = watcher->ReadLine(std::chrono::seconds(20))) {
    if (line.find("\"StateChange\"") != std::string::npos)
      ++state_changes;
    if (line.find("\"Sentinel\"") != std::string::npos)
      break;
    if (state_changes == 2 && !sentinel_sent) {
      // Whatever the registry sends after the two changes arrives before this.
      tavik::testing::RunPeer({"emit", kBusAddress, "/test", "test.watcher", "Sentinel", "", "[]"});
      sentinel_sent = true;
    }
  }
  EXPECT_EQ(state_changes, 2);
  EXPECT_TRUE(WaitUntil([&] {
    return registry.TryGetServiceByNamespace("urn:va1")->IsEnabled() &&
           registry.TryGetServiceByNamespace("urn:va2")->IsEnabled();
  }));
  env.reset();
}

TEST(VorlanPeerTest, ApiCountersAreTakenOverAfterARestart) {
  SettingsServer server("[Applications/vorlan/stats]\nDevice:GetUsers = 41\n");
  {
    settings::TavikSettingsClient client(settings::TavikSettingsClient::kMultiThreaded);
    VorlanEnv env(&client);
    env.LogApi("Device:GetUsers");
    env.LogApi("Media:GetProfiles");
  }  // destruction writes the counters
  server.Stop();
  server.Start();
  settings::TavikSettingsClient client(settings::TavikSettingsClient::kMultiThreaded);
  EXPECT_EQ(client.GetValue("[Applications/vorlan/stats]Device:GetUsers"), "42");
  {
    VorlanEnv env(&client);
    env.LogApi("Media:GetProfiles");
    env.WriteApiLogToTavikSettings();
  }
  EXPECT_EQ(client.GetValue("[Applications/vorlan/stats]Media:GetProfiles"), "2");
  EXPECT_EQ(client.GetValue("[Applications/vorlan/stats]Device:GetUsers"), "42");
}

TEST(VorlanPeerTest, ResourceBudgetsAreReadAndReservedThroughTheSettingsServer) {
  SettingsServer server(
      "[Resources/CPU]\nTotalAvailable = 100\n"
      "[Resources/CPU/Consumers/Other]\nCurrentlyUsed = 60\n"
      "[Resources/DSP]\nTotalAvailable = 100\n"
      "[Resources/Ipipe]\nTotalAvailable = 100\n");
  settings::TavikSettingsClient client(settings::TavikSettingsClient::kMultiThreaded);
  ResourceCollectionManager manager(&client);
  ResourceCollection usage;
  usage.bw = 7;
  manager.GetSystemUsage("Video", usage);
  EXPECT_FLOAT_EQ(usage.cpu, 60);
  EXPECT_FLOAT_EQ(usage.dsp, 0);
  EXPECT_FLOAT_EQ(usage.ipipe, 0);
  EXPECT_FLOAT_EQ(usage.bw, 7);
  ResourceCollection available;
  manager.GetAvailableResources("Video", available);
  EXPECT_FLOAT_EQ(available.cpu, 40);
  EXPECT_FLOAT_EQ(available.dsp, 100);

  ResourceCollection wanted;
  wanted.dsp = 12.5f;
  wanted.cpu = 30;
  EXPECT_TRUE(manager.ReserveResources("Video", wanted));
  EXPECT_EQ(client.GetValue("[Resources/CPU/Consumers/Video]CurrentlyUsed"), "30");
  EXPECT_EQ(client.GetValue("[Resources/DSP/Consumers/Video]CurrentlyUsed"), "13");
  manager.GetAvailableResources("Audio", available);
  EXPECT_FLOAT_EQ(available.cpu, 10);

  wanted.cpu = 50;
  EXPECT_FALSE(manager.ReserveResources("Video", wanted));
  EXPECT_TRUE(manager.ClearUsage("Video"));
  manager.GetAvailableResources("Audio", available);
  EXPECT_FLOAT_EQ(available.cpu, 40);
  EXPECT_FLOAT_EQ(available.dsp, 100);
  EXPECT_THROW(ResourceCollectionManager(nullptr), osa::Exception);
}

}  // namespace
}  // namespace tavik::vorlan
