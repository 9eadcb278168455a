#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/TimeStamp.h"
#include "analytics/WindowBlankingChanges.h"
#include "analytics/testing/ChildProcess.h"
#include "analytics/testing/ModuleLog.h"
#include "analytics/testing/Modules.h"
#include "analytics/testing/SyntheticScene.h"

namespace {

using analytics::AutoRef;
using analytics::IPlugin;
using analytics::testing::As;
using analytics::testing::CreateModule;
using analytics::testing::ModuleLog;
using analytics::testing::WaitFor;
using namespace std::chrono_literals;

constexpr const char* kYuvFile = "com.vantrel.mediasource.yuvfile";
constexpr const char* kCounting = "com.vantrel.engine.testcounting";

// The finish signal lands here: the source raises it in this process.
std::atomic<int> g_finishSignals{0};
void OnFinishSignal(int) { ++g_finishSignals; }
class SignalEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    struct sigaction action {};
    action.sa_handler = OnFinishSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR2, &action, nullptr);
    // Local time of "StartTime" stamps.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};
const auto* const kSignals = ::testing::AddGlobalTestEnvironment(new SignalEnvironment);

std::uint64_t Fnv1a(const std::vector<std::uint8_t>& data) {
  std::uint64_t hash = 1469598103934665603ULL;
  for (std::uint8_t byte : data) {
    hash = (hash ^ byte) * 1099511628211ULL;
  }
  return hash;
}

// NV12 scene frames and the same frames in another layout.
struct Clip {
  std::vector<std::vector<std::uint8_t>> frames;  // "S420"
  std::vector<std::uint8_t> Bytes(const std::string& layout) const {
    std::vector<std::uint8_t> out;
    for (const auto& f : frames) {
      if (layout == "S420") {
        out.insert(out.end(), f.begin(), f.end());
        continue;
      }
      // "D420": the luma, then the first and the second chroma planes.
      const size_t pixels = f.size() * 2 / 3;
      out.insert(out.end(), f.begin(), f.begin() + static_cast<long>(pixels));
      for (int plane = 0; plane < 2; ++plane) {
        for (size_t i = pixels + static_cast<size_t>(plane); i < f.size(); i += 2) {
          out.push_back(f[i]);
        }
      }
    }
    return out;
  }
};

Clip MakeClip(int width, int height, int count) {
  analytics::testing::SyntheticScene scene(width, height, 7);
  scene.SetNoise(3);
  analytics::testing::SceneObject object;
  object.speed = 400;
  scene.AddObject(object);
  Clip clip;
  for (int i = 0; i < count; ++i) {
    clip.frames.push_back(scene.Next().data);
  }
  return clip;
}

struct Item {
  std::string name;
  std::string value;
};

std::string Profile(const std::vector<Item>& items, const std::string& blanking = "") {
  std::string text =
      "<?xml version=\"1.0\"?>\n<tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\""
      " xmlns:se=\"urn:vantrel-com:schemas:analytics:1\">\n"
      "<se:MediaSource Type=\"com.vantrel.mediasource.yuvfile\"><tt:Parameters>\n";
  for (const Item& item : items) {
    text += "<tt:SimpleItem Name=\"" + item.name + "\" Value=\"" + item.value + "\"/>\n";
  }
  text += blanking + "</tt:Parameters></se:MediaSource>\n</tt:analytics-profile>\n";
  return text;
}

// One frame as the counting engine logged it.
struct Delivery {
  unsigned long id = 0;
  size_t size = 0;
  std::string type;
  long long seconds = 0;
  long micros = 0;
  std::uint64_t hash = 0;
};

std::vector<Delivery> Deliveries(const ModuleLog& log) {
  std::vector<Delivery> out;
  for (const std::string& line : log.Matching("OnMediaFrame")) {
    Delivery d;
    char type[5] = {};
    std::sscanf(line.c_str(), "engine.testcounting OnMediaFrame %lu %zu %4s %lld.%ld %" SCNx64,
                &d.id, &d.size, type, &d.seconds, &d.micros, &d.hash);
    d.type = type;
    out.push_back(d);
  }
  return out;
}

class YuvFileSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/scena-yuvfile-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    g_finishSignals = 0;
    source_ = CreateModule(kYuvFile);
    engine_ = CreateModule(kCounting);
    ASSERT_FALSE(source_.IsEmpty());
    ASSERT_FALSE(engine_.IsEmpty());
  }
  void TearDown() override {
    if (!source_.IsEmpty()) {
      source_->Stop();
    }
    source_.Clear();
    engine_.Clear();
    std::filesystem::remove_all(dir_);
  }

  std::string Write(const std::vector<std::uint8_t>& bytes) {
    const std::string path = dir_ + "/clip.yuv";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return path;
  }
  void ConfigureAndConnect(const std::string& profile) {
    ASSERT_EQ(source_->SetConfiguration(profile), analytics::A_OK);
    As<analytics::IVideoSource>(source_.Raw())
        ->Connect(As<analytics::IVideoSink>(engine_.Raw()).Raw());
  }
  bool WaitForFinish(int count = 1) {
    return WaitFor([count] { return g_finishSignals.load() >= count; }, 20s);
  }

  ModuleLog log_;
  std::string dir_;
  AutoRef<IPlugin> source_;
  AutoRef<IPlugin> engine_;
};

TEST_F(YuvFileSourceTest, PlaysAPlanarFileTwiceWithIdsStampsAndPacing) {
  const Clip clip = MakeClip(640, 480, 10);
  const std::string file = Write(clip.Bytes("D420"));
  ConfigureAndConnect(Profile({{"Width", "640"},
                               {"Height", "480"},
                               {"FrameRate", "25"},
                               {"ImageType", "D420"},
                               {"FileName", file},
                               {"StartTime", "2013-05-01 10:00:00"},
                               {"Repeat", "2"}}));
  EXPECT_EQ(log_.Matching("SetResolution"), (std::vector<std::string>{
                                                "engine.testcounting SetResolution 640 480"}));
  EXPECT_EQ(log_.Matching("SetFrameRate"),
            (std::vector<std::string>{"engine.testcounting SetFrameRate 25000"}));

  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(source_->Start(), analytics::A_OK);
  ASSERT_TRUE(WaitForFinish());
  const auto took = std::chrono::steady_clock::now() - started;

  const std::vector<Delivery> frames = Deliveries(log_);
  ASSERT_EQ(frames.size(), 20u);
  const long long start = 1367402400;  // 2013-05-01 10:00:00 UTC
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].id, i + 1);
    EXPECT_EQ(frames[i].size, 460800u);
    EXPECT_EQ(frames[i].type, "S420");
    const long long ms = static_cast<long long>(i) * 40;
    EXPECT_EQ(frames[i].seconds, start + ms / 1000);
    EXPECT_EQ(frames[i].micros, (ms % 1000) * 1000);
    EXPECT_EQ(frames[i].hash, Fnv1a(clip.frames[i % 10]));  // converted back to the scene
  }
  // 21 steps of one interval each: 20 frames and the end of the first pass.
  EXPECT_GE(took, 21 * 40ms - 5ms);
  source_->Stop();
  EXPECT_EQ(g_finishSignals.load(), 1);
}

TEST_F(YuvFileSourceTest, SkipsTheShortLastFrameAndStampsWithTheWallClock) {
  const Clip clip = MakeClip(32, 16, 3);
  std::vector<std::uint8_t> bytes = clip.Bytes("S420");
  bytes.resize(bytes.size() + 100, 0);  // part of a fourth frame
  const std::string file = Write(bytes);
  ConfigureAndConnect(Profile({{"Width", "32"},
                               {"Height", "16"},
                               {"FrameRate", "100"},
                               {"ImageType", "S420"},
                               {"FileName", file},
                               {"Repeat", "2"}}));
  const auto before = analytics::TimeStamp::Now();
  ASSERT_EQ(source_->Start(), analytics::A_OK);
  ASSERT_TRUE(WaitForFinish());
  const std::vector<Delivery> frames = Deliveries(log_);
  ASSERT_EQ(frames.size(), 6u);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].id, i + 1);
    EXPECT_EQ(frames[i].size, 768u);
    EXPECT_EQ(frames[i].hash, Fnv1a(clip.frames[i % 3]));
    EXPECT_GE(frames[i].seconds, before.Seconds());
  }
}

