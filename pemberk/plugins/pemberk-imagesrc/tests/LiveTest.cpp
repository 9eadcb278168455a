// The image source against the real front end and the simulated chip and
// codec, in pipelines built from descriptions: what reaches file sinks
// decodes, records go back, shared values steer the encoder, overlay and
// window-blanking settings reach the front end, audio plays, and the PSNR
// chain measures. Inside scripts/isolate with the broker, the image sensor
// stand-in and a private bus daemon.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PeerProcesses.h"
#include "TestBus.h"
#include "TestLog.h"
#include "chip/ChipInspection.h"
#include "imagelink/audio_settings.h"
#include "imagelink/image_exchange.h"
#include "imagelink/video_settings.h"
#include "tavik/core/IniFile.h"
#include "tavik/pemberk/BasicSinkPlugin.h"
#include "tavik/pemberk/Buffer.h"
#include "tavik/pemberk/PemberkModule.h"
#include "tavik/pemberk/PipelineManager.h"
#include "tavik/pemberk/PluginManager.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "vmark/core/Settings.h"
#include "vmark/interfaces/image_sensor_initiator.h"

namespace tavik::pemberk {
namespace {

using Clock = std::chrono::steady_clock;
using tavik::platform::chip::ChipInspection;
namespace fs = std::filesystem;

constexpr std::uint32_t Code(const char (&s)[5]) {
  return IMAGELINK_FOURCC(s[0], s[1], s[2], s[3]);
}

// What the counting sinks saw, by instance name.
struct Seen {
  int buffers = 0;
  int empty = 0;
  std::vector<std::uint32_t> codes;
  std::vector<double> times;
  std::vector<int> frame_ids;
  std::map<std::string, int> props;
};
std::mutex g_seen_mutex;
std::map<std::string, Seen> g_seen;

// Counts what arrives and keeps its description.
class CountingSink : public BasicSinkPlugin {
 public:
  explicit CountingSink(const IPluginConfiguration& config) : BasicSinkPlugin(config) {}
  void OnBuffer(const Sink*, Buffer* buffer) override {
    std::unique_ptr<Buffer> owned(buffer);
    std::lock_guard<std::mutex> lock(g_seen_mutex);
    Seen& seen = g_seen[GetName()];
    ++seen.buffers;
    if (buffer->GetLength() == 0 || buffer->GetData() == nullptr) {
      ++seen.empty;
      return;
    }
    seen.codes.push_back(buffer->GetFormat().GetFormat());
    seen.times.push_back(buffer->GetTimestamp().ToSeconds());
    seen.frame_ids.push_back(buffer->GetMetadata().GetInt("FrameId"));
    for (const char* name : {"width", "height", "bitrate", "bytesPerRow", "Bits", "Channels",
                             "Samples", "interval"}) {
      int value = 0;
      if (buffer->GetFormat().Get(name, value)) {
        seen.props[name] = value;
      }
    }
  }
};

// Passes buffers on untouched; after "after" buffers it writes "value" into
// the communication object "object" once.
class CommWriter : public BasicSinkPlugin {
 public:
  CommWriter(PemberkEnv* env, const IPluginConfiguration& config)
      : BasicSinkPlugin(config),
        comm_(env->AddCommObject(config.GetStringOrDefault("object", ""),
                                 new PemberkEnv::PluginComm())),
        after_(config.GetIntOrDefault("after", 10)),
        value_(static_cast<unsigned>(config.GetIntOrDefault("value", 1))) {}
  void OnBuffer(const Sink*, Buffer* buffer) override {
    delete buffer;
    if (++count_ == after_) {
      comm_->Set(value_);
    }
  }

 private:
  PemberkEnv::PluginComm* comm_;
  int after_;
  unsigned value_;
  int count_ = 0;
};

const PluginManager::PluginAutoRegister kCounting("CountingSink", &MakePlugin<CountingSink>);
const PluginManager::PluginAutoRegister kWriter("CommWriter", &MakePlugin<CommWriter>);

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) {
      out.append(chunk, n);
    }
    pclose(p);
  }
  return out;
}

