#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>
#include <sstream>
#include <thread>

#include "Chain.h"
#include "Consumer.h"
#include "chip/ChipInspection.h"
#include "chip/link_api.h"

namespace {

using namespace chiptest;
using tavik::platform::chip::ChipCall;
using tavik::platform::chip::ChipInspection;

constexpr uint32_t kCapture = 0x2000003a;
constexpr uint32_t kEncoder = 0x10000025;
constexpr uint32_t kBitsIn1 = 0x3000001e;
constexpr uint32_t kBitsIn2 = 0x3000001f;
constexpr uint32_t kFramesIn1 = 0x3000001a;
constexpr uint32_t kFramesIn2 = 0x3000001b;
constexpr double kPeriodMs = 1000.0 / 30;

// Every test process sees the same small sensor.
const std::string kSensorIni = [] {
  char path[] = "/tmp/chip-sensor-XXXXXX";
  const int fd = mkstemp(path);
  const std::string text =
      "[sensor]\nwidth = 640\nheight = 480\nframe_rate_milli_hz = 30000\n"
      "[scene]\nseed = 7\nobjects = 4\n";
  if (fd >= 0) {
    (void)!write(fd, text.data(), text.size());
    close(fd);
  }
  setenv("TAVIK_SENSOR_INI", path, 1);
  return std::string(path);
}();

class ChipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("chip-test-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure())
      std::filesystem::remove_all(dir_);
  }

  void Build(const Chain& chain) {
    chain_ = chain;
    System_init();
    System_linkControl(0x2000004e, 0xa000, nullptr, 0, 1);
    for (auto& [id, record] : chain_) {
      ASSERT_EQ(System_linkCreate(id, record.data(), static_cast<uint32_t>(record.size())), 0)
          << std::hex << id;
      if (id == kCapture)
        System_linkControl(id, 0x1000, nullptr, 0, 1);
    }
  }
  void Start(const std::vector<uint32_t>& order) {
    for (uint32_t id : order)
      ASSERT_EQ(System_linkStart(id), 0) << std::hex << id;
  }
  // Stops from the capture onwards, deletes in the opposite order.
  void Destroy() {
    for (const auto& [id, record] : chain_)
      System_linkStop(id);
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it)
      System_linkDelete(it->first);
    System_deInit();
    chain_.clear();
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Lets what was captured reach the consumer.
  static void Drain() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }
  static void Control(uint32_t link, uint32_t command, std::vector<uint32_t> words) {
    System_linkControl(link, command, words.data(), static_cast<uint32_t>(words.size() * 4), 1);
  }

  std::filesystem::path dir_;
  Chain chain_;
};

std::vector<uint8_t> Join(const std::vector<Bits>& bits) {
  std::vector<uint8_t> all;
  for (const auto& b : bits)
    all.insert(all.end(), b.data.begin(), b.data.end());
  return all;
}

// NAL unit types of an Annex B access unit, in order.
std::vector<int> NalTypes(const std::vector<uint8_t>& au) {
  std::vector<int> types;
  for (std::size_t i = 0; i + 3 < au.size(); ++i) {
    if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
      types.push_back(au[i + 3] & 0x1f);
      i += 3;
    }
  }
  return types;
}

// "key=value" lines of ffprobe's default output, as a map (last one wins).
std::map<std::string, std::string> Probe(const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {"ffprobe", "-v", "error"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  std::map<std::string, std::string> values;
  std::istringstream in(RunProgram(argv));
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos)
      values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// ffprobe's key-frame flags of every decoded picture of a file.
std::vector<int> KeyFrames(const std::string& path) {
  std::istringstream in(RunProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                             "frame=key_frame", "-of", "csv=p=0", path}));
  std::vector<int> keys;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty())
      keys.push_back(std::stoi(line));
  return keys;
}

// Time stamps step by the stream's period (d capture periods of 33.3 ms,
// rounded to whole milliseconds), or by a multiple where pictures were
// dropped. Returns the number of pictures missing.
std::size_t ExpectPeriod(const std::vector<uint32_t>& stamps, int divisor) {
  EXPECT_GE(stamps.size(), 2u);
  std::size_t missing = 0;
  const double period = divisor * kPeriodMs;
  for (std::size_t i = 1; i < stamps.size(); ++i) {
    const double step = static_cast<uint32_t>(stamps[i] - stamps[i - 1]);
    const double periods = std::round(step / period);
    EXPECT_GE(periods, 1.0) << "at " << i;
    EXPECT_NEAR(step, periods * period, 1.0) << "at " << i;
    missing += static_cast<std::size_t>(std::max(0.0, periods - 1));
  }
  return missing;
}

