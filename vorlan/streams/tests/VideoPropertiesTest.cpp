// The picture adjustment and camera information handlers: conversions and
// records in-process, then the handler against the settings server and a
// private dbus-daemon with a python3-dbus watcher (inside scripts/isolate).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TestBus.h"
#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/ICameraInformationHandler.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VideoPropertiesHandlerImp.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace tavik::vorlan {
namespace {

using Handler = imp::BasicVideoPropertiesHandler;
using Props = VideoPropertiesHandlerImp::VideoProperties;
using tavik::testing::ChildProcess;
using tavik::testing::WaitUntil;

TEST(VideoPropertiesTest, OffsetsAndPercentages) {
  const int kRead[][2] = {{-128, 0}, {-127, 0}, {-1, 50}, {0, 50},  {1, 51},
                          {2, 51},   {63, 75},  {64, 75}, {126, 100}, {127, 100},
                          {128, 50}, {-129, 50}};
  for (const auto& r : kRead) {
    core::IniFile ini;
    ini.SetInt(Handler::kGroup, "HueOffset", r[0]);
    EXPECT_EQ(Handler::ReadPropertyFromIni(ini, "HueOffset"), r[1]) << r[0];
  }
  core::IniFile odd;
  odd.SetValue(Handler::kGroup, "HueOffset", "bright");
  EXPECT_EQ(Handler::ReadPropertyFromIni(odd, "HueOffset"), 50);
  EXPECT_EQ(Handler::ReadPropertyFromIni(core::IniFile(), "HueOffset"), 50);
  const int kWrite[][2] = {{0, -128}, {1, -125}, {25, -64}, {49, -3},  {50, 0},   {51, 2},
                           {75, 63},  {80, 76},  {99, 124}, {100, 127}, {-5, -128}, {101, 127}};
  for (const auto& w : kWrite) {
    core::IniFile ini;
    Handler::WritePropertyToIni(ini, "HueOffset", w[0]);
    EXPECT_EQ(ini.GetValue(Handler::kGroup, "HueOffset"), std::to_string(w[1])) << w[0];
  }
  for (int v = 0; v <= 100; ++v) {
    core::IniFile ini;
    Handler::WritePropertyToIni(ini, "K", v);
    EXPECT_EQ(Handler::ReadPropertyFromIni(ini, "K"), v);
  }
  Props props;
  int mode = 7, value = 8;
  EXPECT_FALSE(props.getProperty(Props::kHue, &mode, &value));
  EXPECT_EQ(mode, 7);
  EXPECT_EQ(value, 8);
  props.setProperty(Props::kHue, 0, 30);
  Props copy(props);
  EXPECT_TRUE(copy.getProperty(Props::kHue, &mode, nullptr));
  EXPECT_EQ(mode, 0);
  EXPECT_TRUE(copy.getProperty(Props::kHue, nullptr, &value));
  EXPECT_EQ(value, 30);
  EXPECT_FALSE(copy.getProperty(Props::kContrast, &mode, &value));
}

TEST(VideoPropertiesTest, DefaultCameraInformation) {
  struct soap* soap = soap_new();
  {
    SoapContext context(soap);
    imp::DefaultCameraInformationHandlerImp handler(nullptr);
    CameraConfiguration__CameraConfig config;
    config.ttl = 5;
    config.termination = 3;
    config.cameraAddress = 9;
    handler.GetCameraInformation(context, config);
    ASSERT_NE(config.coaxMode, nullptr);
    EXPECT_EQ(*config.coaxMode, 0);
    ASSERT_NE(config.cameraType, nullptr);
    EXPECT_EQ(config.cameraType->__item, 0);
    ASSERT_NE(config.cameraType->configurable, nullptr);
    EXPECT_EQ(*config.cameraType->configurable, 0);
    EXPECT_EQ(*config.controlMode->configurable, 0);
    EXPECT_EQ(config.termination, -1);
    EXPECT_EQ(config.cameraAddress, 0);
    EXPECT_EQ(config.ttl, 5);
    CameraConfiguration__ConfigurableInt* yes =
        ICameraInformationHandler::CreateConfigurableInt(context, 7, true);
    EXPECT_EQ(yes->__item, 7);
    EXPECT_EQ(*yes->configurable, 1);
  }
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
}

// --------------------------------------------------------------- with peers

constexpr const char* kBusDir = "/tmp/imaging-bus";
constexpr const char* kBusAddress = "unix:path=/tmp/imaging-bus/bus";

class BusDaemon {
 public:
  BusDaemon() {
    std::filesystem::create_directories(kBusDir);
    const std::string config = std::string(kBusDir) + "/bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC "
                             "\"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>system</type><listen>"
                          << kBusAddress
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow user=\"*\"/><deny own=\"*\"/>"
                             "<deny send_type=\"method_call\"/><deny send_type=\"signal\"/>"
                             "<allow send_destination=\"org.freedesktop.DBus\"/></policy>"
                             "<policy user=\"root\"><allow own=\"*\"/>"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow send_type=\"signal\"/>"
                             "<allow receive_sender=\"*\"/><allow eavesdrop=\"true\"/>"
                             "</policy></busconfig>\n";
    daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1"});
    if (daemon_->ReadLine().empty())
      throw std::runtime_error("dbus-daemon gave no address");
  }