TEST_F(YuvFileSourceTest, StartFailuresRaiseTheFinishSignalAtOnce) {
  const std::string file = Write(MakeClip(32, 16, 2).Bytes("S420"));
  const struct {
    const char* name;
    std::vector<Item> items;
    std::string message;
  } kCases[] = {
      {"rate 0",
       {{"Width", "32"}, {"Height", "16"}, {"FrameRate", "0"}, {"ImageType", "S420"}},
       "\n>>>>ERROR: FrameSenderThread failed due to invalid framerate 0\n\n"},
      {"I420",
       {{"Width", "32"}, {"Height", "16"}, {"ImageType", "I420"}},
       "\n>>>>ERROR: FrameSenderThread failed due to unsupported media type.\n\n"},
      {"no type",
       {{"Width", "32"}, {"Height", "16"}, {"ImageType", ""}},
       "\n>>>>ERROR: FrameSenderThread failed due to unsupported media type.\n\n"},
      {"odd size for a converted type",
       {{"Width", "31"}, {"Height", "16"}, {"ImageType", "D420"}},
       "\n>>>>ERROR: FrameSenderThread failed due to invalid frame size 31x16\n\n"},
      {"no file",
       {{"Width", "32"}, {"Height", "16"}, {"ImageType", "S420"}, {"FileName", "/nonexistent"}},
       "\n>>>>ERROR: FrameSenderThread failed to open yuvfile: /nonexistent<<<<<<\n\n"},
  };
  int expected = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<Item> items = c.items;
    items.push_back({"SendFinishSignal", "0"});
    bool hasFile = false;
    for (const Item& item : items) {
      hasFile = hasFile || item.name == "FileName";
    }
    if (!hasFile) {
      items.push_back({"FileName", file});
    }
    ConfigureAndConnect(Profile(items));
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(source_->Start(), analytics::A_OK);
    ASSERT_TRUE(WaitForFinish(++expected));
    source_->Stop();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
  }
  EXPECT_TRUE(Deliveries(log_).empty());
}

TEST_F(YuvFileSourceTest, EndlessRunStopsOnlyWhenStoppedAndWithoutSignal) {
  const std::string file = Write(MakeClip(32, 16, 2).Bytes("S420"));
  ConfigureAndConnect(Profile({{"Width", "32"},
                               {"Height", "16"},
                               {"FrameRate", "100"},
                               {"ImageType", "S420"},
                               {"FileName", file}}));
  ASSERT_EQ(source_->Start(), analytics::A_OK);
  ASSERT_TRUE(WaitFor([this] { return Deliveries(log_).size() >= 5; }, 20s));
  // A larger size during the run leaves the running buffers alone.
  ASSERT_EQ(source_->SetConfiguration(Profile({{"Width", "64"},
                                               {"Height", "32"},
                                               {"FrameRate", "100"},
                                               {"ImageType", "S420"},
                                               {"FileName", file}})),
            analytics::A_OK);
  const size_t seen = Deliveries(log_).size();
  ASSERT_TRUE(WaitFor([&] { return Deliveries(log_).size() >= seen + 3; }, 20s));
  source_->Stop();
  for (const Delivery& d : Deliveries(log_)) {
    EXPECT_EQ(d.size, 768u);
  }
  EXPECT_EQ(g_finishSignals.load(), 0);
}

