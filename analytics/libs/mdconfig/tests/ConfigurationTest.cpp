#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "SettingsServerProcess.h"
#include "analytics/ReferenceCounting.h"
#include "motiondetection/ConfigurationServer.h"
#include "tavik/core/IniFile.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace motiondetection {
namespace {

using tavik::settings::TavikSettingsClient;

// Replaces the motion-detection groups; done when the server has them.
void SetGroups(const std::string& text) {
  TavikSettingsClient client(TavikSettingsClient::kSingleThreaded);
  tavik::core::IniFile ini;
  ini.LoadFromString(text);
  client.OverwriteSettings("Video/MotionDetection*", ini);
  tavik::core::IniFile read;
  client.GetSettings("Video/MotionDetection*", read);
}

class ConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()); }
  tavik::testing::SettingsServerProcess server_{TAVIK_SETTINGS_SERVER_PROGRAM,
                                                "/tmp/mdconfig-test"};
};

TEST_F(ConfigurationTest, ReadsTheSettingsIntoOneSnapshot) {
  const struct {
    const char* what;
    std::string settings;
    bool enabled;
    int rows, columns;
    int count0, count1;
    std::string name;
    int sensitivity, threshold;
    bool alarm;
  } kCases[] = {
      {"nothing set", "", false, 24, 40, 0, 0, "", 50, 50, false},
      {"groups without Enabled", "[Video/MotionDetection]\nSilence = true\n", false, 24, 40, 0, 0,
       "", 50, 50, false},
      {"half of four cells",
       "[Video/MotionDetection]\nEnabled = true\n[Video/MotionDetection/RegionMap]\n"
       "Height = 2\nWidth = 2\nMap = 0011\n[Video/MotionDetection/Region#1]\nName = Door\n"
       "Sensitivity = 55\nThreshold = 50\nAlarm = 1\n",
       true, 2, 2, 2, 0, "Door", 55, 1, true},
      {"a third of ten cells, other digits and letters not counted",
       "[Video/MotionDetection]\nEnabled = 1\n[Video/MotionDetection/RegionMap]\n"
       "Map = 1111111111222a/\n[Video/MotionDetection/Region#1]\nThreshold = 33.3\n",
       true, 24, 40, 10, 0, "", 50, 3, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SetGroups(c.settings);
    Configuration config;
    ConfigurationServer().GetConfiguration(config);
    EXPECT_EQ(config.Enabled(), c.enabled);
    EXPECT_EQ(config.Rows(), c.rows);
    EXPECT_EQ(config.Columns(), c.columns);
    EXPECT_EQ(config.MacroBlockCount(0), c.count0);
    EXPECT_EQ(config.MacroBlockCount(1), c.count1);
    ASSERT_EQ(config.GetRegions().size(), 1u);
    const Region r = config.GetRegions().front();
    EXPECT_EQ(r.Name(), c.name);
    EXPECT_EQ(r.Sensitivity(), c.sensitivity);
    EXPECT_EQ(r.Threshold(), c.threshold);
    EXPECT_EQ(r.AlarmEnabled(), c.alarm);
  }
}

TEST_F(ConfigurationTest, UnreachableServerLeavesEnabledAndNoRegion) {
  server_.Stop();
  Configuration config;
  EXPECT_TRUE(config.Enabled());
  EXPECT_TRUE(config.GetRegions().empty());
  EXPECT_EQ(config.MacroBlockCount(0), 0);
}

TEST_F(ConfigurationTest, GridCountsPartialMacroBlocks) {
  TavikSettingsClient client(TavikSettingsClient::kSingleThreaded);
  tavik::core::IniFile ini;
  ini.LoadFromString("[Video/Streams/Current/Stream#0]\nImageWidth = 1920\nImageHeight = 1080\n");
  client.MergeSettings(ini);
  client.GetValue("[Video/Streams/Current/Stream#0]ImageWidth");
  Configuration config;
  int columns = 0, rows = 0;
  config.GridSize(columns, rows);
  EXPECT_EQ(columns, 120);
  EXPECT_EQ(rows, 68);
}

class Subscriber : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
                   public analytics::IChange {
 public:
  SCENA_BEGIN_INTERFACE_MAP(Subscriber)
  SCENA_INTERFACE_ENTRY(analytics::IChange)
  SCENA_END_INTERFACE_MAP()
  analytics::RESULT OnChanged() override {
    ++changes;
    return 0;
  }
  std::atomic<int> changes{0};
};

TEST_F(ConfigurationTest, SubscribersHearOfEveryChangeOnce) {
  auto* subscriber = new Subscriber();
  ConfigurationServer server;
  server.Subscribe(subscriber);
  server.Subscribe(subscriber);
  server.Subscribe(nullptr);
  EXPECT_EQ(subscriber->RefCount(), 2u);

  SetGroups("[Video/MotionDetection]\nEnabled = true\n");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (subscriber->changes == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(subscriber->changes, 1);

  server.Unsubscribe(subscriber);
  server.Unsubscribe(subscriber);
  EXPECT_EQ(subscriber->RefCount(), 1u);
  subscriber->Release();
}

}  // namespace
}  // namespace motiondetection
