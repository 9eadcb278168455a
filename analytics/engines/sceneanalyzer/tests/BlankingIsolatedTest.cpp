// Window blanking changes on the real settings server reach the running
// engine's core while another thread sends frames; Stop during deliveries
// neither deadlocks nor crashes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "SettingsServerProcess.h"
#include "analytics/MediaFrame.h"
#include "analytics/Metadata.h"
#include "analytics/PluginManager.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/WindowBlankingChanges.h"
#include "analytics/engines/SceneAnalyzerOutData.h"
#include "analytics/testing/SyntheticScene.h"
#include "tavik/core/IniFile.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace sceneanalyzer {
namespace {

using analytics::A_OK;
using analytics::AutoRef;
using tavik::settings::TavikSettingsClient;

const bool kSettingsChosen = setenv("ANALYTICS_INI", SCENA_ANALYTICS_INI, 1) == 0;
constexpr auto kDeadline = std::chrono::seconds(60);

class ServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(server.Start()); }
  void TearDown() override { server.Stop(); }
  tavik::testing::SettingsServerProcess server{TAVIK_SETTINGS_SERVER_PROGRAM,
                                               "/tmp/scena-sceneanalyzer-test"};
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

void Change(TavikSettingsClient& client, const std::string& text) {
  tavik::core::IniFile ini;
  ini.LoadFromString(text);
  client.MergeSettings(ini);
  tavik::core::IniFile ignored;
  client.GetSettings("Imaging/WindowBlanking", ignored);
}

std::string Blanking(bool enabled, int red) {
  return "[Imaging/WindowBlanking]\nEnabled = " + std::string(enabled ? "true" : "false") +
         "\n[Imaging/WindowBlanking/Region#1]\nName = Door\nColorR = " + std::to_string(red) +
         "\nColorG = 0\nColorB = 0\nColorA = 128\n";
}