template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (done()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

class LiveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::SharedBusDaemon();
    const std::string sensor = "/tmp/imagesrc-sensor.ini";
    std::ofstream(sensor) << "[sensor]\nwidth = 640\nheight = 480\nframe_rate_milli_hz = 30000\n"
                             "[scene]\nseed = 2\nobjects = 2\n";
    setenv("TAVIK_SENSOR_INI", sensor.c_str(), 1);
    setenv("ALSA_CONFIG_PATH", IMAGESRC_ALSA_CONFIG, 1);
    fs::create_directories("/tmp/imagesrc-codec");
    setenv("TAVIK_CODEC_DIR", "/tmp/imagesrc-codec", 1);
    ASSERT_EQ(vmark_core_settings_init("pemberk"), 0);
    broker_ = new vmark::test::BrokerProcess();
    ASSERT_TRUE(broker_->Start(VMARK_BROKER_PROGRAM));
    char* argv[] = {const_cast<char*>(IMAGESRC_IMAGE_SENSOR_SIM), nullptr};
    ASSERT_EQ(posix_spawn(&sensor_pid_, IMAGESRC_IMAGE_SENSOR_SIM, nullptr, nullptr, argv, environ),
              0);
    void* initiator = nullptr;
    ASSERT_EQ(vmark_api_image_sensor_initiator_init(nullptr, &initiator, 0, nullptr), 0);
    const bool up = WaitFor(
        [&] {
          unsigned w = 0, h = 0;
          return vmark_api_image_sensor_get_dimensions_send_with_timeout(
                     initiator, "image_sensor", 200, 0, &w, &h) == 0;
        },
        std::chrono::seconds(20));
    vmark_api_image_sensor_initiator_deinit(initiator);
    ASSERT_TRUE(up);
  }
  static void TearDownTestSuite() {
    if (sensor_pid_ > 0) {
      kill(sensor_pid_, SIGTERM);
      waitpid(sensor_pid_, nullptr, 0);
    }
    delete broker_;
    vmark_core_settings_deinit();
  }
  void SetUp() override {
    dir_ = fs::path("/tmp/imagesrc-live") /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::lock_guard<std::mutex> lock(g_seen_mutex);
    g_seen.clear();
    Settings("");
  }
  void TearDown() override { manager_.reset(); }

  // The settings every client of the next pipeline starts from.
  void Settings(const std::string& ini) {
    const std::string file = (dir_ / "settings.ini").string();
    std::ofstream(file) << ini;
    setenv(settings::TavikSettingsClient::kLocalFileVariable, file.c_str(), 1);
  }

  void Start(const std::string& description) {
    core::IniFile ini;
    std::istringstream in(description);
    ini.LoadFromStream(in);
    manager_ = std::make_unique<PipelineManager>();
    manager_->LoadFromIniFile(ini);
    manager_->PipelinesConstructed();
    manager_->Start();
  }
  // Stops the pipelines and removes the front end with the environment.
  void Stop() {
    manager_->SignalShutdown();
    manager_->WaitForFinish();
    manager_.reset();
  }
  Seen SeenBy(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_seen_mutex);
    return g_seen[name];
  }
  std::string Path(const char* name) { return (dir_ / name).string(); }

  fs::path dir_;
  std::unique_ptr<PipelineManager> manager_;
  static inline vmark::test::BrokerProcess* broker_ = nullptr;
  static inline pid_t sensor_pid_ = -1;
};

const char* const kSource = R"(
[ImageSource]
t.plugin.module = pemberk-imagesrc
t.plugin.type = ImageExch
service.thread.priority = 0
)";