// Counts the records the window-blanking watcher delivers, with the number of
// frames the engine had seen at that moment.
struct BlankingRecorder {
  static int Callback(void* context, int request, void* data, int size) {
    auto* self = static_cast<BlankingRecorder*>(context);
    const auto* regions = static_cast<const WindowBlankingRegions*>(data);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->records.push_back({request, size, regions->numberOfRegions, regions->color[1].u,
                             Deliveries(*self->log).size()});
    return 0;
  }
  struct Record {
    int request;
    int size;
    unsigned regions;
    int secondU;
    size_t framesBefore;
  };
  const ModuleLog* log = nullptr;
  std::mutex mutex;
  std::vector<Record> records;
};

std::string Blanking(int start, int end, int regions) {
  std::string text =
      "<tt:ElementItem Name=\"WindowBlanking\">"
      "<tt:SimpleItem Name=\"StartFrame\" Value=\"" +
      std::to_string(start) + "\"/><tt:SimpleItem Name=\"EndFrame\" Value=\"" +
      std::to_string(end) + "\"/><tt:ElementItem Name=\"WBRegions\">";
  for (int i = 0; i < regions; ++i) {
    text += "<se:WBRegion y=\"" + std::to_string(16 + i) + "\" u=\"" + std::to_string(100 + i) +
            "\" v=\"128\"/>";
  }
  return text + "</tt:ElementItem></tt:ElementItem>";
}

TEST_F(YuvFileSourceTest, AnnouncesBlankingAtTheStartFrameOfEveryPass) {
  const struct {
    int regions;
    unsigned delivered;
  } kCases[] = {{2, 2}, {33, 32}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.regions);
    ModuleLog log;
    BlankingRecorder recorder;
    recorder.log = &log;
    const std::string file = Write(MakeClip(32, 16, 12).Bytes("S420"));
    ConfigureAndConnect(Profile({{"Width", "32"},
                                 {"Height", "16"},
                                 {"FrameRate", "200"},
                                 {"ImageType", "S420"},
                                 {"FileName", file},
                                 {"Repeat", "2"}},
                                Blanking(5, 10, c.regions)));
    analytics::WindowBlankingChanges::Instance().Subscribe(BlankingRecorder::Callback, &recorder);
    const int before = g_finishSignals.load();
    ASSERT_EQ(source_->Start(), analytics::A_OK);
    ASSERT_TRUE(WaitForFinish(before + 1));
    source_->Stop();
    analytics::WindowBlankingChanges::Instance().Unsubscribe(BlankingRecorder::Callback,
                                                             &recorder);
    // Announced before frame 5 of each pass is sent; the record without
    // regions at frame 10 is one the watcher ignores.
    ASSERT_EQ(recorder.records.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(recorder.records[i].request, analytics::kWindowBlankingRequest);
      EXPECT_EQ(recorder.records[i].size, 388);
      EXPECT_EQ(recorder.records[i].regions, c.delivered);
      EXPECT_EQ(recorder.records[i].secondU, 101);
      EXPECT_EQ(recorder.records[i].framesBefore, 5 + 12 * i);
    }
  }
}

TEST_F(YuvFileSourceTest, ShellRefusesWhatItMust) {
  EXPECT_EQ(source_->SetConfiguration("not xml"), analytics::F_INVALID_ARGS);
  std::string text;
  source_->GetConfiguration(text);
  EXPECT_EQ(text, "not xml");
  EXPECT_EQ(source_->Control(0, nullptr, 0), analytics::F_INVALID_ARGS);
  auto video = As<analytics::IVideoSource>(source_.Raw());
  EXPECT_EQ(video->Connect(nullptr), analytics::F_INVALID_ARGS);
  analytics::MediaType type = analytics::kUnknown;
  EXPECT_EQ(video->GeneratedMediaType(type), analytics::A_OK);
  EXPECT_EQ(type, analytics::kIYCC444);

  analytics::PluginManager manager;
  AutoRef<analytics::IFactory> factory(manager.GetFactory(kYuvFile));
  analytics::Interface* object = nullptr;
  EXPECT_EQ(factory->CreateObject(&object, "com.vantrel.mediasource.snapshotrecorder"),
            analytics::F_INVALID_ARGS);
  EXPECT_EQ(factory->CreateObject(&object, ""), analytics::A_OK);
  object->Release();
}

}  // namespace
