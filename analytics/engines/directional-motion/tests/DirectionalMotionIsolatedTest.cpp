// Window blanking changes on the real settings server reach the running
// directional motion engine while frames flow, without deadlock against
// Stop.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "SettingsServerProcess.h"
#include "analytics/MediaFrame.h"
#include "analytics/PluginManager.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/WindowBlankingChanges.h"
#include "analytics/testing/SyntheticScene.h"
#include "tavik/core/IniFile.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace directionalmotion_engine {
namespace {

using analytics::A_OK;
using analytics::AutoRef;
using tavik::settings::TavikSettingsClient;

const bool kSettingsChosen = setenv("ANALYTICS_INI", SCENA_ANALYTICS_INI, 1) == 0;

class ServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(server.Start()); }
  void TearDown() override { server.Stop(); }
  tavik::testing::SettingsServerProcess server{TAVIK_SETTINGS_SERVER_PROGRAM,
                                               "/tmp/scena-directionalmotion-test"};
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

void Change(TavikSettingsClient& client, bool enabled, int red) {
  tavik::core::IniFile ini;
  ini.LoadFromString("[Imaging/WindowBlanking]\nEnabled = " + std::string(enabled ? "true" : "false") +
                     "\n[Imaging/WindowBlanking/Region#1]\nName = Door\nColorR = " +
                     std::to_string(red) + "\nColorG = 0\nColorB = 0\nColorA = 128\n");
  client.MergeSettings(ini);
  tavik::core::IniFile ignored;
  client.GetSettings("Imaging/WindowBlanking", ignored);
}

TEST(DirectionalMotionIsolatedTest, BlankingChangesWhileFramesFlowAndStopRestart) {
  ASSERT_TRUE(kSettingsChosen);
  analytics::PluginManager manager;
  AutoRef<analytics::IFactory> factory(manager.GetFactory("com.vantrel.engine.directionalmotion"));
  ASSERT_NE(factory.Raw(), nullptr);
  std::string config;
  ASSERT_EQ(factory->GetDefaultConfiguration(config, ""), A_OK);
  // The shipped default has no zone; the engine runs with one.
  const std::string empty = "<tt:ElementItem Name=\"RegionOfInterests\"/>";
  const size_t at = config.find(empty);
  ASSERT_NE(at, std::string::npos) << config;
  config.replace(at, empty.size(),
                 "<tt:ElementItem Name=\"RegionOfInterests\"><tt:ElementItem Name=\"Door\">"
                 "<tt:SimpleItem Name=\"AlarmedDirection\" Value=\"2\"/><tt:Polygon>"
                 "<tt:Point x=\"3000\" y=\"2000\"/><tt:Point x=\"7000\" y=\"2000\"/>"
                 "<tt:Point x=\"7000\" y=\"8000\"/></tt:Polygon></tt:ElementItem>"
                 "</tt:ElementItem>");
  analytics::Interface* object = nullptr;
  ASSERT_EQ(factory->CreateObject(&object, ""), A_OK);
  AutoRef<analytics::IPlugin> plugin(static_cast<analytics::IPlugin*>(object));
  void* p = nullptr;
  plugin->QueryInterface(analytics::IVideoSink::Guid(), &p);
  AutoRef<analytics::IVideoSink> video(static_cast<analytics::IVideoSink*>(p));
  ASSERT_EQ(plugin->SetConfiguration(config), A_OK);
  video->SetResolution(320, 240);
  analytics::WindowBlankingChanges::Instance().Start();
  std::atomic<bool> stop{false};
  std::atomic<int> processed{0};
  std::thread frames([&] {
    analytics::testing::SyntheticScene scene(320, 240, 5);
    scene.SetFrameInterval(100);
    unsigned long id = 1;
    while (!stop) {
      const auto f = scene.Next();
      analytics::MediaFrame frame(id++,
                                  analytics::TimeStamp(static_cast<time_t>(f.time_ms / 1000),
                                                       static_cast<suseconds_t>(f.time_ms % 1000 * 1000)),
                                  analytics::kYCC420SP);
      frame.Data(f.data.size(), const_cast<std::uint8_t*>(f.data.data()));
      if (video->OnMediaFrame(frame) == A_OK) ++processed;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  TavikSettingsClient other(TavikSettingsClient::kSingleThreaded);
  std::atomic<bool> done{false};
  std::thread changes([&] {
    int n = 0;
    while (!done) {
      Change(other, (n & 1) != 0, 10 + n % 200);
      ++n;
    }
  });
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(plugin->Start(), A_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(plugin->Stop(), A_OK);
  }
  ASSERT_EQ(plugin->Start(), A_OK);
  const int before = processed;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (processed < before + 20 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  done = true;
  changes.join();
  stop = true;
  frames.join();
  EXPECT_GE(processed, before + 20);
  EXPECT_EQ(plugin->Stop(), A_OK);
}

}  // namespace
}  // namespace directionalmotion_engine
