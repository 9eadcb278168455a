#include "analytics/WindowBlankingChanges.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SettingsServerProcess.h"
#include "tavik/core/IniFile.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace analytics {
namespace {

using tavik::settings::TavikSettingsClient;

constexpr auto kDeadline = std::chrono::seconds(20);

tavik::core::IniFile Ini(const std::string& text) {
  tavik::core::IniFile ini;
  ini.LoadFromString(text);
  return ini;
}

// A change through another client, done when the server has handled it (and
// so has sent its notices): a change alone does not wait for the server.
void Change(TavikSettingsClient& client, const std::string& text) {
  client.MergeSettings(Ini(text));
  tavik::core::IniFile ignored;
  client.GetSettings("Imaging/WindowBlanking", ignored);
}

// The settings server runs once per test program: the watcher is process-wide
// and keeps its connection.
class ServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(server.Start()); }
  void TearDown() override { server.Stop(); }
  tavik::testing::SettingsServerProcess server{TAVIK_SETTINGS_SERVER_PROGRAM,
                                               "/tmp/scena-settings-test"};
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// The watcher and the server's settings live as long as the process, and the
// tests that change the settings expect a watcher that never saw any: each
// needs a process of its own, which is how ctest runs them.
bool FreshWatcher() {
  static bool used = false;
  return !std::exchange(used, true);
}
#define REQUIRE_FRESH_WATCHER()                                                 \
  if (!FreshWatcher()) {                                                        \
    GTEST_SKIP() << "needs a fresh process (run it alone with --gtest_filter)"; \
  }

struct Yuv {
  int y, u, v;
  bool operator==(const Yuv&) const = default;
};

std::string Describe(const std::vector<Yuv>& colours) {
  std::ostringstream out;
  for (const auto& c : colours)
    out << "(" << c.y << "," << c.u << "," << c.v << ")";
  return out.str();
}

// Records every delivery; called on the deliverer's thread.
class Recorder {
 public:
  struct Delivery {
    int request;
    int size;
    WindowBlankingRegions record;
    std::thread::id thread;
  };

  static int Callback(void* context, int request, void* data, int size) {
    auto* self = static_cast<Recorder*>(context);
    Delivery d{request, size, {}, std::this_thread::get_id()};
    std::memcpy(&d.record, data, sizeof(d.record));
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->deliveries_.push_back(d);
    self->cv_.notify_all();
    return 0;
  }

  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return deliveries_.size();
  }
  bool WaitForCount(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, kDeadline, [&] { return deliveries_.size() >= n; });
  }
  Delivery Last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return deliveries_.back();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Delivery> deliveries_;
};

std::vector<Yuv> Colours(const WindowBlankingRegions& r) {
  std::vector<Yuv> out;
  for (uint32_t i = 0; i < r.numberOfRegions && i < 32; ++i) {
    out.push_back({r.color[i].y, r.color[i].u, r.color[i].v});
  }
  return out;
}

// Entries past the count are 0.
bool TailIsZero(const WindowBlankingRegions& r) {
  for (uint32_t i = r.numberOfRegions; i < 32; ++i) {
    if (r.color[i].y != 0 || r.color[i].u != 0 || r.color[i].v != 0)
      return false;
  }
  return true;
}

std::string Region(int n, const std::string& name, int r, int g, int b) {
  std::string text = "[Imaging/WindowBlanking/Region#" + std::to_string(n) + "]\n";
  if (!name.empty())
    text += "Name = " + name + "\n";
  return text + "ColorR = " + std::to_string(r) + "\nColorG = " + std::to_string(g) +
         "\nColorB = " + std::to_string(b) + "\nColorA = 128\n";
}

WindowBlankingRegions Record(std::vector<Yuv> colours) {
  WindowBlankingRegions r;
  std::memset(&r, 0, sizeof(r));
  r.numberOfRegions = static_cast<uint32_t>(colours.size());
  for (std::size_t i = 0; i < colours.size(); ++i) {
    r.color[i] = {colours[i].y, colours[i].u, colours[i].v};
  }
  return r;
}

TEST(WindowBlankingChangesTest, ConvertsColoursWithIntegerArithmetic) {
  const struct {
    rgba_t rgba;
    Yuv yuv;
  } kCases[] = {
      {{255, 0, 0, 255}, {82, 90, 240}},     {{0, 0, 0, 0}, {16, 128, 128}},
      {{255, 255, 255, 0}, {235, 128, 128}}, {{0, 255, 0, 255}, {144, 54, 34}},
      {{0, 0, 255, 7}, {41, 240, 110}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.rgba.r) + "," + std::to_string(c.rgba.g) + "," +
                 std::to_string(c.rgba.b));
    const WindowBlankingColor got = WindowBlankingChanges::ToYuv(c.rgba);
    EXPECT_EQ((Yuv{got.y, got.u, got.v}), c.yuv);
  }
}