TEST_F(LiveTest, StreamsReachFileSinksAndEveryRecordGoesBack) {
  Start(std::string("[pemberk]\nt.pipelines = Live\n[Live]\nt.pipeline.head = ImageSource\n") +
        kSource + "t.pipeline.next.record.video = RecordFile,RecordCount\n"
        "t.pipeline.next.view.jpeg = ViewFile\n"
        "t.pipeline.next.view.video = ViewCount\n"
        "t.pipeline.next.yuv.yuv = YuvFile,YuvCount\n"
        "t.pipeline.next.snapshot.jpeg = Snapshot\n"
        "t.pipeline.next.audio.audio = AudioFile,AudioCount\n"
        "[RecordFile]\nt.plugin.type = FileSink\nfilename = " + Path("record.h264") +
        "\n[ViewFile]\nt.plugin.type = FileSink\nfilename = " + Path("view.mjpeg") +
        "\n[YuvFile]\nt.plugin.type = FileSink\nfilename = " + Path("yuv.nv12") +
        "\n[Snapshot]\nt.plugin.type = OverwriteFileSink\nfilename = " + Path("snapshot.jpg") +
        "\n[AudioFile]\nt.plugin.type = FileSink\nfilename = " + Path("audio.ulaw") +
        "\n[RecordCount]\nt.plugin.type = CountingSink\n[ViewCount]\nt.plugin.type = CountingSink"
        "\n[YuvCount]\nt.plugin.type = CountingSink\n[AudioCount]\nt.plugin.type = CountingSink\n");
  ASSERT_TRUE(WaitFor([&] { return SeenBy("RecordCount").buffers >= 45 &&
                                   SeenBy("AudioCount").buffers >= 20 &&
                                   fs::exists(Path("snapshot.jpg")); },
                      std::chrono::seconds(30)));
  Stop();
  // Every lent buffer is back with the chip, none twice.
  EXPECT_EQ(ChipInspection::OutstandingBuffers(), 0u);
  EXPECT_EQ(ChipInspection::BadReturns(), 0u);

  const Seen record = SeenBy("RecordCount");
  EXPECT_EQ(record.codes.front(), Code("H264"));
  EXPECT_EQ(record.props.at("width"), 640);
  EXPECT_EQ(record.props.at("height"), 480);
  EXPECT_EQ(record.props.at("interval"), -1);
  for (std::size_t i = 1; i < record.times.size(); ++i) {
    EXPECT_GE(record.times[i], record.times[i - 1]);
  }
  EXPECT_NEAR(record.times.back(), std::chrono::duration<double>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count(),
              30);
  EXPECT_EQ(SeenBy("ViewCount").codes.front(), Code("JPEG"));
  EXPECT_EQ(SeenBy("YuvCount").codes.front(), Code("S420"));
  const Seen audio = SeenBy("AudioCount");
  EXPECT_EQ(audio.codes.front(), Code("PCMU"));
  EXPECT_EQ(audio.props.at("Samples"), 8000);
  EXPECT_EQ(audio.props.at("Channels"), 1);

  EXPECT_EQ(Output("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height"
                " -of csv=p=0 " + Path("record.h264")),
            "h264,640,480\n");
  EXPECT_EQ(Output("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
                Path("view.mjpeg")),
            "mjpeg,1280,960\n");
  EXPECT_EQ(Output("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
                Path("snapshot.jpg")),
            "mjpeg,640,480\n");
  const int pitch = SeenBy("YuvCount").props.at("bytesPerRow");
  EXPECT_EQ(Output("ffprobe -v error -f rawvideo -pixel_format nv12 -video_size " +
                std::to_string(pitch) + "x240 -show_entries stream=codec_name -of csv=p=0 " +
                Path("yuv.nv12")),
            "rawvideo\n");
  EXPECT_EQ(fs::file_size(Path("yuv.nv12")) % (static_cast<std::uintmax_t>(pitch) * 240 * 3 / 2),
            0u);
  EXPECT_EQ(Output("ffprobe -v error -f mulaw -ar 8000 -ac 1 -show_entries stream=codec_name"
                " -of csv=p=0 " + Path("audio.ulaw")),
            "pcm_mulaw\n");
}