uint64_t Dropped(std::initializer_list<uint32_t> links, uint32_t channel) {
  uint64_t n = 0;
  for (uint32_t link : links)
    n += ChipInspection::Count(link, channel).dropped;
  return n;
}

TEST_F(ChipTest, StandardChainEncodesH264JpegAndRawFramesThatFfprobeReads) {
  Consumer consumer;
  ChainSetup s;
  s.callback = &Consumer::OnReady;
  s.context = &consumer;
  s.streams[0] = {9, 100, 640, 480, 1, 800000, 1000000, 15, 30};
  s.streams[1] = {24, 100, 320, 240, 2};
  s.streams[2] = {7, 66, 320, 240, 1, 300000, 300000, 30, 30};
  s.streams[3] = {0, 0, 320, 240, 3};
  s.streams[4] = {0, 0, 640, 480, 5};
  s.streams[4].quality = 80;
  Build(StandardChain(s));
  const uint32_t start_ms = ChipInspection::ChipTimeMs();
  Start(kStandardStart);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const uint32_t idr_at = ChipInspection::ChipTimeMs();
  Control(kEncoder, 0x5007, {0});
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  System_linkStop(kCapture);
  const uint32_t stop_ms = ChipInspection::ChipTimeMs();
  Drain();
  Destroy();
  consumer.Finish();
  EXPECT_EQ(ChipInspection::OutstandingBuffers(), 0u);
  EXPECT_TRUE(ChipInspection::Links().empty());
  EXPECT_GT(consumer.Callbacks(), 10u);

  // Stream 0: high profile, IDR led by SPS and PPS every 15 pictures and
  // right after the control, no SEI.
  const auto main = consumer.BitsOf(kBitsIn1, 0);
  ASSERT_GT(main.size(), 25u);
  const auto main_path = Write("main.h264", Join(main));
  auto info = Probe({"-show_streams", main_path});
  EXPECT_EQ(info["codec_name"], "h264");
  EXPECT_EQ(info["profile"], "High");
  EXPECT_EQ(info["width"], "640");
  EXPECT_EQ(info["height"], "480");
  std::vector<int> ours;
  std::vector<uint32_t> stamps;
  for (const auto& b : main) {
    ours.push_back(b.key ? 1 : 0);
    stamps.push_back(b.time_stamp);
    EXPECT_EQ(b.coding_type, 9u);
    EXPECT_EQ(b.width, 640u);
    const auto types = NalTypes(b.data);
    EXPECT_EQ(std::count(types.begin(), types.end(), 6), 0) << "SEI";
    if (b.key) {
      ASSERT_GE(types.size(), 3u);
      EXPECT_EQ(types[0], 7);
      EXPECT_EQ(types[1], 8);
      EXPECT_EQ(types[2], 5);
    } else {
      EXPECT_EQ(types, std::vector<int>{1});
    }
  }
  EXPECT_EQ(KeyFrames(main_path), ours);
  ExpectPeriod(stamps, 1);
  std::vector<std::size_t> idrs;
  for (std::size_t i = 0; i < ours.size(); ++i)
    if (ours[i])
      idrs.push_back(i);
  ASSERT_FALSE(idrs.empty());
  EXPECT_EQ(idrs[0], 0u);
  // The first picture captured after the control (at most the two queued
  // before it came earlier) is an IDR outside the GOP's rhythm.
  std::size_t after = 0;
  while (after < main.size() && static_cast<int32_t>(main[after].time_stamp - idr_at) < 0)
    ++after;
  // Natural IDRs fall every 15 pictures (0, 0.5 s, ...); the forced one
  // right after the control (at 2.5 s) may coincide with one only when
  // pictures were lost before it.
  bool forced = false;
  for (std::size_t k = after >= 3 ? after - 3 : 0; k < std::min(main.size(), after + 3); ++k)
    forced = forced || ours[k];
  EXPECT_TRUE(forced) << "no IDR near picture " << after;
  for (std::size_t i = 1; i < idrs.size(); ++i)
    EXPECT_LE(idrs[i] - idrs[i - 1], 15u);

  // Stream 2: baseline.
  const auto small = consumer.BitsOf(kBitsIn1, 2);
  ASSERT_GT(small.size(), 15u);
  info = Probe({"-show_streams", Write("small.h264", Join(small))});
  EXPECT_EQ(info["profile"], "Constrained Baseline");
  EXPECT_EQ(info["width"], "320");
  EXPECT_EQ(small[0].coding_type, 7u);

  // Stream 1: JPEG through the encoder at half the rate.
  const auto jpegs = consumer.BitsOf(kBitsIn1, 1);
  ASSERT_GT(jpegs.size(), 10u);
  EXPECT_EQ(jpegs[0].coding_type, 0u);
  info = Probe({"-show_streams", Write("one.jpg", jpegs[3].data)});
  EXPECT_EQ(info["codec_name"], "mjpeg");
  EXPECT_EQ(info["width"], "320");
  EXPECT_EQ(info["height"], "240");
  stamps.clear();
  for (const auto& b : jpegs)
    stamps.push_back(b.time_stamp);
  ExpectPeriod(stamps, 2);

  // Stream 4: JPEG link at a fifth of the rate.
  const auto snaps = consumer.BitsOf(kBitsIn2, 0);
  ASSERT_GT(snaps.size(), 5u);
  info = Probe({"-show_streams", Write("snap.jpg", snaps.back().data)});
  EXPECT_EQ(info["width"], "640");
  EXPECT_EQ(info["height"], "480");
  stamps.clear();
  for (const auto& b : snaps)
    stamps.push_back(b.time_stamp);
  ExpectPeriod(stamps, 5);

  // Stream 3: NV12 frames at a third of the rate.
  const auto raw = consumer.FramesOf(kFramesIn1, 0);
  ASSERT_GT(raw.size(), 10u);
  std::vector<uint8_t> nv12;
  stamps.clear();
  for (const auto& f : raw) {
    EXPECT_EQ(f.pitch, 320u);
    nv12.insert(nv12.end(), f.luma.begin(), f.luma.end());
    nv12.insert(nv12.end(), f.chroma.begin(), f.chroma.end());
    stamps.push_back(f.time_stamp);
  }
  ExpectPeriod(stamps, 3);
  std::istringstream frames(RunProgram({"ffprobe", "-v", "error", "-f", "rawvideo", "-pixel_format", "nv12",
                                 "-video_size", "320x240", "-count_frames", "-show_entries",
                                 "stream=nb_read_frames,width", "-of", "csv=p=0",
                                 Write("raw.nv12", nv12)}));
  std::string line;
  std::getline(frames, line);
  EXPECT_EQ(line, "320," + std::to_string(raw.size()));

  // Pictures delivered and dropped account for the time the chain ran.
  // Frames the capture thread was too late for count as its drops.
  const auto capture = ChipInspection::Count(kCapture, 0);
  EXPECT_NEAR(capture.delivered + capture.dropped, (stop_ms - start_ms) / kPeriodMs, 3.0);
  const double sensor_frames = capture.delivered + capture.dropped;
  const struct {
    uint32_t link, channel;
    uint32_t worker;  // the encoder on the way
    uint32_t scaler_channel;
    int divisor;
    std::size_t delivered;
  } kCounts[] = {{kBitsIn1, 0, kEncoder, 1, 1, main.size()},
                 {kBitsIn1, 1, kEncoder, 2, 2, jpegs.size()},
                 {kBitsIn1, 2, kEncoder, 3, 1, small.size()},
                 {kBitsIn2, 0, 0x2000003b, 0, 5, snaps.size()},
                 {kFramesIn1, 0, 0, 4, 3, raw.size()}};
  for (const auto& c : kCounts) {
    SCOPED_TRACE(c.divisor);
    EXPECT_EQ(ChipInspection::Count(c.link, c.channel).delivered, c.delivered);
    const double accounted = c.delivered + Dropped({c.link, c.worker}, c.channel) +
                             Dropped({0x20000042}, c.scaler_channel);
    EXPECT_NEAR(accounted, std::ceil(sensor_frames / c.divisor), 1.0);
  }
}