// Changes made by another client reach the subscriber on the watcher's
// notification thread; the cache only grows, so the rows build on each other.
TEST(WindowBlankingChangesTest, ChangesOfAnotherClientReachTheSubscriber) {
  REQUIRE_FRESH_WATCHER();
  TavikSettingsClient other(TavikSettingsClient::kSingleThreaded);
  Change(other, ("[Imaging/WindowBlanking]\nEnabled = true\n" + Region(1, "Door", 255, 255, 255) +
                 Region(3, "Window", 255, 0, 0)));
  WindowBlankingChanges& watcher = WindowBlankingChanges::Instance();
  watcher.Start();
  watcher.Start();  // no effect when watching

  Recorder recorder;
  watcher.Subscribe(&Recorder::Callback, &recorder);
  // Group 2 is missing: the scan stops at it and region 3 is not seen.
  ASSERT_TRUE(recorder.WaitForCount(1));
  EXPECT_EQ(recorder.Last().thread, std::this_thread::get_id());
  EXPECT_EQ(Colours(recorder.Last().record), (std::vector<Yuv>{{235, 128, 128}}));

  std::vector<Yuv> thirty_one = {{235, 128, 128}, {16, 128, 128}, {82, 90, 240}};
  thirty_one.resize(31, Yuv{16, 128, 128});
  std::string all_named;
  for (int n = 4; n <= 32; ++n)
    all_named += Region(n, "R" + std::to_string(n), 0, 0, 0);
  const struct {
    const char* what;
    std::string change;
    std::vector<Yuv> expected;
  } kRows[] = {
      {"region 2 appears unused", Region(2, "Empty", 1, 2, 3), {{235, 128, 128}, {82, 90, 240}}},
      {"region 2 named",
       Region(2, "Hall", 0, 0, 0),
       {{235, 128, 128}, {16, 128, 128}, {82, 90, 240}}},
      {"disabled", "[Imaging/WindowBlanking]\nEnabled = false\n", {}},
      {"enabled again",
       "[Imaging/WindowBlanking]\nEnabled = true\n",
       {{235, 128, 128}, {16, 128, 128}, {82, 90, 240}}},
      // 32 regions in use do not fit: the record stays.
      {"32 in use", all_named, {{235, 128, 128}, {16, 128, 128}, {82, 90, 240}}},
      {"one unused again", Region(32, "Empty", 0, 0, 0), thirty_one},
  };

  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    const std::size_t before = recorder.Count();
    Change(other, row.change);
    ASSERT_TRUE(recorder.WaitForCount(before + 1));
    const Recorder::Delivery d = recorder.Last();
    EXPECT_NE(d.thread, std::this_thread::get_id());
    EXPECT_EQ(d.request, 4);
    EXPECT_EQ(d.size, 388);
    EXPECT_EQ(Describe(Colours(d.record)), Describe(row.expected));
    EXPECT_TRUE(TailIsZero(d.record));
  }
  watcher.Unsubscribe(&Recorder::Callback, &recorder);
  watcher.Stop();
}

TEST(WindowBlankingChangesTest, NewSubscriberGetsTheRecordOnlyWhenItHoldsARegion) {
  REQUIRE_FRESH_WATCHER();
  TavikSettingsClient other(TavikSettingsClient::kSingleThreaded);
  Change(other, ("[Imaging/WindowBlanking]\nEnabled = false\n" + Region(1, "Door", 255, 0, 0)));
  WindowBlankingChanges& watcher = WindowBlankingChanges::Instance();
  watcher.Start();
  Recorder first;
  watcher.Subscribe(&Recorder::Callback, &first);
  EXPECT_EQ(first.Count(), 0u);

  Change(other, "[Imaging/WindowBlanking]\nEnabled = true\n");
  ASSERT_TRUE(first.WaitForCount(1));
  EXPECT_EQ(Colours(first.Last().record), (std::vector<Yuv>{{82, 90, 240}}));

  Recorder second;
  watcher.Subscribe(&Recorder::Callback, &second);
  ASSERT_EQ(second.Count(), 1u);
  EXPECT_EQ(Colours(second.Last().record), (std::vector<Yuv>{{82, 90, 240}}));
  watcher.Unsubscribe(&Recorder::Callback, &first);
  watcher.Unsubscribe(&Recorder::Callback, &second);
  watcher.Stop();
}