TEST_F(LiveTest, TransportGroupSteersTheEncoder) {
  test::LogRecorder log({"ImageSource"});
  Start(std::string("[pemberk]\nt.pipelines = Live\n[Live]\nt.pipeline.head = ImageSource\n") +
        kSource + "stream.record.transport.group = g\n"
        "t.pipeline.next.record.video = Rate,Idr,Count\n"
        "[Rate]\nt.plugin.type = CommWriter\nobject = g_bitrate_curr\nafter = 10\nvalue = 250000\n"
        "[Idr]\nt.plugin.type = CommWriter\nobject = g_start\nafter = 20\nvalue = 1\n"
        "[Count]\nt.plugin.type = CountingSink\n");
  int bitrate = 0;
  EXPECT_TRUE(WaitFor([&] {
    get_encode(0, 2, nullptr, &bitrate, nullptr, nullptr);
    return bitrate == 250000;
  }, std::chrono::seconds(20)));
  EXPECT_TRUE(WaitFor([&] { return log.Count("force IDR 0") == 1; }, std::chrono::seconds(20)));
  WaitFor([&] { return SeenBy("Count").props.count("bitrate") != 0 &&
                       SeenBy("Count").props.at("bitrate") == 250000; },
          std::chrono::seconds(5));
  EXPECT_EQ(SeenBy("Count").props.at("bitrate"), 250000);
  Stop();
}

TEST_F(LiveTest, OverlayAndWindowBlankingReachTheFrontEnd) {
  std::string stored =
      "[Video/Overlay]\nTimeEnabled = true\nFriendlyEnabled = true\nPosition = bottom\n"
      "Justification = right\nTimeFormat = %H:%M\nLogoEnabled = true\nLogoPosition = top\n"
      "LogoJustification = center\nLogoPath = /tmp/logo.bmp\n[Device]\nFriendlyName = Gate\n"
      "[Imaging/WindowBlanking]\nEnabled = true\n"
      "[Imaging/WindowBlanking/Region#2]\nName = mask\nColorR = 255\nColorG = 0\nColorB = 0\n";
  // Corners of a rectangle around the view's centre, 10 degrees each way.
  const double corners[4][2] = {{350, 10}, {10, 10}, {10, -10}, {350, -10}};
  for (int k = 0; k < 4; ++k) {
    stored += "[Imaging/WindowBlanking/Region#2/Point#" + std::to_string(k + 1) + "]\nPan = " +
              std::to_string(corners[k][0]) + "\nTilt = " + std::to_string(corners[k][1]) + "\n";
  }
  Settings(stored);
  Start(std::string("[pemberk]\nt.pipelines = Live\n[Live]\nt.pipeline.head = ImageSource\n") +
        kSource + "t.pipeline.next.record.video = RecordFile\n"
        "[RecordFile]\nt.plugin.type = FileSink\nfilename = " + Path("record.h264") + "\n");
  // Every stream with pictures (the standard chain has no decoder stream).
  for (unsigned s = 0; s < 5; ++s) {
    SCOPED_TRACE(s);
    int time_on = 0, position = 0;
    char* text = nullptr;
    char* format = nullptr;
    ASSERT_EQ(get_osd_settings(s, 2, &time_on, &position, &text, &format, nullptr), 0);
    EXPECT_EQ(time_on, 1);
    EXPECT_EQ(position, 3);
    EXPECT_STREQ(text, "Gate");
    EXPECT_STREQ(format, "%H:%M");
    std::free(text);
    std::free(format);
    int logo_on = 0;
    char* logo = nullptr;
    ASSERT_EQ(get_logo_settings(s, 2, &logo_on, &position, &logo, nullptr), 0);
    EXPECT_EQ(logo_on, 1);
    EXPECT_EQ(position, 4);
    EXPECT_STREQ(logo, "/tmp/logo.bmp");
    std::free(logo);
  }
  int enable = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0, luma = 0, cr = 0, cb = 0;
  ASSERT_EQ(get_wblank_settings(2, 1, &enable, &x0, &y0, &x1, &y1, &luma, &cr, &cb, nullptr), 0);
  EXPECT_EQ(enable, 1);
  // 10 of 45 degrees from the centre: about 389 to 611 per mille across.
  EXPECT_NEAR(x0, 389, 15);
  EXPECT_NEAR(x1, 611, 15);
  EXPECT_LT(y0, 500);
  EXPECT_GT(y1, 500);
  // BT.709 red: Y 63, Cb 102, Cr 240; the front end takes Cr first.
  EXPECT_EQ(luma, 63);
  EXPECT_EQ(cr, 240);
  EXPECT_EQ(cb, 102);
  for (int slot : {0, 2, 15}) {
    get_wblank_settings(2, slot, &enable, &x0, &y0, &x1, &y1, &luma, &cr, &cb, nullptr);
    EXPECT_EQ(enable, 0) << slot;
  }
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Path("record.h264")) &&
                                   fs::file_size(Path("record.h264")) > 200000; },
                      std::chrono::seconds(30)));
  Stop();
  // The decoded centre is the region's red.
  const std::string rgb = Output("ffmpeg -v error -i " + Path("record.h264") +
                              " -vf 'select=eq(n\\,20)' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
  ASSERT_EQ(rgb.size(), 640u * 480u * 3u);
  const std::size_t centre = (240u * 640u + 320u) * 3u;
  EXPECT_GT(static_cast<unsigned char>(rgb[centre]), 200);
  EXPECT_LT(static_cast<unsigned char>(rgb[centre + 1]), 50);
  EXPECT_LT(static_cast<unsigned char>(rgb[centre + 2]), 50);
}