TEST_F(ChipTest, H264HoldsItsBitRateAndFollowsARunningChange) {
  Consumer consumer;
  ChainSetup s;
  s.callback = &Consumer::OnReady;
  s.context = &consumer;
  s.streams[0] = {8, 77, 640, 480, 1, 1000000, 1200000, 30, 30};
  s.streams[1].divisor = s.streams[2].divisor = s.streams[3].divisor = s.streams[4].divisor = 30000;
  s.streams[1].width = s.streams[2].width = s.streams[3].width = s.streams[4].width = 64;
  s.streams[1].height = s.streams[2].height = s.streams[3].height = s.streams[4].height = 64;
  Build(StandardChain(s));
  Start(kStandardStart);
  std::this_thread::sleep_for(std::chrono::milliseconds(5600));
  Control(kEncoder, 0x5003, {0, 400000});
  std::this_thread::sleep_for(std::chrono::milliseconds(7500));
  Destroy();
  consumer.Finish();
  const auto bits = consumer.BitsOf(kBitsIn1, 0);
  ASSERT_GT(bits.size(), 150u);
  EXPECT_EQ(Probe({"-show_streams", Write("main.h264", Join(bits))})["profile"], "Main");
  // Bits per second over 5 s of stream time from `from` ms after the first
  // picture, counted per picture delivered: pictures a busy machine had no
  // time for lower the rate by their share, not by the encoder's doing.
  auto rate = [&](uint32_t from) {
    uint64_t bytes = 0;
    int pictures = 0;
    for (const auto& b : bits) {
      const uint32_t t = b.time_stamp - bits[0].time_stamp;
      if (t >= from && t < from + 5000) {
        bytes += b.data.size();
        ++pictures;
      }
    }
    EXPECT_GT(pictures, 60);
    return pictures == 0 ? 0.0 : bytes * 8.0 / pictures * 30;
  };
  EXPECT_NEAR(rate(0), 1000000, 250000);
  // Two seconds after the change, the new rate holds.
  EXPECT_NEAR(rate(bits.back().time_stamp - bits[0].time_stamp - 5000), 400000, 100000);
}