TEST(WindowBlankingChangesTest, StopEndsDeliveriesAndStartReadsWhatChangedMeanwhile) {
  REQUIRE_FRESH_WATCHER();
  TavikSettingsClient other(TavikSettingsClient::kSingleThreaded);
  Change(other, ("[Imaging/WindowBlanking]\nEnabled = true\n" + Region(1, "Door", 255, 0, 0)));
  WindowBlankingChanges& watcher = WindowBlankingChanges::Instance();
  watcher.Start();
  Recorder recorder;
  watcher.Subscribe(&Recorder::Callback, &recorder);
  ASSERT_EQ(recorder.Count(), 1u);

  watcher.Stop();
  watcher.Stop();  // no effect when not watching
  Change(other, Region(2, "Hall", 255, 255, 255));
  // Start reads the change but calls nobody.
  watcher.Start();
  EXPECT_EQ(recorder.Count(), 1u);
  Change(other, Region(3, "Window", 0, 0, 0));
  ASSERT_TRUE(recorder.WaitForCount(2));
  EXPECT_EQ(Colours(recorder.Last().record),
            (std::vector<Yuv>{{82, 90, 240}, {235, 128, 128}, {16, 128, 128}}));
  // The change made while stopped was never delivered on its own.
  EXPECT_EQ(recorder.Count(), 2u);
  watcher.Unsubscribe(&Recorder::Callback, &recorder);
  watcher.Stop();
}

TEST(WindowBlankingChangesTest, SetConfigurationReachesEverySubscriberWithoutKeepingIt) {
  WindowBlankingChanges& watcher = WindowBlankingChanges::Instance();
  Recorder a, b;
  watcher.Subscribe(&Recorder::Callback, &a);
  watcher.Subscribe(nullptr, nullptr);  // a subscriber without callback is skipped
  watcher.Subscribe(&Recorder::Callback, &b);
  const std::size_t a0 = a.Count(), b0 = b.Count();

  watcher.SetConfiguration(Record({}));
  EXPECT_EQ(a.Count(), a0);
  EXPECT_EQ(b.Count(), b0);

  watcher.SetConfiguration(Record({{1, 2, 3}, {4, 5, 6}}));
  ASSERT_EQ(a.Count(), a0 + 1);
  ASSERT_EQ(b.Count(), b0 + 1);
  EXPECT_EQ(Colours(b.Last().record), (std::vector<Yuv>{{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ(b.Last().request, kWindowBlankingRequest);

  // A later subscriber gets the watcher's own record (none here), not the
  // injected one.
  Recorder c;
  watcher.Subscribe(&Recorder::Callback, &c);
  for (std::size_t i = 0; i < c.Count(); ++i) {
    EXPECT_NE(Colours(c.Last().record), (std::vector<Yuv>{{1, 2, 3}, {4, 5, 6}}));
  }
  // Unsubscribe removes one subscriber: a is no longer called, b still is.
  watcher.Unsubscribe(&Recorder::Callback, &a);
  watcher.SetConfiguration(Record({{7, 8, 9}}));
  EXPECT_EQ(a.Count(), a0 + 1);
  EXPECT_EQ(b.Count(), b0 + 2);
  watcher.Unsubscribe(&Recorder::Callback, &b);
  watcher.Unsubscribe(&Recorder::Callback, &c);
  watcher.Unsubscribe(nullptr, nullptr);
}

// A subscriber blocked in its callback; Unsubscribe must wait for it.
struct SlowSubscriber {
  std::mutex mutex;
  std::condition_variable cv;
  bool armed = false;
  bool entered = false;
  bool release = false;
  std::atomic<bool> finished{false};

  static int Callback(void* context, int, void*, int) {
    auto* self = static_cast<SlowSubscriber*>(context);
    std::unique_lock<std::mutex> lock(self->mutex);
    if (!self->armed) {
      return 0;
    }
    self->entered = true;
    self->cv.notify_all();
    self->cv.wait(lock, [&] { return self->release; });
    self->finished = true;
    return 0;
  }
};

TEST(WindowBlankingChangesTest, UnsubscribeWaitsForARunningDelivery) {
  WindowBlankingChanges& watcher = WindowBlankingChanges::Instance();
  SlowSubscriber slow;
  watcher.Subscribe(&SlowSubscriber::Callback, &slow);
  {
    std::lock_guard<std::mutex> lock(slow.mutex);
    slow.armed = true;
  }
  std::thread deliverer([&] { watcher.SetConfiguration(Record({{1, 2, 3}})); });
  {
    std::unique_lock<std::mutex> lock(slow.mutex);
    ASSERT_TRUE(slow.cv.wait_for(lock, kDeadline, [&] { return slow.entered; }));
  }
  std::atomic<bool> returned{false};
  bool finished_before_return = false;
  std::thread unsubscriber([&] {
    watcher.Unsubscribe(&SlowSubscriber::Callback, &slow);
    finished_before_return = slow.finished;
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned);
  {
    std::lock_guard<std::mutex> lock(slow.mutex);
    slow.release = true;
    slow.cv.notify_all();
  }
  deliverer.join();
  unsubscriber.join();
  EXPECT_TRUE(finished_before_return);
}

}  // namespace
}  // namespace analytics