// Records, per published metadata, the events it carried. Thread-safe.
class EventSink : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
                  public analytics::IMetadataSink {
  SCENA_BEGIN_INTERFACE_MAP(EventSink)
  SCENA_INTERFACE_ENTRY(analytics::IMetadataSink)
  SCENA_END_INTERFACE_MAP()

 public:
  analytics::RESULT AcceptedMediaType(analytics::MediaType& type) override {
    type = analytics::kMetaOnvif;
    return A_OK;
  }
  analytics::RESULT OnMetadata(analytics::Metadata& metadata) override {
    std::vector<int> events;
    if (metadata.DataSize() == sizeof(OutData)) {
      const auto* out = static_cast<const OutData*>(metadata.Data());
      for (int i = 0; i < out->numMetadataEvents; ++i) events.push_back(out->events[i].eventname);
    }
    std::lock_guard<std::mutex> guard(mutex_);
    seen_.push_back(events);
    changed_.notify_all();
    return A_OK;
  }
  // Waits until some record from index `from` on carries `event`; its index.
  int WaitFor(int event, std::size_t from) {
    std::unique_lock<std::mutex> guard(mutex_);
    int found = -1;
    changed_.wait_for(guard, kDeadline, [&] {
      for (std::size_t i = from; i < seen_.size(); ++i) {
        for (int e : seen_[i]) {
          if (e == event) {
            found = static_cast<int>(i);
            return true;
          }
        }
      }
      return false;
    });
    return found;
  }
  std::size_t Size() {
    std::lock_guard<std::mutex> guard(mutex_);
    return seen_.size();
  }
  std::vector<std::vector<int>> Seen() {
    std::lock_guard<std::mutex> guard(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<int>> seen_;
};

class BlankingIsolatedTest : public ::testing::Test {
 protected:
  BlankingIsolatedTest() {
    EXPECT_TRUE(kSettingsChosen);
    analytics::PluginManager manager;
    AutoRef<analytics::IFactory> factory(manager.GetFactory("com.vantrel.engine.sceneanalyzer"));
    analytics::Interface* object = nullptr;
    EXPECT_EQ(factory->CreateObject(&object, ""), A_OK);
    plugin_ = AutoRef<analytics::IPlugin>(static_cast<analytics::IPlugin*>(object));
    void* p = nullptr;
    plugin_->QueryInterface(analytics::IVideoSink::Guid(), &p);
    video_ = AutoRef<analytics::IVideoSink>(static_cast<analytics::IVideoSink*>(p));
    plugin_->QueryInterface(analytics::IMetadataSource::Guid(), &p);
    source_ = AutoRef<analytics::IMetadataSource>(static_cast<analytics::IMetadataSource*>(p));
    sink_ = AutoRef<EventSink>(new EventSink());
    source_->Connect(sink_.Raw());
    video_->SetResolution(320, 240);
    analytics::WindowBlankingChanges::Instance().Start();
  }
  ~BlankingIsolatedTest() override {
    StopFrames();
    plugin_->Stop();
    source_->Disconnect(sink_.Raw());
  }

  void StartFrames() {
    frames_ = std::thread([this] {
      analytics::testing::SyntheticScene scene(320, 240, 5);
      scene.SetFrameInterval(100);
      scene.SetNoise(2);
      unsigned long id = 1;
      while (!stop_) {
        const auto f = scene.Next();
        analytics::MediaFrame frame(
            id++,
            analytics::TimeStamp(static_cast<time_t>(f.time_ms / 1000),
                                 static_cast<suseconds_t>(f.time_ms % 1000 * 1000)),
            analytics::kYCC420SP);
        frame.Data(f.data.size(), const_cast<std::uint8_t*>(f.data.data()));
        video_->OnMediaFrame(frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  void StopFrames() {
    stop_ = true;
    if (frames_.joinable()) frames_.join();
  }

  AutoRef<analytics::IPlugin> plugin_;
  AutoRef<analytics::IVideoSink> video_;
  AutoRef<analytics::IMetadataSource> source_;
  AutoRef<EventSink> sink_;
  std::atomic<bool> stop_{false};
  std::thread frames_;
};

TEST_F(BlankingIsolatedTest, ChangeSkipsSixFramesThenRebuilds) {
  TavikSettingsClient other(TavikSettingsClient::kSingleThreaded);
  ASSERT_EQ(plugin_->Start(), A_OK);
  StartFrames();
  const int built = sink_->WaitFor(17, 0);
  ASSERT_GE(built, 0);
  const std::size_t before = sink_->Size();
  Change(other, Blanking(true, 255));
  const int rebuilt = sink_->WaitFor(3, static_cast<std::size_t>(built) + 1);
  ASSERT_GE(rebuilt, 0);
  const auto seen = sink_->Seen();
  // The frames before the rebuild carried nothing.
  ASSERT_GE(rebuilt, 6);
  for (int i = rebuilt - 6; i < rebuilt; ++i) EXPECT_TRUE(seen[i].empty()) << i;
  EXPECT_GE(static_cast<std::size_t>(rebuilt), before);
  EXPECT_GE(sink_->WaitFor(17, static_cast<std::size_t>(rebuilt)), rebuilt);
}

TEST_F(BlankingIsolatedTest, StopDuringDeliveriesNeitherDeadlocksNorCrashes) {
  TavikSettingsClient other(TavikSettingsClient::kSingleThreaded);
  StartFrames();
  std::atomic<bool> done{false};
  std::thread changes([&] {
    int red = 0;
    while (!done) {
      Change(other, Blanking((red & 1) != 0, 10 + red % 200));
      ++red;
    }
  });
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(plugin_->Start(), A_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(plugin_->Stop(), A_OK);
  }
  done = true;
  changes.join();
  const std::size_t before_start = sink_->Size();
  ASSERT_EQ(plugin_->Start(), A_OK);
  EXPECT_GE(sink_->WaitFor(3, before_start), 0);
}

}  // namespace
}  // namespace sceneanalyzer