 private:
  std::unique_ptr<ChildProcess> daemon_;
};

class SettingsServer {
 public:
  explicit SettingsServer(const std::string& defaults) {
    std::filesystem::create_directories(dir_ + "/defaults");
    std::ofstream(dir_ + "/defaults/imaging.ini") << defaults;
    std::ofstream(dir_ + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << dir_ << "/data\nStartupScriptsDir = " << dir_
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << dir_ << "/defaults\n";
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
  ~SettingsServer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    unlink("/tmp/sockets/tavik-settings-server");
    std::filesystem::remove_all(dir_);
  }

 private:
  std::string dir_ = "/tmp/imaging-settings";
  pid_t pid_ = -1;
};

// Counts "ImagingSettingsChanged" signals up to a sentinel the test sends.
int CountSignals(ChildProcess& watcher) {
  tavik::testing::RunPeer({"emit", kBusAddress, "/test", "test.watcher", "Sentinel", "", "[]"});
  int count = 0;
  for (std::string line = watcher.ReadLine(std::chrono::seconds(20)); !line.empty();
       line = watcher.ReadLine(std::chrono::seconds(20))) {
    if (line.find("\"Sentinel\"") != std::string::npos)
      break;
    if (line.find("\"ImagingSettingsChanged\"") != std::string::npos) {
      EXPECT_NE(line.find("\"path\": \"/com/vantrel/imaging/imagingSettings\""), std::string::npos)
          << line;
      EXPECT_NE(line.find("\"interface\": \"com.vantrel.imaging.imagingSettings\""),
                std::string::npos);
      EXPECT_NE(line.find("\"signature\": \"i\", \"values\": [1]"), std::string::npos) << line;
      ++count;
    }
  }
  return count;
}

TEST(VideoPropertiesPeerTest, StoresOffsetsAndSignalsEachChange) {
  const char* isolated = std::getenv("TAVIK_ISOLATED");
  if (isolated == nullptr || std::string(isolated) != "1")
    GTEST_SKIP() << "needs scripts/isolate";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", kBusAddress, 1);
  SettingsServer server("[Imaging/General/Auto]\nHueOffset = 64\nContrastOffset = x\n");
  settings::TavikSettingsClient client(settings::TavikSettingsClient::kMultiThreaded);
  auto stored = [&](const char* key) {
    core::IniFile ini;
    client.GetSettings(Handler::kGroup, ini);
    return ini.GetValueOrDefault(Handler::kGroup, key);
  };
  core::MemoryAppender log;
  core::Logger::AddAppender(&log, false);
  {
    // No bus yet: stores all the same, without signals.
    VorlanEnv env(&client);
    auto* handler = dynamic_cast<VideoPropertiesHandlerImp*>(
        env.TrySummonImp(TypeInfo::Of<VideoPropertiesHandlerImp>()));
    ASSERT_NE(handler, nullptr);
    Props props;
    props.setProperty(Props::kBrightness, 0, 80);
    handler->SetVideoProperties(props);
    EXPECT_EQ(stored("BrightnessOffset"), "76");
  }
  core::Logger::RemoveAppender(&log);
  bool missing = false;
  for (int i = 0; i < log.GetMessageCount(); ++i)
    missing = missing || log.GetMessage(i) == "Missing MsgBus";
  EXPECT_TRUE(missing);

  BusDaemon daemon;
  auto watcher = tavik::testing::StartPeerServer(kBusAddress, "test.watcher", 100, "{}");
  {
    VorlanEnv env(&client);
    auto* handler = dynamic_cast<VideoPropertiesHandlerImp*>(
        env.TrySummonImp(TypeInfo::Of<VideoPropertiesHandlerImp>()));
    ASSERT_NE(handler, nullptr);
    const Props read = handler->GetVideoProperties();
    int mode = -1, value = -1;
    ASSERT_TRUE(read.getProperty(Props::kHue, &mode, &value));
    EXPECT_EQ(value, 75);
    EXPECT_EQ(mode, 0);
    ASSERT_TRUE(read.getProperty(Props::kContrast, &mode, &value));
    EXPECT_EQ(value, 50);
    EXPECT_EQ(mode, 1);
    ASSERT_TRUE(read.getProperty(Props::kBrightness, &mode, &value));
    EXPECT_EQ(value, 80);

    handler->SetVideoProperties(Props());  // nothing present: nothing at all
    Props contrast;
    contrast.setProperty(Props::kContrast, 0, 25);
    handler->SetVideoProperties(contrast);
    EXPECT_EQ(stored("ContrastOffset"), "-64");
    EXPECT_EQ(stored("HueOffset"), "64");
    Props at_default;
    at_default.setProperty(Props::kBrightness, 1, 80);
    handler->SetVideoProperties(at_default);
    EXPECT_EQ(stored("BrightnessOffset"), "0");
    handler->ResetVideoProperties();
    for (const char* key : {"BrightnessOffset", "SaturationOffset", "HueOffset", "ContrastOffset"})
      EXPECT_EQ(stored(key), "0") << key;
    EXPECT_EQ(CountSignals(*watcher), 3);
  }
  // The camera information handler is registered under its interface.
  VorlanEnv env(&client);
  EXPECT_NE(dynamic_cast<imp::DefaultCameraInformationHandlerImp*>(
                ICameraInformationHandler::SummonFrom(&env)),
            nullptr);
  EXPECT_EQ(ICameraInformationHandler::TrySummonFrom(&env),
            ICameraInformationHandler::SummonFrom(&env));
}

}  // namespace
}  // namespace tavik::vorlan
