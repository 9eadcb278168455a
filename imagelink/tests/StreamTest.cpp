// The chain started from stored settings, checked through real decoders:
// streams, running changes, rebuilds, the reconfiguration's waits and the
// overlays in the pictures.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "Consumer.h"
#include "Support.h"
#include "chip/ChipInspection.h"
#include "chip/link_api.h"

namespace {

using namespace imagelink_test;
using chiptest::Bits;
using chiptest::Consumer;
using chiptest::Frame;
using chiptest::RunProgram;
using tavik::platform::chip::ChipInspection;

const std::string kSensorIni = [] {
  char path[] = "/tmp/imagelink-sensor-XXXXXX";
  const int fd = mkstemp(path);
  const std::string text =
      "[sensor]\nwidth = 640\nheight = 480\nframe_rate_milli_hz = 30000\n"
      "[scene]\nseed = 3\nobjects = 3\n";
  if (fd >= 0) {
    (void)!write(fd, text.data(), text.size());
    close(fd);
  }
  setenv("TAVIK_SENSOR_INI", path, 1);
  return std::string(path);
}();

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    dir_ = "/tmp/imagelink-stream-" + std::to_string(getpid());
    std::filesystem::create_directories(dir_);
    OpenSettingsStore();
    OpenVerboseLog();
    ConfigureStored();
    set_stream_fr_div(4, 1, 5, nullptr);
    set_callbacks(&Consumer::OnReady, &consumer_, &Consumer::OnReady, &consumer_,
                  &Consumer::OnReady, &consumer_, &Consumer::OnReady, &consumer_);
    init_chip();
  }
  void TearDown() override {
    consumer_.Finish();
    deinit_chip();
    if (!HasFailure())
      std::filesystem::remove_all(dir_);
  }
  void Start() {
    TakeLog();
    EXPECT_EQ(apply_static_settings_startup(nullptr), 0);
    EXPECT_TRUE(g_ok_to_use_mcfw);
    pipeline_init();
  }
  // Plays the time thread for a while: every stream's overlay twice a second.
  static void RunFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      for (unsigned s = 0; s < 7; ++s)
        update_osd_overlays(s);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::map<std::string, std::string> Probe(const std::string& path) {
    std::map<std::string, std::string> values;
    std::istringstream in(RunProgram({"ffprobe", "-v", "error", "-show_streams", path}));
    std::string line;
    while (std::getline(in, line)) {
      const auto eq = line.find('=');
      if (eq != std::string::npos)
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
  }
  static std::vector<uint8_t> Join(const std::vector<Bits>& bits, std::size_t from = 0,
                                   std::size_t to = SIZE_MAX) {
    std::vector<uint8_t> all;
    for (std::size_t i = from; i < bits.size() && i < to; ++i)
      all.insert(all.end(), bits[i].data.begin(), bits[i].data.end());
    return all;
  }

  Consumer consumer_;
  std::string dir_;
};

constexpr uint32_t kBitsIn1 = 0x3000001e, kBitsIn2 = 0x3000001f, kFramesIn1 = 0x3000001a;

// The stream's period: its shortest step between time stamps (a dropped
// picture only makes a step longer).
template <typename T>
double Period(const std::vector<T>& items) {
  uint32_t shortest = UINT32_MAX;
  for (std::size_t i = 1; i < items.size(); ++i)
    shortest = std::min(shortest, items[i].time_stamp - items[i - 1].time_stamp);
  return shortest;
}