TEST_F(LiveTest, CapturedAudioPlaysMutedOrNot) {
  Settings("[Audio/Channels/Output#0]\nAudioVolume = 80\nAudioMute = true\n");
  const fs::path played = fs::path(getenv("TAVIK_CODEC_DIR")) / "playback.raw";
  fs::remove(played);
  Start(std::string("[pemberk]\nt.pipelines = Live\n[Live]\nt.pipeline.head = ImageSource\n") +
        kSource + "t.pipeline.next.audio.audio = Speaker\n"
        "[Speaker]\nt.plugin.module = pemberk-imagesrc\nt.plugin.type = AlsaSink\n");
  EXPECT_TRUE(WaitFor([&] { return fs::exists(played) && fs::file_size(played) > 16000; },
                      std::chrono::seconds(20)));
  int volume = -1;
  get_audio_playback_volume(4, 2, &volume, nullptr);
  EXPECT_EQ(volume, 0);
  Stop();
}

TEST_F(LiveTest, PsnrChainMeasuresAndDumpsOnRequest) {
  vmark_core_settings_set_default_int_value("pipeline.type", 0);
  ASSERT_EQ(vmark_core_settings_set_int_value("pipeline.type", 1), 0);
  test::LogRecorder log({"ImageSource"});
  Start(std::string("[pemberk]\nt.pipelines = Live\n[Live]\nt.pipeline.head = ImageSource\n") +
        kSource);
  const bool measured = WaitFor([&] { return log.Contains("Psnr frame num"); },
                                std::chrono::seconds(30));
  if (measured) {
    set_pipeline_type(2, 2, nullptr);
    EXPECT_TRUE(WaitFor([&] { return fs::exists("/root/fileA0") && fs::exists("/root/fileB0"); },
                        std::chrono::seconds(20)));
    int type = 0;
    get_pipeline_type(2, &type, nullptr);
    EXPECT_EQ(type, 1);
    EXPECT_FALSE(fs::exists("/root/fileA1"));
  }
  Stop();
  vmark_core_settings_set_int_value("pipeline.type", 0);
  ASSERT_TRUE(measured) << ::testing::PrintToString(log.Lines());
  for (const std::string& line : log.Lines()) {
    double value = 0;
    int frame = 0, index = 0;
    if (std::sscanf(line.c_str(), "Psnr frame num %d index %d value %lf", &frame, &index,
                    &value) == 3) {
      EXPECT_GT(value, 20.0) << line;
      EXPECT_LT(value, 140.0) << line;
    }
  }
  EXPECT_EQ(ChipInspection::OutstandingBuffers(), 0u);
}

}  // namespace
}  // namespace tavik::pemberk