TEST_F(ChipTest, PsnrChainPairsSourceAndDecodedFrames) {
  ChipInspection::SetPoolSize(32);
  Consumer consumer({kFramesIn2});
  ChainSetup s;
  s.callback = &Consumer::OnReady;
  s.context = &consumer;
  s.streams[0] = {9, 100, 320, 240, 1, 500000, 500000, 30, 30};
  s.streams[4] = {0, 0, 160, 120, 30000};
  Build(PsnrChain(s));
  Start(kPsnrStart);
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  System_linkStop(kCapture);
  Drain();
  Destroy();
  consumer.Finish();
  EXPECT_EQ(ChipInspection::OutstandingBuffers(), 0u);
  const auto sources = consumer.FramesOf(kFramesIn1, 0);
  const auto decoded = consumer.FramesOf(kFramesIn2, 0);
  const auto encoded = consumer.BitsOf(kBitsIn1, 0);
  ASSERT_GT(sources.size(), 20u);
  ASSERT_EQ(sources.size(), decoded.size());
  EXPECT_GE(encoded.size(), decoded.size());
  std::map<uint32_t, const Frame*> by_time;
  for (const auto& f : decoded) {
    EXPECT_EQ(f.pitch, 320u + 64u);
    by_time[f.time_stamp] = &f;
  }
  auto psnr = [](const Frame& a, const Frame& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.luma.size(); ++i)
      sum += (a.luma[i] - b.luma[i]) * (a.luma[i] - b.luma[i]);
    return 10 * std::log10(65025 / std::max(sum / a.luma.size(), 1e-9));
  };
  double paired = 0, shifted = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    auto it = by_time.find(sources[i].time_stamp);
    ASSERT_NE(it, by_time.end()) << sources[i].time_stamp;
    const double p = psnr(sources[i], *it->second);
    EXPECT_GT(p, 24.0);
    EXPECT_LT(p, 60.0);
    paired += p;
    if (i > 0)
      shifted += psnr(sources[i - 1], *it->second);
  }
  // Each decoded frame is its own source's, not a neighbour's.
  EXPECT_GT(paired / sources.size(), shifted / (sources.size() - 1) + 1.0);
  // The decoded frames are what any decoder makes of the stream, exactly
  // so while the host took every coded picture (a lost one would
  // leave those after it without their reference).
  if (ChipInspection::Count(kBitsIn1, 0).dropped != 0)
    return;
  const auto yuv = RunProgram({"ffmpeg", "-v", "error", "-i", Write("psnr.h264", Join(encoded)),
                               "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
  constexpr std::size_t kFrameBytes = 320 * 240 * 3 / 2;
  ASSERT_EQ(yuv.size(), encoded.size() * kFrameBytes);
  std::map<uint32_t, std::size_t> index;
  for (std::size_t i = 0; i < encoded.size(); ++i)
    index[encoded[i].time_stamp] = i;
  std::size_t compared = 0;
  for (const auto& f : decoded) {
    auto it = index.find(f.time_stamp);
    if (it == index.end())
      continue;
    EXPECT_EQ(0, std::memcmp(yuv.data() + it->second * kFrameBytes, f.luma.data(), f.luma.size()))
        << f.time_stamp;
    ++compared;
  }
  EXPECT_GE(compared + 1, decoded.size());
}

TEST_F(ChipTest, CoresAnswerTheHandshakesAndTheHeapComesWithSysLink) {
  ChipInspection::ClearCalls();
  EXPECT_EQ(SharedRegion_getHeap(1), nullptr);
  SYS_PRI_dmmPriSet("ISS", 0);
  SYS_PRI_l3BwRegSet("ISS", 3, 3, 100, 1000);
  char params[] = "SharedRegion.entry[1].cacheEnable=TRUE;";
  SysLink_params = params;
  SysLink_setup();
  void* heap = SharedRegion_getHeap(1);
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(SharedRegion_getHeap(2), nullptr);
  const uint16_t vpss = MultiProc_getId("VPSS-M3");
  const uint16_t video = MultiProc_getId("VIDEO-M3");
  EXPECT_NE(vpss, video);
  FirmwareLoad_startup(vpss, "/opt/ipnc/firmware/ipnc_rdk_fw_m3vpss.xem3");
  FirmwareLoad_startup(video, "/opt/ipnc/firmware/ipnc_rdk_fw_m3video.xem3");
  const int32_t core = RemoteDebug_getCoreId("m3vpss");
  EXPECT_EQ(RemoteDebug_getChar(0xBFF00000, core, 's', -1), 0);
  for (char c : {'T', 'P', 'x'}) {
    RemoteDebug_putChar(0xBFF00000, core, c);
    EXPECT_EQ(RemoteDebug_getChar(0xBFF00000, core, c == 'T' ? 't' : c == 'P' ? 'p' : 'e', -1), 0);
  }
  FirmwareLoad_shutdown(video);
  FirmwareLoad_shutdown(vpss);
  // A stopped core answers nothing; the wait ends at its time-out.
  RemoteDebug_putChar(0xBFF00000, core, 'T');
  EXPECT_EQ(RemoteDebug_getChar(0xBFF00000, core, 't', 50), -1);
  EXPECT_EQ(ChipInspection::Handshakes(),
            (std::vector<std::string>{"m3vpss<s", "m3vpss>T", "m3vpss<t", "m3vpss>P", "m3vpss<p",
                                      "m3vpss>x", "m3vpss<e", "m3vpss>T"}));
  EXPECT_EQ(ChipInspection::FirmwareLoads(),
            (std::vector<std::string>{"VPSS-M3=/opt/ipnc/firmware/ipnc_rdk_fw_m3vpss.xem3",
                                      "VIDEO-M3=/opt/ipnc/firmware/ipnc_rdk_fw_m3video.xem3"}));
  EXPECT_EQ(ChipInspection::PriorityCalls(),
            (std::vector<std::string>{"dmm ISS 0", "l3 ISS 3 3 100 1000"}));
  EXPECT_EQ(ChipInspection::SysLinkParams(), params);

  void* a = Memory_alloc(heap, 1000, 32, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 32, 0u);
  const uint32_t pa = Memory_translate(a, 0);
  EXPECT_NE(pa, 0u);
  EXPECT_EQ(Memory_translate(static_cast<char*>(a) + 10, 0), pa + 10);
  int local;
  EXPECT_EQ(Memory_translate(&local, 0), 0u);
  EXPECT_EQ(ChipInspection::OutstandingAllocations(), 1u);
  Memory_free(heap, a, 1000);
  Memory_free(heap, a, 1000);  // twice: ignored
  EXPECT_EQ(ChipInspection::OutstandingAllocations(), 0u);
  SysLink_destroy();
  EXPECT_EQ(SharedRegion_getHeap(1), nullptr);
}

TEST_F(ChipTest, RecordsCallsAndRefusesUnknownLinks) {
  ChipInspection::ClearCalls();
  ChainSetup s;
  s.streams[3] = {0, 0, 64, 48, 1};
  Build(StandardChain(s));
  EXPECT_EQ(System_linkCreate(0x2000ffff, nullptr, 0), -1);
  uint32_t words[] = {2, 4, 1};
  System_linkControl(0x20000042, 0x9000, words, sizeof words, 1);
  words[0] = 99;  // the control took its copy
  const auto calls = ChipInspection::Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, ChipCall::Kind::kSystemInit);
  EXPECT_EQ(calls[1].kind, ChipCall::Kind::kControl);
  EXPECT_EQ(calls[1].link, 0x2000004eu);
  EXPECT_EQ(calls[1].command, 0xa000u);
  EXPECT_EQ(calls[2].kind, ChipCall::Kind::kCreate);
  EXPECT_EQ(calls[2].link, kCapture);
  EXPECT_EQ(calls[2].bytes, chain_[0].second);
  EXPECT_EQ(calls[3].command, 0x1000u);
  EXPECT_EQ(calls.back().command, 0x9000u);
  EXPECT_EQ(calls.back().bytes, (std::vector<uint8_t>{2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(ChipInspection::CreateRecord(0x2000003d), chain_[3].second);
  Destroy();
  EXPECT_FALSE(ChipInspection::CreateRecord(0x2000003d).has_value());
  Bitstream_BufList list;
  list.count = 5;
  EXPECT_EQ(IpcBitsInLink_getFullVideoBitStreamBufs(kBitsIn2, &list), -1);
  EXPECT_EQ(list.count, 0u);
}

TEST_F(ChipTest, PoolBoundsLentBuffersAndLateReturnsAreIgnored) {
  ChipInspection::SetPoolSize(2);
  Consumer consumer;
  consumer.Hold(true);
  ChainSetup s;
  s.callback = &Consumer::OnReady;
  s.context = &consumer;
  s.streams[3] = {0, 0, 64, 48, 1};
  s.streams[4] = {0, 0, 64, 48, 1};
  for (int k = 0; k < 3; ++k)
    s.streams[k].divisor = 30000, s.streams[k].width = 64, s.streams[k].height = 48;
  Build(StandardChain(s));
  ChipInspection::SetPoolSize(8);
  Start(kStandardStart);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  consumer.Finish();
  const auto held = consumer.HeldFrames();
  ASSERT_EQ(held.size(), 2u);
  EXPECT_GE(ChipInspection::Count(kFramesIn1, 0).dropped, 10u);
  EXPECT_EQ(ChipInspection::OutstandingBuffers(), 2u + consumer.HeldBits().size());
  // Given back twice: the second is ignored.
  VIDFrame_BufList one;
  one.count = 1;
  one.frames[0] = held[0].second;
  const uint64_t bad = ChipInspection::BadReturns();
  EXPECT_EQ(IpcFramesInLink_putEmptyVideoFrames(kFramesIn1, &one), 0);
  EXPECT_EQ(IpcFramesInLink_putEmptyVideoFrames(kFramesIn1, &one), -1);
  EXPECT_EQ(ChipInspection::BadReturns(), bad + 1);
  // A lent frame outlives its link; giving it back afterwards is ignored.
  const auto copy = consumer.FramesOf(kFramesIn1, 0)[1];
  Destroy();
  const VIDFrame_Buf& kept = held[1].second;
  EXPECT_EQ(std::memcmp(kept.cpu_address, copy.luma.data(), copy.luma.size()), 0);
  one.frames[0] = kept;
  EXPECT_EQ(IpcFramesInLink_putEmptyVideoFrames(kFramesIn1, &one), -1);
  for (Bitstream_Buf* b : consumer.HeldBits()) {
    Bitstream_BufList list;
    list.count = 1;
    list.buffers[0] = b;
    IpcBitsInLink_putEmptyVideoBitStreamBufs(kBitsIn2, &list);
  }
  EXPECT_EQ(ChipInspection::OutstandingBuffers(), 0u);
}

TEST_F(ChipTest, ChipClockWrapsFromASetStart) {
  ChipInspection::SetClockStart(0xFFFFFFFFu - 300);
  Consumer consumer;
  ChainSetup s;
  s.callback = &Consumer::OnReady;
  s.context = &consumer;
  s.streams[3] = {0, 0, 64, 48, 1};
  for (int k : {0, 1, 2, 4})
    s.streams[k].divisor = 30000, s.streams[k].width = 64, s.streams[k].height = 48;
  Build(StandardChain(s));
  Start(kStandardStart);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  Destroy();
  consumer.Finish();
  ChipInspection::SetClockStart(0);
  std::vector<uint32_t> stamps;
  for (const auto& f : consumer.FramesOf(kFramesIn1, 0))
    stamps.push_back(f.time_stamp);
  ASSERT_GT(stamps.size(), 15u);
  EXPECT_GT(stamps.front(), 0xFFFFFFFFu - 400);
  EXPECT_LT(stamps.back(), 1000u);
  ExpectPeriod(stamps, 1);
}

}  // namespace

namespace {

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

// What the scene and the overlays put into a picture of w x h of the whole
// 640 x 480 sensor at a chip time, in painting order.
std::vector<Shape> Expected(uint32_t chip_ms, int w, int h, const std::vector<Shape>& overlays) {
  std::vector<Shape> shapes;
  auto x = [w](int sensor_x) { return (sensor_x * w + 639) / 640; };
  auto y = [h](int sensor_y) { return (sensor_y * h + 479) / 480; };
  for (const auto& o : ChipInspection::Objects(chip_ms))
    shapes.push_back({"fill", x(o.x0), y(o.y0), x(o.x1), y(o.y1), o.y, o.cb, o.cr});
  // Blanking region 0: 100..300 x 600..900 per mille of the sensor.
  shapes.push_back({"fill", x(64), y(288), x(192), y(432), 200, 180, 60});
  shapes.insert(shapes.end(), overlays.begin(), overlays.end());
  return shapes;
}

}  // namespace

TEST_F(ChipTest, PicturesShowObjectsRegionsLogoAndTextWhereTheyWereDrawn) {
  Consumer consumer;
  ChainSetup s;
  s.callback = &Consumer::OnReady;
  s.context = &consumer;
  for (int k = 0; k < 3; ++k)
    s.streams[k] = {0, 0, 64, 48, 30000};
  s.streams[3] = {0, 0, 320, 240, 1};
  s.streams[4] = {0, 0, 640, 480, 4};
  s.streams[4].quality = 95;
  s.regions[0] = {1, 100, 600, 300, 900, 200, 60, 180};
  Build(StandardChain(s));

  char params[] = "SharedRegion.entry[1].cacheEnable=TRUE;";
  SysLink_params = params;
  SysLink_setup();
  void* heap = SharedRegion_getHeap(1);
  // An NV12 logo for the raw stream, a UYVY one for the JPEG stream.
  auto* nv12 = static_cast<uint8_t*>(Memory_alloc(heap, 32 * 16 * 2, 32, nullptr));
  auto* uyvy = static_cast<uint8_t*>(Memory_alloc(heap, 32 * 16 * 2, 32, nullptr));
  ASSERT_NE(nv12, nullptr);
  ASSERT_NE(uyvy, nullptr);
  std::memset(nv12, 50, 32 * 16);
  for (int i = 0; i < 32 * 8; i += 2)
    nv12[32 * 16 + i] = 200, nv12[32 * 16 + i + 1] = 100;
  for (int i = 0; i < 32 * 16 * 2; i += 4)
    uyvy[i] = 200, uyvy[i + 1] = 50, uyvy[i + 2] = 100, uyvy[i + 3] = 50;
  Control(0x2000003d, 0x8002, {4, 32, 16, Memory_translate(nv12, 0), 1});
  Control(0x2000003d, 0x8002, {0, 32, 16, Memory_translate(uyvy, 0), 0});
  Memory_free(heap, nv12, 32 * 16 * 2);
  Memory_free(heap, uyvy, 32 * 16 * 2);
  auto overlay = [](uint32_t channel, uint32_t logo_position, uint32_t text_position,
                    const char* text, uint32_t layout) {
    std::vector<uint32_t> words(26, 0);
    words[0] = channel;
    words[1] = 1;
    words[2] = logo_position;
    words[3] = 1;
    words[4] = text_position;
    std::strncpy(reinterpret_cast<char*>(&words[5]), text, 80);
    words[25] = layout;
    return words;
  };
  Control(0x2000003d, 0x8001, overlay(4, 3, 0, "CAM 42", 1));
  Control(0x2000003d, 0x8001, overlay(0, 1, 5, "JPEG", 0));
  Control(0x2000003d, 0x8003, {4, 0, 1, 500, 100, 900, 400, 235, 128, 128, 1});
  Start(kStandardStart);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  System_linkStop(kCapture);
  Drain();
  Destroy();
  consumer.Finish();
  SysLink_destroy();
  EXPECT_EQ(ChipInspection::OutstandingAllocations(), 0u);

  std::vector<std::string> pictures;
  const auto raw = consumer.FramesOf(kFramesIn1, 0);
  ASSERT_GT(raw.size(), 20u);
  for (std::size_t i = 0; i < raw.size(); i += 9) {
    std::vector<uint8_t> bytes = raw[i].luma;
    bytes.insert(bytes.end(), raw[i].chroma.begin(), raw[i].chroma.end());
    const auto path = Write("raw" + std::to_string(i) + ".nv12", bytes);
    pictures.push_back(Json(path, "nv12", 320, 240, 3,
                            Expected(raw[i].time_stamp, 320, 240,
                                     {{"outline", 160, 24, 288, 96, 235, 128, 128},
                                      {"fill", 280, 216, 312, 232, 50, 200, 100},
                                      {"text", 8, 8, 46, 18, 0, 0, 0}})));
  }
  const auto jpegs = consumer.BitsOf(kBitsIn2, 0);
  ASSERT_GT(jpegs.size(), 3u);
  for (std::size_t i = 1; i < jpegs.size(); i += 4) {
    const auto jpg = Write("snap" + std::to_string(i) + ".jpg", jpegs[i].data);
    const auto yuv = (dir_ / ("snap" + std::to_string(i) + ".yuv")).string();
    RunProgram({"ffmpeg", "-v", "error", "-i", jpg, "-f", "rawvideo", "-pix_fmt", "yuvj420p", yuv});
    pictures.push_back(Json(yuv, "yuv420p", 640, 480, 10,
                            Expected(jpegs[i].time_stamp, 640, 480,
                                     {{"fill", 600, 8, 632, 24, 50, 200, 100},
                                      {"text", 294, 454, 344, 472, 0, 0, 0}})));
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
  EXPECT_NE(report.find("checked"), std::string::npos) << report;
}

TEST_F(ChipTest, ScalerControlsChangeRateAndCropOfARunningChannel) {
  Consumer consumer;
  ChainSetup s;
  s.callback = &Consumer::OnReady;
  s.context = &consumer;
  for (int k : {0, 1, 2, 4})
    s.streams[k] = {0, 0, 64, 48, 30000};
  s.streams[3] = {0, 0, 320, 240, 1};
  Build(StandardChain(s));
  Start(kStandardStart);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Every third frame, of the top left quarter of the sensor.
  const uint32_t changed = ChipInspection::ChipTimeMs();
  Control(0x20000042, 0x9000, {3, 4, 1});
  Control(0x20000042, 0x9001, {4, 5000, 5000, 0, 0});
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  // A divisor of 30000 or more switches the channel off.
  Control(0x20000042, 0x9000, {30000, 4, 0});
  const uint32_t off = ChipInspection::ChipTimeMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Destroy();
  consumer.Finish();
  std::vector<uint32_t> before, after;
  const Frame* cropped = nullptr;
  const auto frames = consumer.FramesOf(kFramesIn1, 0);
  for (const auto& f : frames) {
    EXPECT_LE(static_cast<int32_t>(f.time_stamp - off), 0);
    if (static_cast<int32_t>(f.time_stamp - changed) < 0) {
      before.push_back(f.time_stamp);
    } else if (static_cast<int32_t>(f.time_stamp - changed) > 100) {
      after.push_back(f.time_stamp);
      cropped = &f;
    }
  }
  ExpectPeriod(before, 1);
  ExpectPeriod(after, 3);
  ASSERT_NE(cropped, nullptr);
  // One output pixel per sensor pixel: the background's tiles and ramp
  // (with at most 3 of noise) wherever no object covers it.
  const auto objects = ChipInspection::Objects(cropped->time_stamp);
  int compared = 0;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      bool covered = false;
      for (const auto& o : objects)
        covered = covered || (x >= o.x0 - 1 && x < o.x1 + 1 && y >= o.y0 - 1 && y < o.y1 + 1);
      if (covered)
        continue;
      const int expected = 90 + 30 * (((x >> 5) ^ (y >> 5)) & 1) + ((x + 2 * y) & 31);
      ASSERT_NEAR(cropped->luma[y * 320 + x], expected, 3) << x << "," << y;
      ++compared;
    }
  }
  EXPECT_GT(compared, 320 * 240 / 3);
}

TEST_F(ChipTest, UnpacedReplayRunsAsFastAsTheHostTakesBuffers) {
  ChipInspection::SetUnpaced(true);
  Consumer consumer;
  ChainSetup s;
  s.callback = &Consumer::OnReady;
  s.context = &consumer;
  s.streams[0] = {9, 100, 160, 120, 1, 300000, 300000, 30, 30};
  for (int k : {1, 2, 3, 4})
    s.streams[k] = {0, 0, 64, 48, 30000};
  Build(StandardChain(s));
  Start(kStandardStart);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  System_linkStop(kCapture);
  Drain();
  Destroy();
  consumer.Finish();
  ChipInspection::SetUnpaced(false);
  const auto bits = consumer.BitsOf(kBitsIn1, 0);
  EXPECT_GT(bits.size(), 100u);  // paced, it would be 30
  EXPECT_EQ(ChipInspection::Count(kEncoder, 0).dropped, 0u);
  EXPECT_EQ(ChipInspection::Count(kBitsIn1, 0).dropped, 0u);
  ASSERT_FALSE(bits.empty());
  EXPECT_TRUE(bits.back().key);
  EXPECT_EQ(bits.back().data, bits[0].data);
}