TEST_F(StreamTest, StoredSettingsGiveTheirStreamsAndRunningChangesAct) {
  Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const uint32_t changed = ChipInspection::ChipTimeMs();
  EXPECT_EQ(set_encode(0, 2, -1, 250000, -1, nullptr), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  const uint32_t idr_at = ChipInspection::ChipTimeMs();
  EXPECT_EQ(force_idr_frame(0, nullptr), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));

  const auto main = consumer_.BitsOf(kBitsIn1, 0);
  ASSERT_GT(main.size(), 60u);
  auto info = Probe(Write("main.h264", Join(main)));
  EXPECT_EQ(info["profile"], "High");
  EXPECT_EQ(info["width"], "640");
  EXPECT_EQ(info["height"], "360");
  // Two seconds of stream before the change against two seconds from one
  // second after it, per picture delivered (a busy machine loses some).
  uint64_t before = 0, after = 0;
  int before_pictures = 0, after_pictures = 0;
  for (const auto& b : main) {
    const int32_t t = static_cast<int32_t>(b.time_stamp - changed);
    if (t >= -2000 && t < 0)
      before += b.data.size(), ++before_pictures;
    if (t >= 1000 && t < 3000)
      after += b.data.size(), ++after_pictures;
  }
  ASSERT_GT(before_pictures, 10);
  ASSERT_GT(after_pictures, 10);
  const double rate_before = before * 8.0 / before_pictures * 30;
  const double rate_after = after * 8.0 / after_pictures * 30;
  EXPECT_NEAR(rate_before / 1e6, 2.0, 0.8);  // Mbit/s
  EXPECT_LT(rate_after * 2, rate_before);
  bool idr = false;
  for (const auto& b : main) {
    const int32_t t = static_cast<int32_t>(b.time_stamp - idr_at);
    idr = idr || (t >= -100 && t < 200 && b.key);
  }
  EXPECT_TRUE(idr);

  const auto small = consumer_.BitsOf(kBitsIn1, 2);
  info = Probe(Write("small.h264", Join(small)));
  EXPECT_EQ(info["profile"], "Constrained Baseline");
  EXPECT_EQ(info["width"], "320");
  EXPECT_EQ(info["height"], "180");
  ASSERT_GT(small.size(), 10u);
  EXPECT_NEAR(Period(small), 100, 1);
  const auto jpegs = consumer_.BitsOf(kBitsIn1, 1);
  ASSERT_GT(jpegs.size(), 10u);
  info = Probe(Write("one.jpg", jpegs[5].data));
  EXPECT_EQ(info["codec_name"], "mjpeg");
  EXPECT_EQ(info["width"], "320");
  EXPECT_EQ(info["height"], "240");
  EXPECT_NEAR(Period(jpegs), 66.7, 1);
  const auto snaps = consumer_.BitsOf(kBitsIn2, 0);
  ASSERT_GT(snaps.size(), 5u);
  info = Probe(Write("snap.jpg", snaps[3].data));
  EXPECT_EQ(info["width"], "640");
  EXPECT_EQ(info["height"], "480");
  const auto raw = consumer_.FramesOf(kFramesIn1, 0);
  ASSERT_GT(raw.size(), 10u);
  EXPECT_EQ(raw[3].width, 160u);
  EXPECT_EQ(raw[3].height, 120u);
  EXPECT_NEAR(Period(raw), 133.3, 1);

  // A stored size takes effect through a rebuild; buffers flowing again end
  // its second wait (the test plays the exchange thread's count).
  set_stream_dim(0, 1, 320, 240, nullptr);
  std::thread flowing([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    inc_check_out_count(1);
  });
  TakeLog();
  const auto rebuild_start = std::chrono::steady_clock::now();
  EXPECT_EQ(apply_static_settings(nullptr), 0);
  flowing.join();
  EXPECT_LT(std::chrono::steady_clock::now() - rebuild_start, std::chrono::seconds(4));
  inc_check_out_count(-1);
  for (const auto& l : TakeLog())
    EXPECT_EQ(l.text.find("Timeout"), std::string::npos) << l.text;
  EXPECT_TRUE(g_ok_to_use_mcfw);
  const std::size_t seen = consumer_.BitsOf(kBitsIn1, 0).size();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const auto rebuilt = consumer_.BitsOf(kBitsIn1, 0);
  ASSERT_GT(rebuilt.size(), seen + 10);
  EXPECT_EQ(rebuilt.back().width, 320u);
  std::size_t first = 0;  // the new chain's first picture
  while (first < rebuilt.size() && rebuilt[first].width != 320)
    ++first;
  info = Probe(Write("rebuilt.h264", Join(rebuilt, first)));
  EXPECT_EQ(info["width"], "320");
  EXPECT_EQ(info["height"], "240");

  // Equal configurations: nothing happens, not even to the ready flag.
  g_ok_to_use_mcfw = false;
  EXPECT_EQ(apply_static_settings(nullptr), 0);
  EXPECT_FALSE(g_ok_to_use_mcfw);
  g_ok_to_use_mcfw = true;
  destroy_pipeline();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  consumer_.Finish();
  EXPECT_EQ(ChipInspection::OutstandingBuffers(), 0u);
}

TEST_F(StreamTest, ReconfigurationWaitsFollowTheCheckOutCount) {
  Start();
  // Buffers still out: the first wait gives up with its line; the second
  // sees buffers out at once.
  inc_check_out_count(1);
  set_encode(0, 1, -1, -1, 20, nullptr);
  TakeLog();
  EXPECT_EQ(apply_static_settings(nullptr), 0);
  auto lines = TakeLog();
  EXPECT_TRUE(Logged(lines, 3,
                     "Timeout waiting for buffer return prior to pipeline re-config. 1 buffers "
                     "still outstanding"));
  EXPECT_FALSE(Logged(lines, 3, "Timeout waiting for pipeline to restart after re-config. "));
  // Nothing out and nothing coming back: the second wait gives up.
  inc_check_out_count(-1);
  set_encode(0, 1, -1, -1, 25, nullptr);
  EXPECT_EQ(apply_static_settings(nullptr), 0);
  lines = TakeLog();
  EXPECT_FALSE(Logged(lines, 3,
                      "Timeout waiting for buffer return prior to pipeline re-config. 0 buffers "
                      "still outstanding"));
  EXPECT_TRUE(Logged(lines, 3, "Timeout waiting for pipeline to restart after re-config. "));
  EXPECT_TRUE(g_ok_to_use_mcfw);
  int gop = 0;
  get_encode(0, 2, nullptr, nullptr, &gop, nullptr);
  EXPECT_EQ(gop, 25);
  destroy_pipeline();
}

struct Shape {
  const char* kind;
  int x0, y0, x1, y1;
  int y, cb, cr;
};

