// The imaging settings service in process, inside scripts/isolate: the
// settings server (with trelund.ini as its defaults), the router daemon,
// the simulated microcontroller and a private bus; settings merged through
// the server must reach the image-control peripheral as converted values.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/lexical_cast.hpp>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DaemonProcess.h"
#include "RouterPeer.h"
#include "TestBus.h"
#include "tavik/core/IniFile.h"
#include "tavik/platform/SimulatedGpio.h"
#include "tavik/platform/SimulatedPeripherals.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/trelund/ImagingSettings.h"
#include "tavik/trelund/TrelundApp.h"
#include "tavik/trelund/VcpImagingControlInterface.h"

extern char** environ;

namespace tavik::trelund {
namespace {

namespace fs = std::filesystem;
using tavik::platform::SimulatedMicrocontroller;
using tavik::settings::TavikSettingsClient;
using vcp2::testing::DaemonProcess;

constexpr char kRoot[] = "/tmp/platform";
const std::string kWork = "/tmp/trelund-service";

bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& log) {
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

TEST(ImagingConversions, RoundingAndDescriptors) {
  EXPECT_EQ(roundToInt(2.5), 3);
  EXPECT_EQ(roundToInt(-2.5), -3);
  EXPECT_EQ(roundToInt(0.0), 0);
  EXPECT_EQ(roundToInt(1e12), 2147483647);
  EXPECT_EQ(roundToInt(-1e12), -2147483647 - 1);
  EXPECT_EQ(roundToInt(std::nan("")), 0);
  SettingAttrib low_light(nullptr, "Imaging/Exposure/Auto/Mode#LowLight", "MaxExposure.msec",
                          0x8320, "EXP_LL_MAX_EXPOSURE", "120.0", false);
  EXPECT_EQ(low_light.GetDescriptor(),
            "320x/800=EXP_LL_MAX_EXPOSURE<Imaging/Exposure/Auto/Mode#LowLight,MaxExposure.msec>");
  SettingAttrib lock(nullptr, "Imaging/General", "LockColor", 0xF001, "LOOP_ENABLE_WB", "True",
                     false);
  EXPECT_EQ(lock.GetDescriptor(), "f001x/61441=LOOP_ENABLE_WB<Imaging/General,LockColor>");
}

TEST(ImagingConversions, MacbethSquareValues) {
  std::uint16_t c[4] = {};
  ASSERT_TRUE(ParseMacbethSquare("100_100_900_900", c));
  EXPECT_EQ(c[0], 100);
  EXPECT_EQ(c[3], 900);
  ASSERT_TRUE(ParseMacbethSquare("-1_0_0_0", c));
  EXPECT_EQ(c[0], 65535);  // a minus wraps, and the square is then out of range
  EXPECT_FALSE(ParseMacbethSquare("0", c));
  EXPECT_FALSE(ParseMacbethSquare("100_100_900", c));
  EXPECT_FALSE(ParseMacbethSquare("100_100_900_900_sent", c));
  EXPECT_THROW(ParseMacbethSquare("1__2_3", c), boost::bad_lexical_cast);
  EXPECT_THROW(ParseMacbethSquare("1_2_3_70000", c), boost::bad_lexical_cast);
}

class ImagingServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_STREQ(getenv("TAVIK_ISOLATED"), "1") << "run through scripts/isolate";
    stopRequested = 0;
    fs::remove_all(kWork);
    fs::create_directories(kWork + "/defaults");
    fs::create_directories("/etc/tavik-settings/defaults");
    const std::string ini = std::string(TAVIK_SOURCE_DIR) + "/trelund/trelund.ini";
    fs::copy_file(ini, kWork + "/defaults/trelund.ini", fs::copy_options::overwrite_existing);
    fs::copy_file(ini, ImagingSettings::kDefaultsPath, fs::copy_options::overwrite_existing);
    std::ofstream(kWork + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << kWork << "/data\nStartupScriptsDir = " << kWork
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << kWork << "/defaults\n";
    settings_pid_ = Spawn({TAVIK_SETTINGS_SERVER_PROGRAM, "--foreground", kWork + "/server.ini"},
                          kWork + "/settings.log");
    ASSERT_TRUE(WaitUntil([] { return fs::exists("/tmp/sockets/tavik-settings-server"); }));

    fs::create_directories(std::string(kRoot) + "/dev");
    tavik::platform::CreateGpioTree(kRoot);
    tavik::platform::AddGpioLine(kRoot, 23, true);
    std::string addresses = "AI256";
    for (const auto& [address, id] : SimulatedMicrocontroller::ImagingAddresses()) {
      addresses += "," + std::to_string(address);
    }
    fs::create_directories("/etc/settings");
    std::ofstream("/etc/settings/CONFIG_vcp2_daemon", std::ios::trunc)
        << "posix_message_queue_enable = BFALSE\nspi_addresses = " << addresses
        << "\nspi_clock = I1000000\nspi_driver = S/dev/spidev0.0\nspi_gpio = I23\n"
           "spi_gpio_edge = Srising\n";
    micro_ = std::make_unique<SimulatedMicrocontroller>(
        SimulatedMicrocontroller::Options{std::string(kRoot) + "/dev/spidev0.0",
                                          std::string(kRoot) + "/sys/class/gpio/gpio23/value",
                                          {0x0100},
                                          true});
    daemon_.Start(VCP2_DAEMON, {}, {{"TAVIK_PLATFORM_ROOT", kRoot}});
    ASSERT_EQ(daemon_.Notification(), "READY=1");
    (void)tavik::testing::SharedBusDaemon();
    client_ = std::make_unique<TavikSettingsClient>(TavikSettingsClient::kSingleThreaded);
  }
  void TearDown() override {
    StopApp();
    client_.reset();
    daemon_.Signal(SIGTERM);
    daemon_.Wait();
    micro_.reset();
    if (settings_pid_ > 0) {
      kill(settings_pid_, SIGTERM);
      waitpid(settings_pid_, nullptr, 0);
    }
  }

  void StartApp() {
    app_ = std::make_unique<TrelundApp>();
    loop_ = std::thread([this] { run_result_ = app_->Run(); });
  }
  void StopApp() {
    if (loop_.joinable()) {
      std::raise(SIGTERM);
      loop_.join();
    }
    app_.reset();
  }

  // The image-control set_param commands taken so far, as "number=value".
  std::vector<std::string> Sets() {
    for (const auto& f : micro_->TakeReceived()) {
      const int address = f[2] | f[3] << 8;
      const std::uint8_t* p = &f[10];
      if (address == 6 && f[9] == 0x21) {
        const int number = p[0] | p[1] << 8;
        const auto value = static_cast<std::int32_t>(p[2] | p[3] << 8 | p[4] << 16 |
                                                     static_cast<std::uint32_t>(p[5]) << 24);
        sets_.push_back(std::to_string(number) + "=" + std::to_string(value));
      } else if (address == 6 && f[9] == 0x29) {
        std::string text = "macbeth " + std::to_string(p[1]);
        for (int i = 0; i < 4; ++i) {
          text += " " + std::to_string(p[2 + 2 * i] | p[3 + 2 * i] << 8);
        }
        sets_.push_back(text);
      }
    }
    return sets_;
  }
  bool Saw(const std::string& what) {
    return WaitUntil([&] {
      const auto all = Sets();
      return std::find(all.begin(), all.end(), what) != all.end();
    });
  }
  void Merge(const std::string& group, const std::string& key, const std::string& value) {
    tavik::core::IniFile ini;
    ini.SetValue(group, key, value);
    client_->MergeSettings(ini);
  }
  bool ServerHas(const std::string& locator, const std::string& value) {
    return WaitUntil([&] { return client_->GetValue(locator) == value; });
  }

  pid_t settings_pid_ = -1;
  std::unique_ptr<SimulatedMicrocontroller> micro_;
  DaemonProcess daemon_;
  std::unique_ptr<TavikSettingsClient> client_;
  std::unique_ptr<TrelundApp> app_;
  std::thread loop_;
  int run_result_ = -1;
  std::vector<std::string> sets_;
};

TEST_F(ImagingServiceTest, DefaultsFirstThenStoredValuesThenChanges) {
  Merge("Imaging", "flipHorizontally", "1");
  StartApp();
  auto sets = Sets();
  // Every default once, then the stored value.
  const auto first = std::find(sets.begin(), sets.end(), "257=0");
  ASSERT_NE(first, sets.end());
  EXPECT_NE(std::find(first, sets.end(), "257=1"), sets.end());
  EXPECT_NE(std::find(sets.begin(), sets.end(), "265=200"), sets.end());  // illuminant 255
  EXPECT_NE(std::find(sets.begin(), sets.end(), "1795=12800"), sets.end());
  EXPECT_NE(std::find(sets.begin(), sets.end(), "800=33300"), sets.end());
  EXPECT_NE(std::find(sets.begin(), sets.end(), "512=1"), sets.end());
  EXPECT_NE(std::find(sets.begin(), sets.end(), "1024=0"), sets.end());
  EXPECT_NE(std::find(sets.begin(), sets.end(), "516=65536"), sets.end());
  EXPECT_NE(std::find(sets.begin(), sets.end(), "1536=614"), sets.end());
  EXPECT_NE(std::find(sets.begin(), sets.end(), "802=28"), sets.end());  // exposure mode Auto
  EXPECT_EQ(std::find(sets.begin(), sets.end(), "768=0"), sets.end());
  EXPECT_EQ(std::find(sets.begin(), sets.end(), "768=1"), sets.end());

  Merge("Imaging/General/Auto", "BrightnessOffset", "127");
  EXPECT_TRUE(Saw("259=100"));
  // The stored flip differs from its default: the settings are custom.
  EXPECT_TRUE(ServerHas("[Imaging]CustomSettings", "true"));
  Merge("Imaging/Exposure/Auto/Mode#LowLight", "MaxExposure.msec", "40");
  EXPECT_TRUE(Saw("800=40000"));

  Merge("Imaging", "flipHorizontally", "0");
  Merge("Imaging/General/Auto", "BrightnessOffset", "0");
  Merge("Imaging/Exposure/Auto/Mode#LowLight", "MaxExposure.msec", "120.0");
  EXPECT_TRUE(ServerHas("[Imaging]CustomSettings", "false"));

  // The manual gain acts only in mode Manual; the mode goes out as its gain.
  Merge("Imaging/Exposure/Manual", "Gain", "12.4");
  Merge("Imaging/Exposure", "Mode", "Manual");
  EXPECT_TRUE(Saw("802=12"));
  auto all = Sets();
  EXPECT_EQ(std::count_if(all.begin(), all.end(),
                          [](const std::string& s) { return s.rfind("768=", 0) == 0; }),
            0);

  const auto stop = std::chrono::steady_clock::now();
  std::raise(SIGTERM);
  loop_.join();
  EXPECT_EQ(run_result_, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::seconds(10));
}

TEST_F(ImagingServiceTest, MacbethSquareReadsBackAndABadValueHoldsBackNothing) {
  StartApp();
  tavik::core::IniFile ini;
  ini.SetValue("Imaging/WhiteBalance/MacbethSquare", "DarkSkinSquare", "100_100_900_900");
  client_->MergeSettings(ini);
  EXPECT_TRUE(Saw("macbeth 0 100 100 900 900"));
  EXPECT_TRUE(
      ServerHas("[Imaging/WhiteBalance/MacbethSquare]DarkSkinSquare", "100_100_900_900_sent"));
  EXPECT_EQ(client_->GetValue("[Imaging/WhiteBalance/Manual]RedRedGain"), "1");

  // A malformed square (an empty part) and a good value in one change.
  tavik::core::IniFile both;
  both.SetValue("Imaging/WhiteBalance/MacbethSquare", "BluishGreenSquare", "1__2_3");
  both.SetValue("Imaging/WhiteBalance/Manual", "RedRedGain", "1.5");
  client_->MergeSettings(both);
  EXPECT_TRUE(Saw("516=98304"));
}

TEST_F(ImagingServiceTest, ManualFocusStoresTheLensPositionForTheDayGroup) {
  StartApp();
  Merge("Imaging/Focus", "Mode", "Manual");
  // periph-sim's actuator stands at 150 of 100..300; day/night state 0.
  EXPECT_TRUE(ServerHas("[Imaging/Focus/Manual/DayNight#Day]FocusPosition", "25"));
  EXPECT_TRUE(Saw("1795=6400"));
  EXPECT_TRUE(Saw("1794=0"));
}

TEST_F(ImagingServiceTest, AMotionStateRestoresTheBrightness) {
  StartApp();
  // periph-sim refuses -100 (below its range): the row keeps its old value
  // while the settings hold the new text, so every restore sends it again.
  Merge("Imaging/General/Auto", "BrightnessOffset", "-128");
  ASSERT_TRUE(Saw("259=-100"));
  const std::string script =
      std::string(TAVIK_SOURCE_DIR) + "/trelund/tests/motion_state_signal.py";
  const std::string command = std::string(TAVIK_PYTHON) + " " + script + " 0 2 2 0 3";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // States 2 and 3 restore; the repeated 2 and the 0s do nothing.
  const auto restores = [this] {
    auto all = Sets();
    return std::count(all.begin(), all.end(), "259=-100");
  };
  EXPECT_TRUE(WaitUntil([&] { return restores() == 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(restores(), 3);
}

int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ImagingServiceTest, TheHostRunsTheServiceUntilSigterm) {
  const pid_t host = Spawn({TRELUND_HOST}, kWork + "/trelund.log");
  ASSERT_GT(host, 0);
  EXPECT_TRUE(Saw("257=0"));
  Merge("Imaging/General/Auto", "BrightnessOffset", "127");
  EXPECT_TRUE(Saw("259=100"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(host, SIGTERM);
  EXPECT_EQ(WaitExit(host, std::chrono::milliseconds(2000)), 0);
}

TEST_F(ImagingServiceTest, TheHostFailsWithoutItsDefaults) {
  fs::remove(ImagingSettings::kDefaultsPath);
  const pid_t host = Spawn({TRELUND_HOST}, kWork + "/trelund.log");
  EXPECT_EQ(WaitExit(host, std::chrono::milliseconds(10000)), 1);
  std::ifstream log(kWork + "/trelund.log");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("trelund.ini"), std::string::npos) << text;
}

}  // namespace
}  // namespace tavik::trelund