std::string Json(const std::string& path, const char* format, int w, int h, int tolerance,
                 const std::vector<Shape>& shapes) {
  std::ostringstream out;
  out << "{\"path\": \"" << path << "\", \"format\": \"" << format << "\", \"width\": " << w
      << ", \"height\": " << h << ", \"tolerance\": " << tolerance << ", \"rects\": [";
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const Shape& s = shapes[i];
    out << (i ? ", " : "") << "{\"kind\": \"" << s.kind << "\", \"x0\": " << s.x0
        << ", \"y0\": " << s.y0 << ", \"x1\": " << s.x1 << ", \"y1\": " << s.y1
        << ", \"y\": " << s.y << ", \"cb\": " << s.cb << ", \"cr\": " << s.cr << "}";
  }
  out << "]}";
  return out.str();
}

TEST_F(StreamTest, OverlaysShowInTheDecodedPictures) {
  // A 256 x 128 logo in RGB 200, 100, 50 (Y 124, Cb 86, Cr 182).
  const std::string logo = dir_ + "/logo.ppm";
  {
    std::ofstream out(logo, std::ios::binary);
    out << "P6\n256 128\n255\n";
    for (int i = 0; i < 256 * 128; ++i)
      out << static_cast<char>(200) << static_cast<char>(100) << static_cast<char>(50);
  }
  set_stream_dim(3, 1, 320, 240, nullptr);
  set_stream_fr_div(3, 1, 1, nullptr);
  set_stream_dim(4, 1, 1280, 960, nullptr);
  set_osd_settings(3, 1, 1, 0, "", "%H:%M:%S", nullptr);
  set_osd_settings(4, 1, 0, 5, "GATE", "", nullptr);
  set_logo_settings(4, 1, 1, 1, logo.c_str(), nullptr);
  set_view_box_settings(4, 1, 0, 1, 100, 100, 400, 400, 235, 128, 128, nullptr);
  Start();
  RunFor(std::chrono::milliseconds(2600));
  destroy_pipeline();
  consumer_.Finish();
  EXPECT_EQ(ChipInspection::OutstandingAllocations(), 0u);

  std::vector<std::string> pictures;
  const auto raw = consumer_.FramesOf(kFramesIn1, 0);
  ASSERT_GT(raw.size(), 15u);
  // The time text changes as the seconds go by: over the run its box shows
  // more than one picture.
  auto text_box = [](const Frame& f) {
    std::vector<uint8_t> box;
    for (int y = 8; y < 18; ++y)
      box.insert(box.end(), f.luma.begin() + y * 320 + 8, f.luma.begin() + y * 320 + 58);
    return box;
  };
  std::set<std::vector<uint8_t>> texts;
  for (const auto& f : raw)
    texts.insert(text_box(f));
  EXPECT_GE(texts.size(), 2u);
  for (std::size_t i = raw.size() / 2; i < raw.size(); i += 10) {
    std::vector<uint8_t> bytes = raw[i].luma;
    bytes.insert(bytes.end(), raw[i].chroma.begin(), raw[i].chroma.end());
    pictures.push_back(Json(Write("raw" + std::to_string(i) + ".nv12", bytes), "nv12", 320, 240,
                            3, {{"text", 8, 8, 58, 18, 0, 0, 0}}));
  }
  const auto snaps = consumer_.BitsOf(kBitsIn2, 0);
  ASSERT_GT(snaps.size(), 6u);
  for (std::size_t i = snaps.size() - 4; i < snaps.size(); i += 2) {
    const auto jpg = Write("snap" + std::to_string(i) + ".jpg", snaps[i].data);
    const auto yuv = dir_ + "/snap" + std::to_string(i) + ".yuv";
    RunProgram({"ffmpeg", "-v", "error", "-i", jpg, "-f", "rawvideo", "-pix_fmt", "yuvj420p", yuv});
    std::vector<Shape> shapes;
    for (const auto& o : ChipInspection::Objects(snaps[i].time_stamp))
      shapes.push_back({"fill", 2 * o.x0, 2 * o.y0, 2 * o.x1, 2 * o.y1, o.y, o.cb, o.cr});
    shapes.push_back({"fill", 128, 576, 384, 864, 200, 180, 60});      // privacy region 0
    shapes.push_back({"outline", 128, 96, 512, 384, 235, 128, 128});   // view box 0
    shapes.push_back({"fill", 1112, 8, 1272, 88, 124, 86, 182});       // logo, top right
    shapes.push_back({"text", 576, 906, 702, 952, 0, 0, 0});           // "GATE", bottom centre
    pictures.push_back(Json(yuv, "yuv420p", 1280, 960, 10, shapes));
  }
  std::string list = "[";
  for (std::size_t i = 0; i < pictures.size(); ++i)
    list += (i ? ",\n" : "") + pictures[i];
  list += "]";
  const auto json = Write("pictures.json", std::vector<uint8_t>(list.begin(), list.end()));
  int status = 0;
  const auto report = RunProgram(
      {TAVIK_PYTHON, TAVIK_SOURCE_DIR "/platform/chip/tests/scene_check.py", json}, &status);
  EXPECT_EQ(status, 0) << report;
}

}  // namespace
