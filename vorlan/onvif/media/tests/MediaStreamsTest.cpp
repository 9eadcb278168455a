// The media helper's video streams and source modes and the stream URI
// manager inside scripts/isolate: the settings server with the camera's
// shipped settings, the IPC broker, the image sensor stand-in, the pipeline
// host streaming live on hosts/pemberk-host/camera.ini, and the simulated
// networking provider (its settings table) on a private dbus-daemon; ffprobe
// decodes the listed streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PeerProcesses.h"
#include "SimulatedProviders.h"
#include "TestBus.h"
#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/StreamUriManager.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "tavik/vorlan/imp/RtpImp.h"
#include "tavik/vorlan/imp/StreamConfigurationImp.h"
#include "tavik/vorlan/onvif/MediaHelper.h"
#include "tavik/vorlan/onvif/MediaProfiles.h"
#include "vmark/interfaces/img_param_initiator.h"
#include "vmark/interfaces/rtsp_server_config_initiator.h"

namespace tavik::vorlan {

void PrintTo(const StreamUriManager::StreamUri& u, std::ostream* os) {
  *os << "{" << u.uri << ", " << u.mimeType << ", " << u.type << ", " << u.id << ", "
      << u.transmission << "}";
}

namespace {

using onvif::MediaHelper;
using tavik::testing::SimulatedProviders;
using tavik::testing::WaitUntil;
using Uri = StreamUriManager::StreamUri;
using Mode = MediaHelper::tVideoSourceMode;

const std::string kDir = "/tmp/media-streams";
const std::string kProviders =
    R"({"address":"198.51.100.7","settings":{"[RTSP]Port":554,"[Webserver/HTTP]Port":80,)"
    R"("[Webserver/HTTPS]Port":8443}})";
const std::string kConfigModify = "Sender ter:InvalidArgVal/ter:ConfigModify";
const std::string kNoConfig = "Sender ter:InvalidArgVal/ter:NoConfig";

// A program with its output in a log file; stopped with SIGTERM.
class Program {
 public:
  Program(const std::vector<std::string>& argv, const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
      throw std::runtime_error("cannot start " + argv[0]);
  }
  ~Program() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The codec ffprobe finds in the first video stream of a URL, empty when it
// decodes none.
std::string Codec(const std::string& url, bool multicast) {
  const std::string command =
      std::string("ffprobe -v error -rw_timeout 10000000 -rtsp_transport ") +
      (multicast ? "udp_multicast" : "tcp") +
      " -select_streams v:0 "
      "-show_entries stream=codec_name -of csv=p=0 '" +
      url + "' 2>/dev/null";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 256> buffer;
    while (fgets(buffer.data(), buffer.size(), pipe) != nullptr)
      out += buffer.data();
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

std::string FaultOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const IFaultException& e) {
    return std::string(e.IsSenderFault() ? "Sender " : "Receiver ") + e.GetSubcode() + "/" +
           e.GetSecondSubcode();
  } catch (const std::exception& e) {
    return std::string("exception ") + e.what();
  }
  return "none";
}

// An in-process request: the host the client addressed (none when null)
// and whether it came over HTTPS.
class Request {
 public:
  Request(const char* host, bool https) : soap_(soap_new()) {
    SoapData data(soap_);
    if (host != nullptr)
      data.SaveXHost(host);
    data.SaveHttps(https);
    context_ = std::make_unique<SoapContext>(soap_);
  }
  ~Request() {
    context_.reset();
    SoapData(soap_).Destroy();
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }
  SoapContext* operator->() { return context_.get(); }
  SoapContext* get() { return context_.get(); }

 private:
  soap* soap_;
  std::unique_ptr<SoapContext> context_;
};

tt__VideoResolution Resolution(int width, int height) {
  tt__VideoResolution r;
  r.Width = width;
  r.Height = height;
  return r;
}

tt__VideoRateControl RateControl(int limit, int interval, int bitrate) {
  tt__VideoRateControl r;
  r.FrameRateLimit = limit;
  r.EncodingInterval = interval;
  r.BitrateLimit = bitrate;
  return r;
}

class MediaStreamsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto& bus = tavik::testing::SharedBusDaemon();
    std::filesystem::remove_all(kDir);
    std::filesystem::create_directories(kDir + "/codec");
    std::ofstream(kDir + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << kDir << "/data\nStartupScriptsDir = " << kDir
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << TAVIK_SOURCE_DIR
        << "/hosts/settings-server/defaults\n";
    settings_server_ =
        new Program({TAVIK_SETTINGS_SERVER_PROGRAM, "--foreground", kDir + "/server.ini"},
                    kDir + "/settings.log");
    ASSERT_TRUE(WaitUntil([] {
      struct stat s;
      return ::stat("/tmp/sockets/tavik-settings-server", &s) == 0;
    }));
    broker_ = new vmark::test::BrokerProcess();
    ASSERT_TRUE(broker_->Start(VMARK_BROKER_PROGRAM));
    sensor_ = new Program({IMAGE_SENSOR_SIM_PROGRAM}, kDir + "/sensor.log");
    // With the lens: the imaging settings of the video source read the focus.
    providers_ = new SimulatedProviders(kProviders, bus.address(), true, true);

    std::ofstream("/etc/settings/pemberk")
        << "audio1.mcast.addr = S239.255.10.1\naudio1.mcast.port = I5002\n"
           "video1.mcast.addr = S239.255.10.1\nvideo1.mcast.port = I5000\n";
    setenv("TAVIK_CODEC_DIR", (kDir + "/codec").c_str(), 1);
    setenv("ALSA_CONFIG_PATH", IMAGELINK_ALSA_CONFIG, 1);
    const char* old = std::getenv("LD_LIBRARY_PATH");
    setenv(
        "LD_LIBRARY_PATH",
        (std::string(PEMBERK_MODULE_DIR) + (old != nullptr ? std::string(":") + old : "")).c_str(),
        1);
    pipelines_ = new Program(
        {PEMBERK_HOST_PROGRAM, std::string(TAVIK_SOURCE_DIR) + "/hosts/pemberk-host/camera.ini"},
        kDir + "/pipelines.log");
    void* rtsp = nullptr;
    ASSERT_EQ(vmark_api_rtsp_server_config_initiator_init(nullptr, &rtsp, 0, nullptr), 0);
    void* img = nullptr;
    ASSERT_EQ(vmark_api_img_param_initiator_init(nullptr, &img, 0, nullptr), 0);
    const bool up = WaitUntil(
        [&] {
          unsigned a = 0, b = 0, c = 0;
          int rate = 0;
          return vmark_api_rtsp_server_config_get_server_config_send_with_timeout(
                     rtsp, "rtsp_server_config", 500, &a, &b, &c) == 0 &&
                 vmark_api_img_param_get_sensor_framerate_milli_hz_send_with_timeout(
                     img, "img_param", 500, 1, &rate) == 0;
        },
        std::chrono::milliseconds(60000));
    vmark_api_rtsp_server_config_initiator_deinit(rtsp);
    vmark_api_img_param_initiator_deinit(img);
    ASSERT_TRUE(up) << ReadFile(kDir + "/pipelines.log");

    bus_ = new msgbus::MsgBus;
    bus_->StartServer();
    networking_proxy_ = interfaces::INetworkingV2Provider::CreateClient(bus_);
    osa::NetworkUtils::SetProvider(networking_proxy_);
    client_ = new settings::TavikSettingsClient(settings::TavikSettingsClient::kMultiThreaded);
    env_ = new VorlanEnv(client_);
    core::Logger::SetLevelDefault(core::Logger::kTrace, true);
    core::Logger::AddAppender(&log_, false);
    ASSERT_NE(imp::StreamConfigurationImp::Get(), nullptr);
  }
  static void TearDownTestSuite() {
    core::Logger::RemoveAppender(&log_);
    delete env_;
    delete client_;
    osa::NetworkUtils::SetProvider(nullptr);
    delete networking_proxy_;
    delete bus_;
    delete pipelines_;
    delete providers_;
    delete sensor_;
    delete broker_;
    delete settings_server_;
  }
  void SetUp() override {
    SetSetting("[RTSP]Port", "554");
    log_.Clear();
  }

  static void SetSetting(const std::string& name, const std::string& json) {
    SimulatedProviders::SetSetting(bus_, name, json);
  }
  static int Logged(const std::string& text) {
    int n = 0;
    for (int i = 0; i < log_.GetMessageCount(); ++i)
      n += log_.GetMessage(i).find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  // The lines logged since the last Clear that hold `text`.
  static std::string Lines(const std::string& text) {
    std::string out;
    for (int i = 0; i < log_.GetMessageCount(); ++i) {
      if (log_.GetMessage(i).find(text) != std::string::npos)
        out += log_.GetMessage(i) + "\n";
    }
    return out;
  }
  static StreamCollection Current() {
    return MediaHelper::CreateVideoStreamConfigurator()->streams;
  }

  static inline Program* settings_server_ = nullptr;
  static inline vmark::test::BrokerProcess* broker_ = nullptr;
  static inline Program* sensor_ = nullptr;
  static inline SimulatedProviders* providers_ = nullptr;
  static inline Program* pipelines_ = nullptr;
  static inline msgbus::MsgBus* bus_ = nullptr;
  static inline interfaces::INetworkingV2Provider* networking_proxy_ = nullptr;
  static inline settings::TavikSettingsClient* client_ = nullptr;
  static inline VorlanEnv* env_ = nullptr;
  static inline core::MemoryAppender log_;
};

TEST_F(MediaStreamsTest, StreamUrisFollowTheClientsHostAndTheRtspPort) {
  const struct {
    const char* host;  // null: the request carried none
    bool https;
    const char* shown;     // the host in RTSP and tunnel URIs
    const char* snapshot;  // the snapshot URI
  } kHosts[] = {
      {"192.0.2.10:8080", false, "192.0.2.10", "http://192.0.2.10:8080/jpeg"},
      {"[2001:db8::5]:80", false, "[2001:db8::5]", "http://[2001:db8::5]:80/jpeg"},
      {nullptr, false, "198.51.100.7", "http://198.51.100.7/jpeg"},
      {"192.0.2.10", true, "192.0.2.10", "https://192.0.2.10:8443/jpeg"},
  };
  const struct {
    const char* setting;  // the JSON value, empty: none
    const char* port;     // in the URI
    bool warned;
  } kPorts[] = {
      {"554", "", false},
      {"8554", ":8554", false},
      {"0", "", false},
      {"8554.4", ":8554", false},
      {"8554.5", ":8555", false},
      {"\"8554\"", "", false},
      {"", "", false},
      {"70000", "", true},
      {"-3", "", true},
  };
  StreamUriManager* manager = StreamUriManager::Get();
  for (const auto& p : kPorts) {
    SetSetting("[RTSP]Port", p.setting);
    for (const auto& h : kHosts) {
      SCOPED_TRACE(std::string(p.setting) + " " + (h.host ? h.host : "none"));
      Request request(h.host, h.https);
      log_.Clear();
      EXPECT_EQ(manager->ConfigureRtspUrl(request.get(), "scheme://ip/stream1"),
                std::string("rtsp://") + h.shown + p.port + "/stream1");
      EXPECT_EQ(Logged("ConfigureRtspUrl can't get RTSP port: using default 554"),
                p.warned ? 1 : 0);
      EXPECT_EQ(manager->ConfigureHttpUrl(request.get(), "rtsp://localhost/stream1?x=1"),
                std::string("http://") + h.shown + ":86/stream1?x=1");
      EXPECT_EQ(manager->GetSnapshotUri(request.get()), h.snapshot);
    }
    // Without a request the address keeps its host.
    EXPECT_EQ(manager->ConfigureRtspUrl(nullptr, "rtsp://localhost/stream1"),
              std::string("rtsp://localhost") + p.port + "/stream1");
  }
  EXPECT_THROW(manager->ConfigureRtspUrl(nullptr, "no url"), std::invalid_argument);

  // Without the network configuration service: 554 and the warning.
  delete providers_;
  providers_ = nullptr;
  log_.Clear();
  EXPECT_EQ(manager->ConfigureRtspUrl(nullptr, "rtsp://localhost/stream1"),
            "rtsp://localhost/stream1");
  EXPECT_EQ(Logged("ConfigureRtspUrl can't get RTSP port: using default 554"), 1);
  providers_ =
      new SimulatedProviders(kProviders, tavik::testing::SharedBusDaemon().address(), true, true);
}

TEST_F(MediaStreamsTest, StreamUrisListTheUsedStreamsAndTheMetadataStream) {
  StreamUriManager* manager = StreamUriManager::Get();
  Request request("192.0.2.10:8080", false);
  const StreamCollection streams = Current();
  ASSERT_TRUE(streams.video.at(2).isConfigured());
  ASSERT_EQ(streams.video.at(2).getEncodingType(), StreamDescription::kEncodingJpeg);
  const std::vector<Uri> kPrimary = {{"rtsp://192.0.2.10/stream1m", "", "video", 0, 2},
                                     {"rtsp://192.0.2.10/stream1", "", "video", 0, 1}};
  const std::vector<Uri> kSecondary = {{"rtsp://192.0.2.10/stream2m", "", "video", 1, 2},
                                       {"rtsp://192.0.2.10/stream2", "", "video", 1, 1}};
  const Uri kJpeg{"http://192.0.2.10:8080/jpeg?id=2", "image/jpeg", "video", 2, 0};
  const std::vector<Uri> kMetadata = {{"rtsp://192.0.2.10/meta-m", "", "metadata", 3, 2},
                                      {"rtsp://192.0.2.10/meta", "", "metadata", 3, 1}};
  auto join = [](std::initializer_list<std::vector<Uri>> parts) {
    std::vector<Uri> all;
    for (const auto& p : parts)
      all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const Uri kEarlier{"earlier", "", "video", 9, 1};
  std::vector<Uri> uris{kEarlier};
  manager->GetStreamUris(request.get(), uris);
  EXPECT_EQ(uris, join({{kEarlier}, kPrimary, kSecondary, {kJpeg}}));

  // No profile uses the secondary stream's encoder configuration.
  onvif::MediaProfiles().RemoveVideoEncoderConfiguration("1");
  uris.clear();
  manager->GetStreamUris(request.get(), uris);
  EXPECT_EQ(uris, join({kPrimary, {kJpeg}}));
  onvif::MediaProfiles().AddVideoEncoderConfiguration("1", "1");

  // The metadata stream needs both of its URLs.
  client_->SetValue(settings::SettingLocator("Metadata/Stream/Current", "RtspMulticastUrl"),
                    "meta-m");
  uris.clear();
  manager->AddMetadataUris(request.get(), uris);
  EXPECT_TRUE(uris.empty());
  client_->SetValue(settings::SettingLocator("Metadata/Stream/Current", "RtspUnicastUrl"), "meta");
  log_.Clear();
  manager->AddMetadataUris(request.get(), uris);
  EXPECT_EQ(uris, kMetadata);
  EXPECT_EQ(Logged("metadataRtspUrlMulticast = rtsp://localhost/meta-m"), 1);
  EXPECT_EQ(Logged("metadataRtspUrlUnicast   = rtsp://localhost/meta"), 1);
  uris.clear();
  manager->GetStreamUris(request.get(), uris);
  EXPECT_EQ(uris, join({kPrimary, kSecondary, {kJpeg}, kMetadata}));
  client_->EraseGroups("Metadata/Stream/Current");
}

TEST_F(MediaStreamsTest, TheListedRtspUrisDecode) {
  Request request("127.0.0.1", false);
  std::vector<Uri> uris;
  StreamUriManager::Get()->GetStreamUris(request.get(), uris);
  int probed = 0;
  for (const Uri& u : uris) {
    // The pipeline host's camera.ini gives the view stream no multicast
    // twin (stream2m).
    if (u.uri.rfind("rtsp://", 0) != 0 || u.type != "video" || u.uri == "rtsp://127.0.0.1/stream2m")
      continue;
    SCOPED_TRACE(u.uri);
    std::string codec;
    EXPECT_TRUE(WaitUntil([&] { return !(codec = Codec(u.uri, u.transmission == 2)).empty(); },
                          std::chrono::milliseconds(20000)));
    EXPECT_EQ(codec, "h264");
    ++probed;
  }
  EXPECT_EQ(probed, 3);
}

TEST_F(MediaStreamsTest, FrameRatesOfAModeAndTheirMatch) {
  const std::list<int> kFull = {30000, 25000, 15000, 12500, 8333, 7500, 0, -5};
  const struct {
    Mode mode;
    std::list<int> kept;
  } kPrune[] = {
      {MediaHelper::kMode30fps16x9, {30000, 15000, 7500}},
      {MediaHelper::kMode30fps4x3, {30000, 15000, 7500}},
      {MediaHelper::kMode25fps16x9, {25000, 12500, 8333}},
      {MediaHelper::kMode25fps4x3, {25000, 12500, 8333}},
  };
  for (const auto& c : kPrune) {
    std::list<int> kept;
    MediaHelper::pruneFrameRateOptions(kFull, c.mode, kept);
    EXPECT_EQ(kept, c.kept) << c.mode;
  }
  std::list<int> kept;
  MediaHelper::pruneFrameRateOptions({29999, 10000, 5000, 4285}, MediaHelper::kMode30fps16x9, kept);
  EXPECT_EQ(kept, (std::list<int>{29999, 10000, 5000}));

  const std::list<int> rates = {25000, 12500, 8333};
  const std::pair<int, int> kMatch[] = {
      {20000, 12500}, {5000, 8333}, {25000, 25000}, {99999, 25000}, {8333, 8333}};
  for (const auto& [asked, matched] : kMatch)
    EXPECT_EQ(MediaHelper::matchToClosestValidFramerate(rates, asked), matched) << asked;
  EXPECT_THROW(MediaHelper::matchToClosestValidFramerate({}, 1000), osa::Exception);

  int rate = 4285;
  EXPECT_TRUE(
      MediaHelper::FindFramerateOrNextSmallest(tStream::kFirst, {30000, 15000, 3750}, rate));
  EXPECT_EQ(rate, 3750);
  rate = 1000;
  EXPECT_FALSE(MediaHelper::FindFramerateOrNextSmallest(tStream::kFirst, {30000, 15000}, rate));
}

// Every size and frame rate offered for the active mode is accepted, and the
// shipped stream set saves unchanged.
TEST_F(MediaStreamsTest, EverythingOfferedIsAccepted) {
  Request request("192.0.2.10", false);
  MediaHelper helper(request.get());
  auto cfg = MediaHelper::CreateVideoStreamConfigurator();
  const Mode mode = MediaHelper::GetActiveVideoSourceMode(*cfg);
  const int base = helper.GetMaxFrameratePerKSec(*cfg);
  EXPECT_EQ(base, mode < 2 ? 30000 : 25000);
  for (tStream::Type type : {tStream::kFirst, tStream::kSecond}) {
    std::list<VideoStreamConfigurator::tDim> dims;
    MediaHelper::GetImageDimensionOptions(type, *cfg, dims);
    EXPECT_FALSE(dims.empty());
    for (const auto& d : dims) {
      auto trial = MediaHelper::CreateVideoStreamConfigurator();
      tt__VideoResolution resolution = Resolution(d.width, d.height);
      EXPECT_EQ(FaultOf([&] { helper.SetResolution(type, *trial, &resolution); }), "none")
          << d.width << "x" << d.height;
      EXPECT_EQ(trial->streams.video.at(type).getImageWidth(), d.width);
      EXPECT_EQ(trial->streams.video.at(type).getSensorSettingId() == -1 ||
                    trial->streams.video.at(type).getImageHeight() == d.height,
                true);
    }
    std::list<int> rates;
    MediaHelper::GetFrameRateOptions(type, *cfg, mode, rates);
    EXPECT_FALSE(rates.empty());
    for (int r : rates) {
      // Asked as the sensor's frames per second over an interval where one
      // gives the rate, else as whole frames per second.
      tt__VideoRateControl control = RateControl(r / 1000, 0, 0);
      for (int k = 1; k <= 30; ++k) {
        if (base / k == r) {
          control = RateControl(base / 1000, k, 0);
          break;
        }
      }
      auto trial = MediaHelper::CreateVideoStreamConfigurator();
      EXPECT_EQ(FaultOf([&] { helper.SetRateControl(type, *trial, &control); }), "none") << r;
      EXPECT_EQ(trial->streams.video.at(type).getFramesPerKiloSecond(), r);
    }
  }
  const StreamCollection before = cfg->streams;
  EXPECT_TRUE(helper.SaveConfiguration(std::move(cfg)));
  EXPECT_EQ(Current(), before);
}

TEST_F(MediaStreamsTest, RateControlBitRateAndGopAreFitted) {
  Request request("192.0.2.10", false);
  MediaHelper helper(request.get());
  ASSERT_EQ(
      MediaHelper::GetActiveVideoSourceMode(*MediaHelper::CreateVideoStreamConfigurator()) / 2,
      0);  // a 30 fps sensor
  std::list<int> rates;
  MediaHelper::GetFrameRateOptions(tStream::kFirst, *MediaHelper::CreateVideoStreamConfigurator(),
                                   MediaHelper::kMode30fps16x9, rates);
  ASSERT_FALSE(rates.empty());
  ASSERT_EQ(rates.front(), 30000);
  int below4285 = 4285;
  ASSERT_TRUE(MediaHelper::FindFramerateOrNextSmallest(tStream::kFirst, rates, below4285));
  ASSERT_NE(below4285, 4285);
  const struct {
    int limit, interval;
    std::string fault;
    int rate;  // 0: unchanged
  } kRates[] = {
      {30, 2, "none", 15000},
      {30, 0, "none", 30000},
      {30, 1, "none", 30000},
      {30, 7, "none", below4285},
      {60, 1, kConfigModify, 0},
      {0, 1, kConfigModify, 0},
      {INT_MAX, 1, kConfigModify, 0},
      // 4294975000 would wrap to 7704 in 32 bits.
      {4294975, 1, kConfigModify, 0},
  };
  for (const auto& c : kRates) {
    SCOPED_TRACE(std::to_string(c.limit) + "/" + std::to_string(c.interval));
    auto cfg = MediaHelper::CreateVideoStreamConfigurator();
    const int was = cfg->streams.video.at(0).getFramesPerKiloSecond();
    tt__VideoRateControl control = RateControl(c.limit, c.interval, 0);
    log_.Clear();
    EXPECT_EQ(FaultOf([&] { helper.SetRateControl(tStream::kFirst, *cfg, &control); }), c.fault);
    EXPECT_EQ(cfg->streams.video.at(0).getFramesPerKiloSecond(), c.rate ? c.rate : was);
    if (c.interval == 7) {
      EXPECT_EQ(Logged("Clamping frame-rate to " + std::to_string(below4285)), 1);
    }
    if (c.limit == 60) {
      EXPECT_EQ(Logged("Frame-rate (60000) is out of range [" + std::to_string(rates.back()) +
                       " - 30000]"),
                1);
    }
  }

  int min = 0, max = 0, suggested = 0;
  helper.GetBitrateRange(StreamDescription::kEncodingH264, min, max, suggested);
  ASSERT_LT(min, max);
  const std::pair<int, int> kBits[] = {{0, suggested},
                                       {-5, min},
                                       {max / 1000 + 1, max},
                                       {1, std::max(1000, min)},
                                       {max / 1000, (max / 1000) * 1000}};
  for (const auto& [kbps, bps] : kBits) {
    auto cfg = MediaHelper::CreateVideoStreamConfigurator();
    helper.SetBitRate(tStream::kSecond, *cfg, kbps);
    EXPECT_EQ(cfg->streams.video.at(1).getBitsPerSecond(), bps) << kbps;
  }
  // Without rate control: the largest rate and the suggested bit rate.
  auto cfg = MediaHelper::CreateVideoStreamConfigurator();
  cfg->streams.video.at(0).setFramesPerKiloSecond(7500);
  int bmin = 0, bmax = 0, bsuggested = 0;
  cfg->GetBitRateOptions(tStream::kFirst, bmin, bmax, &bsuggested);
  helper.SetRateControl(tStream::kFirst, *cfg, nullptr);
  EXPECT_EQ(cfg->streams.video.at(0).getFramesPerKiloSecond(), 30000);
  EXPECT_EQ(cfg->streams.video.at(0).getBitsPerSecond(), bsuggested);

  int gmin = 0, gmax = 0;
  helper.GetGopRange(gmin, gmax);
  ASSERT_LT(gmin, gmax);
  EXPECT_EQ(FaultOf([&] { helper.SetEncodingGov(tStream::kFirst, gmax, *cfg); }), "none");
  EXPECT_EQ(cfg->streams.video.at(0).getGop(), gmax);
  EXPECT_EQ(FaultOf([&] { helper.SetEncodingGov(tStream::kSecond, gmax + 1, *cfg); }),
            kConfigModify);
  EXPECT_EQ(FaultOf([&] { helper.SetEncodingGov(tStream::kSecond, gmin - 1, *cfg); }),
            kConfigModify);

  // Fitting: a rate off the list is restored and refused; a listed one
  // keeps its rate and has its bit rate clamped into the range.
  cfg = MediaHelper::CreateVideoStreamConfigurator();
  cfg->streams.video.at(0).setFramesPerKiloSecond(4285);
  EXPECT_FALSE(helper.AdjustFrameRateAndBits(*cfg, tStream::kFirst));
  EXPECT_EQ(cfg->streams.video.at(0).getFramesPerKiloSecond(), 4285);
  cfg = MediaHelper::CreateVideoStreamConfigurator();
  cfg->streams.video.at(1).setBitsPerSecond(INT_MAX);
  cfg->GetBitRateOptions(tStream::kSecond, bmin, bmax, nullptr);
  ASSERT_LT(bmax, INT_MAX);
  const int rate = cfg->streams.video.at(1).getFramesPerKiloSecond();
  log_.Clear();
  EXPECT_TRUE(helper.AdjustFrameRateAndBits(*cfg, tStream::kSecond));
  EXPECT_EQ(cfg->streams.video.at(1).getFramesPerKiloSecond(), rate);
  EXPECT_EQ(cfg->streams.video.at(1).getBitsPerSecond(), bmax);
  EXPECT_EQ(Logged("Setting bitrate for Video #1 to " + std::to_string(bmax)), 1);

  int metadataCount = 7;
  tt__MetadataConfiguration* metadata = nullptr;
  helper.GetMetadataConfigurations(&metadataCount, &metadata);
  EXPECT_EQ(metadataCount, 0);
  EXPECT_EQ(metadata, nullptr);

  tt__VideoResolution odd = Resolution(123, 45);
  EXPECT_EQ(FaultOf([&] { helper.SetResolution(tStream::kFirst, *cfg, &odd); }), kConfigModify);
  EXPECT_EQ(Logged("Resolution 123x45 is not supported"), 1);
  EXPECT_EQ(FaultOf([&] { helper.SetResolution(tStream::kFirst, *cfg, nullptr); }), kConfigModify);
}

TEST_F(MediaStreamsTest, SourceModesSwitchAllThreeStreams) {
  Request request("192.0.2.10", false);
  const Mode start =
      MediaHelper::GetActiveVideoSourceMode(*MediaHelper::CreateVideoStreamConfigurator());
  {
    MediaHelper helper(request.get());
    int count = 0;
    Media__VideoSourceMode* modes = nullptr;
    helper.GetVideoSourceModes("0", &count, &modes);
    ASSERT_EQ(count, 4);
    int enabled = 0;
    for (int m = 0; m < 4; ++m) {
      SCOPED_TRACE(m);
      EXPECT_EQ(std::string(modes[m].token), std::to_string(m));
      enabled += *modes[m].Enabled ? 1 : 0;
      EXPECT_EQ(*modes[m].Enabled, m == start);
      EXPECT_FLOAT_EQ(modes[m].MaxFramerate, m < 2 ? 30.0F : 25.0F);
      EXPECT_EQ(std::string(modes[m].Encodings), modes[0].Encodings);
      const int w = modes[m].MaxResolution->Width, h = modes[m].MaxResolution->Height;
      EXPECT_EQ(w * (m % 2 ? 3 : 9), h * (m % 2 ? 4 : 16)) << w << "x" << h;
    }
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(std::string(modes[0].Description), "30 fps, 16 : 9");
    EXPECT_EQ(std::string(modes[3].Description), "25 fps, 4 : 3");
    EXPECT_FALSE(std::string(modes[0].Encodings).empty());

    EXPECT_EQ(FaultOf([&] { helper.SetVideoSourceMode("0", "4"); }), "Sender ter:InvalidArgs/");
    // The active mode: nothing is saved.
    log_.Clear();
    const StreamCollection before = Current();
    helper.SetVideoSourceMode("0", std::to_string(start));
    EXPECT_EQ(Current(), before);
  }
  // To 4:3: all three streams follow, at rates of the primary stream's list.
  ASSERT_EQ(start, MediaHelper::kMode30fps16x9);
  {
    MediaHelper helper(request.get());
    EXPECT_EQ(FaultOf([&] { helper.SetVideoSourceMode("0", "1"); }), "none");
  }
  auto cfg = MediaHelper::CreateVideoStreamConfigurator();
  EXPECT_EQ(MediaHelper::GetActiveVideoSourceMode(*cfg), MediaHelper::kMode30fps4x3);
  std::list<int> rates;
  MediaHelper::GetFrameRateOptions(tStream::kFirst, *cfg, MediaHelper::kMode30fps4x3, rates);
  for (int s = 0; s < 3; ++s) {
    const StreamDescription& d = cfg->streams.video.at(s);
    EXPECT_TRUE(
        cfg->frameSource()->AreResolutionsCompatible(d.getImageWidth(), d.getImageHeight(), 4, 3))
        << s << ": " << d.getImageWidth() << "x" << d.getImageHeight();
    EXPECT_NE(std::find(rates.begin(), rates.end(), d.getFramesPerKiloSecond()), rates.end()) << s;
  }
  // Back to 16:9: the sensor table holds 640 wide both as the quick-view
  // frame 640x352 (JPEG only) and as the stream size 640x360; the streams
  // take the exact aspect, which the primary stream's H.264 encoder takes.
  {
    MediaHelper helper(request.get());
    EXPECT_EQ(FaultOf([&] { helper.SetVideoSourceMode("0", "0"); }), "none");
  }
  cfg = MediaHelper::CreateVideoStreamConfigurator();
  EXPECT_EQ(MediaHelper::GetActiveVideoSourceMode(*cfg), MediaHelper::kMode30fps16x9);
  for (int s = 0; s < 3; ++s) {
    const StreamDescription& d = cfg->streams.video.at(s);
    EXPECT_TRUE(
        cfg->frameSource()->AreResolutionsCompatible(d.getImageWidth(), d.getImageHeight(), 16, 9))
        << s << ": " << d.getImageWidth() << "x" << d.getImageHeight();
  }
  const StreamDescription& primary = cfg->streams.video.at(0);
  EXPECT_EQ(primary.getImageWidth(), 640);
  EXPECT_EQ(primary.getImageHeight(), 360);
  EXPECT_EQ(primary.getEncoding(), "H264");
}

TEST_F(MediaStreamsTest, TheVideoSourceConfigurationChangesOnlyItsName) {
  Request request("192.0.2.10", false);
  MediaHelper helper(request.get());
  tt__VideoSourceConfiguration* record = nullptr;
  helper.GetVideoSourceConfiguration("", &record, false);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(FaultOf([&] { helper.GetVideoSourceConfiguration("", &record, true); }), kNoConfig);
  EXPECT_EQ(FaultOf([&] { helper.GetVideoSourceConfiguration("2", &record, false); }), kNoConfig);
  int count = 0;
  helper.GetVideoSourceConfigurations(&count, &record);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(record->Name, "Camera");
  EXPECT_STREQ(record->token, "0");
  EXPECT_STREQ(record->SourceToken, "0");
  EXPECT_EQ(record->UseCount, 2);
  std::list<VideoStreamConfigurator::tDim> dims;
  MediaHelper::GetImageDimensionOptions(tStream::kFirst,
                                        *MediaHelper::CreateVideoStreamConfigurator(), dims);
  ASSERT_FALSE(dims.empty());
  EXPECT_EQ(record->Bounds->width, dims.front().width);
  EXPECT_EQ(record->Bounds->height, dims.front().height);

  tt__VideoSource* sources = nullptr;
  helper.GetVideoSources(&count, &sources);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(sources->token, "0");
  EXPECT_EQ(sources->Resolution->Width, dims.front().width);
  EXPECT_EQ(sources->Resolution->Height, dims.front().height);
  EXPECT_FLOAT_EQ(sources->Framerate, 30.0F);
  // The imaging service fills the source's imaging settings.
  ASSERT_NE(sources->Imaging, nullptr);
  EXPECT_NE(sources->Imaging->Brightness, nullptr);

  tt__VideoSourceConfigurationOptions* options = helper.GetVideoSourceConfigurationOptions("", "");
  EXPECT_EQ(options->BoundsRange->WidthRange->Max, dims.front().width);
  EXPECT_EQ(options->__sizeVideoSourceTokensAvailable, 1);
  EXPECT_EQ(FaultOf([&] { helper.GetVideoSourceConfigurationOptions("nope", ""); }),
            "Sender ter:InvalidArgVal/ter:NoProfile");
  EXPECT_EQ(FaultOf([&] { helper.GetVideoSourceConfigurationOptions("", "1"); }), kNoConfig);

  tt__IntRectangle bounds;
  bounds.width = dims.front().width;
  bounds.height = dims.front().height;
  char token[] = "0", source[] = "0", other[] = "1", name[] = "Front door";
  tt__VideoSourceConfiguration set;
  set.token = token;
  const struct {
    int x;
    bool noBounds;
    char* source;
    std::string fault;
  } kSets[] = {
      {10, false, source, kConfigModify},
      {0, true, source, kConfigModify},
      {0, false, other, kConfigModify},
      {0, false, source, "none"},
  };
  for (const auto& c : kSets) {
    bounds.x = c.x;
    set.Bounds = c.noBounds ? nullptr : &bounds;
    set.SourceToken = c.source;
    set.Name = name;
    EXPECT_EQ(FaultOf([&] { helper.SetVideoSourceConfiguration(&set); }), c.fault) << c.x;
  }
  EXPECT_EQ(FaultOf([&] { helper.SetVideoSourceConfiguration(nullptr); }), kNoConfig);
  // Read back by a new helper, then the shipped name again.
  EXPECT_EQ(
      MediaHelper(request.get()).GetName(MediaHelper::kVideoSourceConfigurationPrefix, "0", ""),
      "Front door");
  helper.SaveName(MediaHelper::kVideoSourceConfigurationPrefix, "0", "Camera");
}

TEST_F(MediaStreamsTest, NamesAndValuesAreStoredAtOnce) {
  Request request("192.0.2.10", false);
  MediaHelper helper(request.get());
  const std::string p = MediaHelper::kVideoEncoderConfigurationPrefix;
  EXPECT_EQ(helper.GetName(p, "1", "x"), "Secondary Stream");
  EXPECT_EQ(FaultOf([&] { helper.GetName(p, "7", "x"); }), kNoConfig);
  const struct {
    std::string token, name, fault;
  } kNames[] = {
      {"7", std::string(65, 'a'), kNoConfig},  // the group first
      {"1", std::string(65, 'a'), kConfigModify},
      {"1", "a=b", kConfigModify},
      {"1", std::string(64, 'b'), "none"},
  };
  for (const auto& c : kNames)
    EXPECT_EQ(FaultOf([&] { helper.SaveName(p, c.token, c.name); }), c.fault) << c.name;
  EXPECT_EQ(helper.GetName(p, "1", ""), std::string(64, 'b'));
  helper.WriteAndMerge(p + "1", "Quality", 1.0 / 3);
  EXPECT_EQ(client_->GetValue("[" + p + "1]Quality"), "0.3333333333333333");
  helper.SaveName(p, "1", "Secondary Stream");
  EXPECT_EQ(client_->GetValue("[" + p + "1]Name"), "Secondary Stream");

  tt__IntRange* range = helper.CreateIntRange(2, 4);
  EXPECT_FALSE(MediaHelper::IsInIntRange(1, *range));
  EXPECT_TRUE(MediaHelper::IsInIntRange(2, *range));
  EXPECT_TRUE(MediaHelper::IsInIntRange(4, *range));
  EXPECT_FALSE(MediaHelper::IsInIntRange(5, *range));

  StreamDescription stream(tMedia::kVideo, tStream::kFirst);
  EXPECT_TRUE(helper.TryGetVideoEncoderConfigFromProfile("1", stream));
  EXPECT_EQ(stream.getImageWidth(), Current().video.at(1).getImageWidth());
  EXPECT_FALSE(helper.TryGetVideoEncoderConfigFromProfile("nope", stream));
  EXPECT_FALSE(helper.TryGetAudioEncoderConfigFromProfile("0", stream));
}

TEST_F(MediaStreamsTest, AnAudioEncoderSwitchesLineInToG711First) {
  Request request("192.0.2.10", false);
  MediaHelper helper(request.get());
  imp::AudioConfigurationImp* audio = imp::AudioConfigurationImp::Get();
  audio->SetPrimaryLineInToG711(false);
  ASSERT_FALSE(audio->IsPrimaryLineInG711());
  // Refused by the store (the profile has no audio source): the switch stays.
  EXPECT_EQ(FaultOf([&] { helper.AddAudioEncoderConfiguration("0", "0"); }),
            "Receiver ter:Action/ter:ConfigurationConflict");
  EXPECT_TRUE(audio->IsPrimaryLineInG711());
  EXPECT_EQ(helper.GetAudioEncoderUseCount("0"), 0);
  helper.AddAudioSourceConfiguration("0", "0");
  helper.AddAudioEncoderConfiguration("0", "0");
  EXPECT_EQ(helper.GetAudioEncoderUseCount("0"), 1);
  EXPECT_TRUE(audio->IsPrimaryLineInG711());
  StreamDescription stream(tMedia::kAudio, tStream::kFirst);
  EXPECT_TRUE(helper.TryGetAudioEncoderConfigFromProfile("0", stream));
  EXPECT_EQ(stream.getEncoding(), "PCMU");
  // The line-in settings now come from the shipped preset alone: the audio
  // stream still has every value, its multicast group among them.
  log_.Clear();
  tt__AudioEncoderConfiguration* encoder = nullptr;
  helper.GetAudioEncoderConfiguration("0", &encoder, true);
  ASSERT_NE(encoder, nullptr);
  ASSERT_NE(encoder->Multicast, nullptr);
  ASSERT_NE(encoder->Multicast->Address, nullptr);
  ASSERT_NE(encoder->Multicast->Address->IPv4Address, nullptr);
  EXPECT_STRNE(encoder->Multicast->Address->IPv4Address, "");
  EXPECT_NE(encoder->Multicast->Port, 0);
  EXPECT_EQ(Logged("Bitrate.bps"), 0);
}

// A set that cannot be fitted is refused with nothing stored.
TEST_F(MediaStreamsTest, AStreamSetThatCannotBeFittedIsRefused) {
  Request request("192.0.2.10", false);
  MediaHelper helper(request.get());
  auto cfg = MediaHelper::CreateVideoStreamConfigurator();
  for (int s = 0; s < 2; ++s) {
    StreamDescription& d = cfg->streams.video.at(s);
    d.setImageWidth(1920);
    d.setImageHeight(1080);
    d.setSensorSettingId(-1);
    d.setFramesPerKiloSecond(30000);
  }
  ResourceCollection usage;
  ASSERT_NE(cfg->CheckStreams(usage, false), 0);
  const StreamCollection before = Current();
  log_.Clear();
  const std::string fault = FaultOf([&] { EXPECT_TRUE(helper.SaveConfiguration(std::move(cfg))); });
  const StreamCollection after = Current();
  // Two full-size streams at 30 fps: no frame rate of either list gives
  // them a bit-rate range.
  EXPECT_EQ(fault, kConfigModify);
  EXPECT_EQ(after, before);

  // The stream configuration's own refusal: false, logged.
  cfg = MediaHelper::CreateVideoStreamConfigurator();
  cfg->streams.video.at(2).clear();
  log_.Clear();
  EXPECT_FALSE(helper.SaveConfiguration(std::move(cfg)));
  EXPECT_EQ(Logged("SaveConfiguration failed with exception 'Missing Mjpeg Stream configuration'"),
            1);
  EXPECT_EQ(Current(), before);
}

// The "timeout=" of the RTSP server's answer to a SETUP of the presentation's
// first media, asked by a python3 RTSP client; "" when there is none.
std::string SetupTimeout(const std::string& url) {
  const std::string script =
      "import re, socket, sys\n"
      "url = sys.argv[1]\n"
      "s = socket.create_connection(('127.0.0.1', 554), timeout=10)\n"
      "def ask(text):\n"
      "    s.sendall(text.encode())\n"
      "    data = b''\n"
      "    while b'\\r\\n\\r\\n' not in data:\n"
      "        data += s.recv(4096)\n"
      "    head, _, body = data.partition(b'\\r\\n\\r\\n')\n"
      "    m = re.search(rb'Content-Length: *(\\d+)', head)\n"
      "    while m and len(body) < int(m.group(1)):\n"
      "        body += s.recv(4096)\n"
      "    return head.decode(), body.decode()\n"
      "head, sdp = ask('DESCRIBE %s RTSP/1.0\\r\\nCSeq: 1\\r\\nAccept: "
      "application/sdp\\r\\n\\r\\n' % url)\n"
      "control = re.findall(r'a=control:(\\S+)', sdp.split('m=', 1)[1])[0]\n"
      "target = control if control.startswith('rtsp:') else url + '/' + control\n"
      "head, _ = ask('SETUP %s RTSP/1.0\\r\\nCSeq: 2\\r\\nTransport: "
      "RTP/AVP/TCP;unicast;interleaved=0-1\\r\\n\\r\\n' % target)\n"
      "m = re.search(r'Session: *[^;\\r\\n]*;timeout=(\\d+)', head)\n"
      "print(m.group(1) if m else '')\n";
  std::ofstream(kDir + "/setup.py") << script;
  std::string out;
  if (FILE* pipe = popen(
          (std::string(TAVIK_PYTHON) + " " + kDir + "/setup.py '" + url + "' 2>/dev/null").c_str(),
          "r")) {
    std::array<char, 256> buffer;
    while (fgets(buffer.data(), buffer.size(), pipe) != nullptr)
      out += buffer.data();
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

TEST_F(MediaStreamsTest, PresentationNamesComeFromTheRtspServer) {
  Request request("192.0.2.10", false);
  MediaHelper helper(request.get());
  const struct {
    const char* profile;
    bool multicast;
    const char* name;
  } kCases[] = {
      {"0", false, "stream1"},
      {"0", true, "stream1m"},
      {"1", false, "stream2"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.profile) + (c.multicast ? " multicast" : ""));
    EXPECT_EQ(helper.GetStreamUriPath(c.profile, c.multicast), c.name);
  }
  EXPECT_EQ(Codec("rtsp://127.0.0.1/" + helper.GetStreamUriPath("1", false), false), "h264");
  EXPECT_EQ(FaultOf([&] { helper.GetStreamUriPath("7", false); }),
            "Sender ter:InvalidArgVal/ter:NoProfile");
  EXPECT_EQ(Logged("No MediaProfile with token 7 exists"), 1);

  // An I-frame on request, through the stream manager's dynamic setting.
  EXPECT_EQ(FaultOf([&] { helper.SetSynchronizationPoint("0"); }), "none");
  EXPECT_EQ(FaultOf([&] { helper.SetSynchronizationPoint("7"); }),
            "Sender ter:InvalidArgVal/ter:NoProfile");
}

// Audio in a stream's presentation only while the line-in is G.711: else the
// profiles lose their audio encoder.
TEST_F(MediaStreamsTest, APresentationWithAudioNeedsG711) {
  Request request("192.0.2.10", false);
  MediaHelper helper(request.get());
  helper.AddAudioSourceConfiguration("0", "0");
  helper.AddAudioEncoderConfiguration("0", "0");
  ASSERT_EQ(helper.GetAudioEncoderUseCount("0"), 1);
  EXPECT_NE(helper.GetStreamUriPath("0", false), "");
  EXPECT_EQ(helper.GetAudioEncoderUseCount("0"), 1);
  imp::AudioConfigurationImp::Get()->SetPrimaryLineInToG711(false);
  EXPECT_EQ(helper.GetStreamUriPath("0", false), "stream1");
  EXPECT_EQ(helper.GetAudioEncoderUseCount("0"), 0);
  EXPECT_EQ(MediaHelper(request.get()).GetAudioEncoderUseCount("0"), 0);
}

TEST_F(MediaStreamsTest, SessionTimeoutIsTheRtspServers) {
  Request request("192.0.2.10", false);
  MediaHelper helper(request.get());
  const unsigned before = helper.GetSessionTimeout();
  EXPECT_GT(before, 0u);
  helper.SetSessionTimeout(45);
  EXPECT_EQ(helper.GetSessionTimeout(), 45u);
  EXPECT_EQ(SetupTimeout("rtsp://127.0.0.1/stream1"), "45");
  helper.SetSessionTimeout(before);
  EXPECT_EQ(helper.GetSessionTimeout(), before);
  EXPECT_EQ(Logged("RTSP session timeout failed"), 0);
}

TEST_F(MediaStreamsTest, QualityOfServiceValuesAreCheckedFirst) {
  Request request("192.0.2.10", false);
  MediaHelper helper(request.get());
  StreamDescription stream = Current().video.at(0);
  const unsigned dscp = stream.getRtpValues().dscp;
  helper.SetDSCP(stream, nullptr);
  helper.SetMaxRTPPacketSize(stream, nullptr);
  EXPECT_EQ(stream.getRtpValues().dscp, dscp);
  const int kNegative = -1;
  EXPECT_EQ(FaultOf([&] { helper.SetDSCP(stream, &kNegative); }),
            "Sender ter:InvalidArgVal/ter:ConfigModify");
  EXPECT_EQ(Logged("DSCP (-1) is out of range"), 1);
  EXPECT_EQ(FaultOf([&] { helper.SetMaxRTPPacketSize(stream, &kNegative); }),
            "Sender ter:InvalidArgVal/ter:ConfigModify");
  EXPECT_EQ(Logged("MaxRTPPacketSize (-1) is out of range"), 1);
  EXPECT_EQ(stream.getRtpValues().dscp, dscp);
  const int kExpedited = 46;
  helper.SetDSCP(stream, &kExpedited);
  EXPECT_EQ(stream.getRtpValues().dscp, 46u);
}

tt__MulticastConfiguration Multicast(tt__IPType type, char* v4, char* v6, int port, int ttl,
                                     bool autostart, tt__IPAddress& address) {
  address.Type = type;
  address.IPv4Address = v4;
  address.IPv6Address = v6;
  tt__MulticastConfiguration m;
  m.Address = &address;
  m.Port = port;
  m.TTL = ttl;
  m.AutoStart = autostart;
  return m;
}

TEST_F(MediaStreamsTest, MulticastSettingsAreTakenIntoTheStream) {
  Request request("192.0.2.10", false);
  MediaHelper helper(request.get());
  const StreamDescription before = Current().video.at(0);
  const imp::RtpImp::tValues values = before.getRtpValues();
  const tt__MulticastConfiguration* read = helper.GetMulticastConfiguration(before);
  ASSERT_NE(read->Address, nullptr);
  EXPECT_EQ(read->Address->Type, tt__IPType__IPv4);
  EXPECT_EQ(read->Address->IPv4Address, values.address);
  EXPECT_EQ(read->Port, static_cast<int>(values.port));
  EXPECT_EQ(read->TTL, static_cast<int>(values.ttl));

  char any4[] = "0.0.0.0";
  char group[] = "239.9.9.9";
  char not_multicast[] = "10.0.0.1";
  const int ttl = static_cast<int>(values.ttl);
  const struct {
    const char* name;
    tt__IPType type;
    char* v4;
    int port;
    int ttl;
    const char* fault;  // "none", or the fault and the warning logged
    const char* logged;
    const char* address;  // the stream's afterwards
    unsigned new_port;    // 0: unchanged
  } kCases[] = {
      {"nothing", tt__IPType__IPv4, any4, 0, ttl, "none", "", "", 0},
      {"new group", tt__IPType__IPv4, group, 6000, ttl, "none", "", "239.9.9.9", 6000},
      {"no address", tt__IPType__IPv4, nullptr, 0, ttl, "Sender ter:InvalidArgVal/ter:ConfigModify",
       "SetMulticastSettings:  No IPv4 Address", "", 0},
      {"no IPv6 address", tt__IPType__IPv6, nullptr, 0, ttl,
       "Sender ter:InvalidArgVal/ter:ConfigModify", "SetMulticastSettings:  No IPv6 Address", "",
       0},
      {"unicast", tt__IPType__IPv4, not_multicast, 0, ttl,
       "Sender ter:InvalidArgVal/ter:ConfigModify", "", "", 0},
      {"negative port", tt__IPType__IPv4, any4, -5, ttl,
       "Sender ter:InvalidArgVal/ter:ConfigModify", "ONVIF: Invalid Multicast configuration", "",
       0},
      {"other type", static_cast<tt__IPType>(7), any4, 0, ttl,
       "Sender ter:InvalidArgVal/ter:ConfigModify", "ONVIF: Invalid IPv4 Multicast Address Type",
       "", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    StreamDescription stream = before;
    tt__IPAddress address;
    const tt__MulticastConfiguration m =
        Multicast(c.type, c.v4, nullptr, c.port, c.ttl, before.getAutostart(), address);
    EXPECT_EQ(FaultOf([&] { helper.SetMulticastSettings(stream, &m); }), c.fault);
    if (*c.logged != '\0') {
      EXPECT_EQ(Logged(c.logged), 1);
    }
    EXPECT_EQ(stream.getRtpValues().address, *c.address ? c.address : values.address);
    EXPECT_EQ(stream.getRtpValues().port, c.new_port != 0 ? c.new_port : values.port);
  }
  StreamDescription stream = before;
  EXPECT_EQ(FaultOf([&] { helper.SetMulticastSettings(stream, nullptr); }),
            "Sender ter:InvalidArgVal/ter:ConfigModify");
  EXPECT_EQ(Logged("ONVIF: Missing Multicast configuration"), 1);
  // A TTL that the RTP configuration refuses is ignored; AutoStart follows.
  tt__IPAddress address;
  const tt__MulticastConfiguration big =
      Multicast(tt__IPType__IPv4, any4, nullptr, 0, 100000, !before.getAutostart(), address);
  EXPECT_EQ(FaultOf([&] { helper.SetMulticastSettings(stream, &big); }), "none");
  EXPECT_EQ(stream.getRtpValues().ttl, values.ttl);
  EXPECT_EQ(stream.getAutostart(), !before.getAutostart());
  // Nothing was saved.
  EXPECT_EQ(Current().video.at(0).getRtpValues().address, values.address);
}

// Multicast starts with the stream or not, set at once in the RTP
// configuration, for the profile's video and its audio.
TEST_F(MediaStreamsTest, MulticastAutoStartFollowsTheProfile) {
  Request request("192.0.2.10", false);
  MediaHelper helper(request.get());
  imp::RtpImp* rtp = imp::RtpImp::Get();
  helper.AddAudioSourceConfiguration("1", "0");
  helper.AddAudioEncoderConfiguration("1", "0");
  const auto cfg = MediaHelper::CreateVideoStreamConfigurator();
  const StreamDescription& view = cfg->streams.video.at(1);
  const StreamDescription& audio = cfg->streams.audio.at(0);
  for (const bool enable : {true, false}) {
    SCOPED_TRACE(enable);
    helper.EnableMulticastStreaming("1", enable);
    EXPECT_EQ(rtp->GetAutostart(view.getMediaType(), view.getStreamType()), enable);
    EXPECT_EQ(rtp->GetAutostart(audio.getMediaType(), audio.getStreamType()), enable);
  }
  // The primary stream was left alone.
  const StreamDescription& record = cfg->streams.video.at(0);
  const bool primary = rtp->GetAutostart(record.getMediaType(), record.getStreamType());
  helper.EnableMulticastStreaming("1", !primary);
  EXPECT_EQ(rtp->GetAutostart(record.getMediaType(), record.getStreamType()), primary);
  EXPECT_EQ(FaultOf([&] { helper.EnableMulticastStreaming("7", true); }),
            "Sender ter:InvalidArgVal/ter:NoProfile");
}

TEST_F(MediaStreamsTest, StreamAndSnapshotUrisCarryTheSessionTimeout) {
  Request request("192.0.2.10:8080", false);
  MediaHelper helper(request.get());
  const std::string timeout = Duration(static_cast<int>(helper.GetSessionTimeout()), 0).ToString();
  const tt__MediaUri* rtsp = helper.GetRtspUri("0", false);
  EXPECT_STREQ(rtsp->Uri, "rtsp://192.0.2.10/stream1");
  EXPECT_EQ(rtsp->Timeout, timeout);
  EXPECT_FALSE(rtsp->InvalidAfterConnect);
  EXPECT_FALSE(rtsp->InvalidAfterReboot);
  EXPECT_STREQ(helper.GetRtspUri("0", true)->Uri, "rtsp://192.0.2.10/stream1m");
  // Over HTTP the unicast presentation, also when multicast was asked.
  EXPECT_STREQ(helper.GetStreamUri("0", true, true)->Uri, "http://192.0.2.10:86/stream1");
  EXPECT_STREQ(helper.GetHttpUri("1")->Uri, "http://192.0.2.10:86/stream2");
  const tt__MediaUri* first = helper.GetSnapshotUri("0");
  const tt__MediaUri* second = helper.GetSnapshotUri("1");
  EXPECT_STREQ(first->Uri, second->Uri);
  EXPECT_STREQ(first->Uri, "http://192.0.2.10:8080/jpeg");
  EXPECT_STREQ(first->Timeout, "PT0S");
  EXPECT_EQ(FaultOf([&] { helper.GetSnapshotUri("7"); }), "Sender ter:InvalidArgVal/ter:NoProfile");

  // Without the RTSP server: no presentation, and a time-out of 0.
  delete pipelines_;
  pipelines_ = nullptr;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FaultOf([&] { helper.GetRtspUri("0", false); }),
            "Sender ter:InvalidArgVal/ter:InvalidStreamSetup");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_EQ(helper.GetSessionTimeout(), 0u);
  EXPECT_EQ(Logged("Getting RTSP session timeout failed"), 1);
  EXPECT_EQ(FaultOf([&] { helper.SetSynchronizationPoint("0"); }),
            "Receiver ter:Action/ter:IncompleteConfiguration");
}

TEST_F(MediaStreamsTest, EncoderConfigurationsReadTheStreams) {
  Request request("192.0.2.10", false);
  MediaHelper helper(request.get());
  const StreamDescription primary = Current().video.at(0);
  tt__VideoEncoderConfiguration* record = nullptr;
  helper.GetVideoEncoderConfiguration("0", &record, true);
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->token, "0");
  EXPECT_STREQ(record->Name, "Primary Stream");
  EXPECT_EQ(record->Encoding, tt__VideoEncoding__H264);
  EXPECT_EQ(record->Quality, 50.0F);
  EXPECT_EQ(record->Resolution->Width, primary.getImageWidth());
  EXPECT_EQ(record->Resolution->Height, primary.getImageHeight());
  // The frame rate as the sensor rate and a divisor.
  ASSERT_NE(record->RateControl, nullptr);
  EXPECT_EQ(record->RateControl->FrameRateLimit, 30);
  EXPECT_EQ(record->RateControl->EncodingInterval, 30000 / primary.getFramesPerKiloSecond());
  EXPECT_EQ(record->RateControl->BitrateLimit, primary.getBitsPerSecond() / 1000);
  ASSERT_NE(record->H264, nullptr);
  EXPECT_EQ(record->H264->GovLength, primary.getGop());
  EXPECT_EQ(record->MPEG4, nullptr);
  ASSERT_NE(record->Multicast, nullptr);
  EXPECT_EQ(record->Multicast->Port, static_cast<int>(primary.getRtpValues().port));
  EXPECT_EQ(std::string(record->SessionTimeout),
            Duration(static_cast<int>(helper.GetSessionTimeout()), 0).ToString());

  tt__VideoEncoderConfiguration* none = nullptr;
  helper.GetVideoEncoderConfiguration("2", &none, false);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(FaultOf([&] { helper.GetVideoEncoderConfiguration("2", &none, true); }),
            "Sender ter:InvalidArgVal/ter:NoConfig");
  int count = 0;
  tt__VideoEncoderConfiguration* all = nullptr;
  helper.GetVideoEncoderConfigurations(count, all);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(all[0].token, "0");
  EXPECT_STREQ(all[1].token, "1");
  EXPECT_STREQ(all[1].Name, "Secondary Stream");

  vxm__VantrelConfiguration* vendor = nullptr;
  helper.GetVideoEncoderConfiguration("1", vendor, true);
  ASSERT_NE(vendor, nullptr);
  ASSERT_NE(vendor->DSCP, nullptr);
  EXPECT_EQ(*vendor->DSCP, static_cast<int>(Current().video.at(1).getRtpValues().dscp));
  EXPECT_NE(vendor->RateControl, nullptr);
  int vendor_count = 0;
  vxm__VantrelConfiguration* vendors = nullptr;
  helper.GetVideoEncoderConfigurations(vendor_count, vendors);
  EXPECT_EQ(vendor_count, 2);
}

TEST_F(MediaStreamsTest, EncoderConfigurationChangesReachTheStream) {
  Request request("192.0.2.10", false);
  MediaHelper helper(request.get());
  tt__VideoEncoderConfiguration* record = nullptr;
  helper.GetVideoEncoderConfiguration("1", &record, true);
  ASSERT_NE(record, nullptr);

  // H.264 without its element: profile High and the suggested GOP length.
  record->H264 = nullptr;
  char name[] = "View";
  record->Name = name;
  record->Quality = 100.0F;
  helper.SetVideoEncoderConfiguration(*record);
  StreamDescription view = Current().video.at(1);
  EXPECT_EQ(view.getProfile(), StreamDescription::kProfileHigh);
  EXPECT_EQ(Logged("Stream #1 was successfully updated"), 1);
  MediaHelper reread(request.get());
  EXPECT_EQ(reread.GetQuality("1"), 100.0);
  tt__VideoEncoderConfiguration* back = nullptr;
  reread.GetVideoEncoderConfiguration("1", &back, true);
  EXPECT_STREQ(back->Name, "View");
  ASSERT_NE(back->H264, nullptr);
  EXPECT_EQ(back->H264->H264Profile, tt__H264Profile__High);

  // Extended is stored as High.
  tt__H264Configuration extended;
  extended.GovLength = back->H264->GovLength;
  extended.H264Profile = tt__H264Profile__Extended;
  back->H264 = &extended;
  reread.SetVideoEncoderConfiguration(*back);
  EXPECT_EQ(Current().video.at(1).getProfile(), StreamDescription::kProfileHigh);
  EXPECT_EQ(Logged("Mapping Extended profile to High"), 1);

  // Refusals before anything is saved.
  for (const float quality : {0.0F, 101.0F}) {
    SCOPED_TRACE(quality);
    back->Quality = quality;
    EXPECT_EQ(FaultOf([&] { reread.SetVideoEncoderConfiguration(*back); }),
              "Sender ter:InvalidArgVal/ter:ConfigModify");
  }
  back->Quality = 60.0F;
  // A negative time-out, and text that is no duration.
  for (const char* text : {"-PT5S", "5 seconds"}) {
    SCOPED_TRACE(text);
    std::string copy = text;
    back->SessionTimeout = copy.data();
    EXPECT_EQ(FaultOf([&] { reread.SetVideoEncoderConfiguration(*back); }),
              "Sender ter:InvalidArgVal/ter:ConfigModify");
  }
  back->token = nullptr;
  EXPECT_EQ(FaultOf([&] { reread.SetVideoEncoderConfiguration(*back); }),
            "Sender ter:InvalidArgVal/ter:NoConfig");
}

TEST_F(MediaStreamsTest, VendorRecordsSetRateControlAndSigning) {
  Request request("192.0.2.10", false);
  MediaHelper helper(request.get());
  char token[] = "1";
  vxm__RateControlMode cvbr = vxm__RateControlMode__CVBR;
  vxm__CastrelSigningMode iframes = vxm__CastrelSigningMode__IFrames;
  vxm__VantrelConfiguration record;
  record.token = token;
  record.DSCP = nullptr;
  record.MaxRTPPacketSize = nullptr;
  record.RateControl = &cvbr;
  record.CastrelSigning = &iframes;
  helper.SetVideoEncoderConfiguration(record);
  vxm__VantrelConfiguration* back = nullptr;
  helper.GetVideoEncoderConfiguration("1", back, true);
  ASSERT_NE(back->RateControl, nullptr);
  EXPECT_EQ(*back->RateControl, vxm__RateControlMode__CVBR);
  ASSERT_NE(back->CastrelSigning, nullptr);
  EXPECT_EQ(*back->CastrelSigning, vxm__CastrelSigningMode__IFrames);

  vxm__CastrelSigningMode off = vxm__CastrelSigningMode__Off;
  record.RateControl = nullptr;
  record.CastrelSigning = &off;
  helper.SetVideoEncoderConfiguration(record);
  back = nullptr;
  helper.GetVideoEncoderConfiguration("1", back, true);
  EXPECT_EQ(*back->CastrelSigning, vxm__CastrelSigningMode__Off);

  // An unknown mode on an H.264 stream; ignored on a JPEG one.
  auto seven = static_cast<vxm__RateControlMode>(7);
  record.RateControl = &seven;
  EXPECT_EQ(FaultOf([&] { helper.SetVideoEncoderConfiguration(record); }),
            "Sender ter:InvalidArgVal/ter:ConfigModify");
  EXPECT_EQ(Logged("RateControlMode (7) is unrecognized"), 1);
  StreamDescription jpeg(tMedia::kVideo, tStream::kFirst);
  jpeg.setEncodingType(StreamDescription::kEncodingMjpeg);
  const int cvbr_value = vxm__RateControlMode__CVBR;
  helper.SetRateControlMode(jpeg, &cvbr_value);
  EXPECT_EQ(jpeg.getRateControl(),
            StreamDescription(tMedia::kVideo, tStream::kFirst).getRateControl());
}

TEST(MediaHelperProfilesTest, H264ProfilesMapBothWays) {
  const struct {
    int type;
    int onvif;
  } kToOnvif[] = {{StreamDescription::kProfileBaseline, tt__H264Profile__Baseline},
                  {StreamDescription::kProfileMain, tt__H264Profile__Main},
                  {StreamDescription::kProfileHigh, tt__H264Profile__High},
                  {StreamDescription::kProfileUnset, tt__H264Profile__Baseline},
                  {4, tt__H264Profile__Baseline}};
  for (const auto& c : kToOnvif)
    EXPECT_EQ(MediaHelper::ToOnvifH264Profile(c.type), c.onvif) << c.type;
  EXPECT_EQ(MediaHelper::ToOnvifH264Profile("Main"), tt__H264Profile__Main);
  EXPECT_EQ(FaultOf([] { MediaHelper::ToOnvifH264Profile(5); }),
            "exception Unable to map H264 profile 5");
  const struct {
    int onvif;
    int type;
  } kFromOnvif[] = {{tt__H264Profile__Baseline, StreamDescription::kProfileBaseline},
                    {tt__H264Profile__Main, StreamDescription::kProfileMain},
                    {tt__H264Profile__Extended, StreamDescription::kProfileHigh},
                    {tt__H264Profile__High, StreamDescription::kProfileHigh},
                    {9, StreamDescription::kProfileBaseline}};
  for (const auto& c : kFromOnvif)
    EXPECT_EQ(MediaHelper::ToH264Profile(c.onvif), c.type) << c.onvif;
}

// ---- Profile operations, profile records, audio configurations, encoder options ----

// One operation called in-process, as the SOAP dispatcher would, on a
// request of its own.
class Call {
 public:
  Call() : soap_(soap_new()) {
    soap_->version = 2;
    SoapData(soap_).SaveHttps(false);
  }
  ~Call() {
    SoapData(soap_).Destroy();
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }
  soap* get() { return soap_; }
  // The fault's code and subcodes, "none" without fault.
  std::string Fault() const {
    if (soap_->fault == nullptr || soap_->fault->SOAP_ENV__Code == nullptr)
      return "none";
    const SOAP_ENV__Code* code = soap_->fault->SOAP_ENV__Code;
    std::string out = code->SOAP_ENV__Value != nullptr ? code->SOAP_ENV__Value : "";
    for (const SOAP_ENV__Code* sub = code->SOAP_ENV__Subcode; sub != nullptr;
         sub = sub->SOAP_ENV__Subcode)
      out += std::string(" ") + (sub->SOAP_ENV__Value != nullptr ? sub->SOAP_ENV__Value : "");
    return out;
  }
  std::string FloatFormat() const {
    return soap_->float_format != nullptr ? soap_->float_format : "";
  }

 private:
  soap* soap_;
};

TEST_F(MediaStreamsTest, ProfileOperationsTestTheirPartsInTheTablesOrder) {
  const std::string kTag = "SOAP-ENV:Sender ter:Tag ";
  char token[] = "0";
  char name[] = "x";
  _Media__GetProfile getProfile{};
  _Media__GetProfileResponse getProfileResponse{};
  _Media__GetProfile noToken{};
  _Media__CreateProfile noName{};
  _Media__CreateProfile named{};
  named.Name = name;
  getProfile.ProfileToken = token;
  _Media__CreateProfileResponse createResponse{};
  const struct {
    const char* what;
    std::function<int(soap*)> call;
    std::string fault;
  } kCases[] = {
      {"GetProfile without request",
       [&](soap* s) { return __Media__GetProfile(s, nullptr, &getProfileResponse); },
       kTag + "ter:request"},
      {"GetProfile without response",
       [&](soap* s) { return __Media__GetProfile(s, &getProfile, nullptr); },
       kTag + "ter:response"},
      {"GetProfile without token",
       [&](soap* s) { return __Media__GetProfile(s, &noToken, &getProfileResponse); },
       kTag + "ter:request"},
      {"GetProfiles", [](soap* s) { return __Media__GetProfiles(s, nullptr, nullptr); },
       kTag + "ter:response"},
      {"GetVideoSources", [](soap* s) { return __Media__GetVideoSources(s, nullptr, nullptr); },
       kTag + "ter:response"},
      {"GetAudioSources", [](soap* s) { return __Media__GetAudioSources(s, nullptr, nullptr); },
       kTag + "ter:response"},
      {"CreateProfile without request",
       [&](soap* s) { return __Media__CreateProfile(s, nullptr, &createResponse); },
       kTag + "ter:request"},
      {"CreateProfile without Name",
       [&](soap* s) { return __Media__CreateProfile(s, &noName, nullptr); }, kTag + "Name"},
      {"CreateProfile without response",
       [&](soap* s) { return __Media__CreateProfile(s, &named, nullptr); }, kTag + "ter:response"},
      {"DeleteProfile", [](soap* s) { return __Media__DeleteProfile(s, nullptr, nullptr); },
       kTag + "ter:request"},
      {"AddPTZConfiguration",
       [](soap* s) { return __Media__AddPTZConfiguration(s, nullptr, nullptr); },
       kTag + "ter:request"},
      {"RemoveAudioEncoderConfiguration",
       [](soap* s) { return __Media__RemoveAudioEncoderConfiguration(s, nullptr, nullptr); },
       kTag + "ter:request"},
      {"AddMetadataConfiguration",
       [](soap* s) { return __Media__AddMetadataConfiguration(s, nullptr, nullptr); },
       kTag + "ter:request"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Call call;
    EXPECT_NE(c.call(call.get()), 0);
    EXPECT_EQ(call.Fault(), c.fault);
    EXPECT_EQ(call.FloatFormat(), "%.9G") << "a failed read keeps the runtime's float format";
  }

  // GetProfiles logs its steps and writes the reply's floats with two digits.
  log_.Clear();
  Call call;
  _Media__GetProfilesResponse profiles{};
  EXPECT_EQ(__Media__GetProfiles(call.get(), nullptr, &profiles), 0);
  EXPECT_EQ(call.Fault(), "none");
  EXPECT_EQ(call.FloatFormat(), "%.2G");
  EXPECT_EQ(Logged("Before OnvifSoapContext creation"), 1);
  EXPECT_EQ(Logged("Created OnvifSoapContext"), 1);
  EXPECT_EQ(Logged("Response is not null"), 1);
  std::vector<std::string> tokens;
  onvif::MediaProfiles().GatherAllProfiles(tokens);
  ASSERT_EQ(profiles.__sizeProfiles, static_cast<int>(tokens.size()));
  for (int i = 0; i < profiles.__sizeProfiles; ++i)
    EXPECT_EQ(profiles.Profiles[i].token, tokens[static_cast<std::size_t>(i)]);
}

TEST_F(MediaStreamsTest, ProfileRecordsJoinTheStoreAndTheConfigurations) {
  Request request("192.0.2.10", false);
  MediaHelper helper(request.get());
  int count = 0;
  tt__Profile* profiles = nullptr;
  helper.GetMediaProfiles(&count, &profiles);
  ASSERT_GE(count, 2);
  const tt__Profile& primary = profiles[0];
  EXPECT_STREQ(primary.token, "0");
  EXPECT_STREQ(primary.Name, "Primary Profile");
  ASSERT_NE(primary.VideoSourceConfiguration, nullptr);
  EXPECT_STREQ(primary.VideoSourceConfiguration->token, "0");
  ASSERT_NE(primary.VideoEncoderConfiguration, nullptr);
  EXPECT_STREQ(primary.VideoEncoderConfiguration->token, "0");
  EXPECT_STREQ(profiles[1].VideoEncoderConfiguration->token, "1");
  // The PTZ configuration gives itself to the profiles "0" and "1".
  ASSERT_NE(primary.PTZConfiguration, nullptr);
  EXPECT_STREQ(primary.PTZConfiguration->token, "0");
  EXPECT_EQ(primary.VideoAnalyticsConfiguration, nullptr);
  EXPECT_EQ(primary.MetadataConfiguration, nullptr);
  ASSERT_NE(primary.fixed, nullptr);
  EXPECT_TRUE(*primary.fixed);

  tt__Profile* created = nullptr;
  helper.CreateMediaProfile("", "Bare", &created);
  ASSERT_NE(created, nullptr);
  const std::string token = created->token;
  EXPECT_EQ(token.front(), '{');
  tt__Profile bare{};
  helper.GetMediaProfile(token, &bare);
  EXPECT_STREQ(bare.Name, "Bare");
  EXPECT_EQ(token, bare.token);
  ASSERT_NE(bare.fixed, nullptr);
  EXPECT_FALSE(*bare.fixed);
  EXPECT_EQ(bare.VideoSourceConfiguration, nullptr);
  EXPECT_EQ(bare.VideoEncoderConfiguration, nullptr);
  EXPECT_EQ(bare.AudioSourceConfiguration, nullptr);
  EXPECT_EQ(bare.AudioEncoderConfiguration, nullptr);
  EXPECT_EQ(bare.PTZConfiguration, nullptr);

  // References the camera does not have: a video source fails the record,
  // a video encoder or PTZ configuration is left out.
  const std::string group = "[ONVIF/Media/Profile#" + token + "]";
  client_->SetValue(group + "VideoEncoderConfiguration", "5");
  client_->SetValue(group + "PtzConfiguration", "3");
  tt__Profile other{};
  MediaHelper(request.get()).GetMediaProfile(token, &other);
  EXPECT_EQ(other.VideoEncoderConfiguration, nullptr);
  EXPECT_EQ(other.PTZConfiguration, nullptr);
  client_->SetValue(group + "VideoSourceConfiguration", "7");
  tt__Profile failed{};
  EXPECT_EQ(FaultOf([&] { MediaHelper(request.get()).GetMediaProfile(token, &failed); }),
            kNoConfig);
  int n = 0;
  tt__Profile* all = nullptr;
  EXPECT_EQ(FaultOf([&] { MediaHelper(request.get()).GetMediaProfiles(&n, &all); }), kNoConfig);
  EXPECT_EQ(FaultOf([&] { helper.GetMediaProfile("nobody", &failed); }),
            "Sender ter:InvalidArgVal/ter:NoProfile");
  helper.DeleteMediaProfile(token);
}

TEST_F(MediaStreamsTest, AudioConfigurationsFollowTheLineInDevice) {
  imp::AudioConfigurationImp* audio = imp::AudioConfigurationImp::Get();
  ASSERT_TRUE(audio->IsAudioLineInDeviceAvailable());
  Request request("192.0.2.10", false);
  {
    MediaHelper helper(request.get());
    int count = 0;
    tt__AudioSource* sources = nullptr;
    helper.GetAudioSources(&count, &sources);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(sources->token, "0");
    EXPECT_EQ(sources->Channels, 1);

    tt__AudioEncoderConfiguration* encoder = nullptr;
    helper.GetAudioEncoderConfiguration("0", &encoder, true);
    ASSERT_NE(encoder, nullptr);
    EXPECT_STREQ(encoder->Name, "Primary Audio");
    EXPECT_EQ(encoder->Encoding, tt__AudioEncoding__G711);
    EXPECT_EQ(encoder->Bitrate, 64);
    EXPECT_EQ(encoder->SampleRate, 8);
    ASSERT_NE(encoder->Multicast, nullptr);
    EXPECT_EQ(encoder->Multicast->Port,
              static_cast<int>(Current().audio.at(0).getRtpValues().port));
    ASSERT_NE(encoder->SessionTimeout, nullptr);
    EXPECT_EQ(encoder->SessionTimeout,
              Duration::FromSeconds(static_cast<int>(helper.GetSessionTimeout())).ToString());

    const struct {
      const char* what;
      std::function<void()> call;
      std::string fault;
    } kCases[] = {
        {"source: no token, must exist",
         [&] {
           tt__AudioSourceConfiguration* r = nullptr;
           helper.GetAudioSourceConfiguration("", &r, true);
         },
         kNoConfig},
        {"source: no token",
         [&] {
           tt__AudioSourceConfiguration* r = nullptr;
           helper.GetAudioSourceConfiguration("", &r, false);
           if (r != nullptr)
             throw std::runtime_error("filled");
         },
         "none"},
        {"source: no group",
         [&] {
           tt__AudioSourceConfiguration* r = nullptr;
           helper.GetAudioSourceConfiguration("7", &r, false);
         },
         kNoConfig},
        {"encoder: no group",
         [&] {
           tt__AudioEncoderConfiguration* r = nullptr;
           helper.GetAudioEncoderConfiguration("7", &r, false);
         },
         kNoConfig},
        {"source options: unknown profile",
         [&] { helper.GetAudioSourceConfigurationOptions("nobody", ""); },
         "Sender ter:InvalidArgVal/ter:NoProfile"},
        {"source options: configuration 1",
         [&] { helper.GetAudioSourceConfigurationOptions("0", "1"); }, kNoConfig},
        {"source options: profile without audio",
         [&] { helper.GetAudioSourceConfigurationOptions("0", ""); }, "none"},
        {"encoder options: configuration 1",
         [&] { helper.GetAudioEncoderConfigurationOptions("1", "0"); }, kNoConfig},
        {"encoder options: unknown profile",
         [&] { helper.GetAudioEncoderConfigurationOptions("", "nobody"); },
         "Sender ter:InvalidArgVal/ter:NoProfile"},
    };
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.what);
      log_.Clear();
      EXPECT_EQ(FaultOf(c.call), c.fault);
    }
    EXPECT_EQ(Logged("No MediaProfile with token nobody exists"), 1);
  }

  // A sub-group below configuration "0" lists it once.
  client_->SetValue("[ONVIF/Media/AudioSourceConfiguration#0/Extra]Key", "1");
  client_->SetValue("[ONVIF/Media/AudioEncoderConfiguration#0/Extra]Key", "1");
  {
    MediaHelper helper(request.get());
    int count = 0;
    tt__AudioSourceConfiguration* sources = nullptr;
    helper.GetAudioSourceConfigurations(&count, &sources);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(sources->token, "0");
    EXPECT_STREQ(sources->Name, "Audio");
    EXPECT_STREQ(sources->SourceToken, "0");
    EXPECT_EQ(sources->UseCount, helper.GetAudioSourceUseCount("0"));
    tt__AudioEncoderConfiguration* encoders = nullptr;
    helper.GetAudioEncoderConfigurations(&count, &encoders);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(encoders->token, "0");
  }
  client_->EraseGroups("ONVIF/Media/AudioSourceConfiguration#0/Extra");
  client_->EraseGroups("ONVIF/Media/AudioEncoderConfiguration#0/Extra");

  // Changing the source configuration: only its name, and only with source "0".
  {
    MediaHelper helper(request.get());
    char zero[] = "0";
    char one[] = "1";
    char five[] = "5";
    char same[] = "Audio";
    char renamed[] = "Line In";
    char bad[] = "a=b";
    auto record = [&](char* token, char* source, char* name) {
      tt__AudioSourceConfiguration r{};
      r.token = token;
      r.SourceToken = source;
      r.Name = name;
      return r;
    };
    const struct {
      const char* what;
      tt__AudioSourceConfiguration record;
      std::string fault;
      const char* stored;  // the name afterwards
    } kChanges[] = {
        {"the stored name", record(zero, zero, same), "none", "Audio"},
        {"another source", record(zero, one, renamed), kConfigModify, "Audio"},
        {"no source", record(zero, nullptr, renamed), kConfigModify, "Audio"},
        {"no such configuration", record(five, zero, renamed), kNoConfig, "Audio"},
        {"no token", record(nullptr, zero, renamed), kNoConfig, "Audio"},
        {"a bad name", record(zero, zero, bad), kConfigModify, "Audio"},
        {"a new name", record(zero, zero, renamed), "none", "Line In"},
    };
    for (const auto& c : kChanges) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(FaultOf([&] { helper.SetAudioSourceConfiguration(&c.record); }), c.fault);
      EXPECT_EQ(client_->GetValue("[ONVIF/Media/AudioSourceConfiguration#0]Name"), c.stored);
    }
    EXPECT_EQ(FaultOf([&] { helper.SetAudioSourceConfiguration(nullptr); }), kNoConfig);
    tt__AudioSourceConfiguration back = record(zero, zero, same);
    helper.SetAudioSourceConfiguration(&back);
  }

  // Changing the encoder configuration: G.711, 64 kbit/s and 8 kHz only.
  {
    MediaHelper helper(request.get());
    char zero[] = "0";
    char one[] = "1";
    char any4[] = "0.0.0.0";  // keeps the stream's group
    const unsigned before = Current().audio.at(0).getRtpValues().port;
    const int moved = static_cast<int>(before) + 10;
    tt__IPAddress address{};
    tt__MulticastConfiguration multicast =
        Multicast(tt__IPType__IPv4, any4, nullptr, moved, 1, false, address);
    auto record = [&](char* token, int bitrate, int rate) {
      tt__AudioEncoderConfiguration r{};
      r.token = token;
      r.Encoding = tt__AudioEncoding__G711;
      r.Bitrate = bitrate;
      r.SampleRate = rate;
      r.Multicast = &multicast;
      return r;
    };
    log_.Clear();
    EXPECT_EQ(FaultOf([&] { helper.SetAudioEncoderConfiguration(record(zero, 32, 8)); }),
              kConfigModify);
    EXPECT_EQ(Logged("SetAudioEncoderConfiguration:  Invalid audio configuration values"), 1);
    EXPECT_EQ(FaultOf([&] { helper.SetAudioEncoderConfiguration(record(zero, 64, 16)); }),
              kConfigModify);
    EXPECT_EQ(FaultOf([&] { helper.SetAudioEncoderConfiguration(record(one, 64, 8)); }), kNoConfig);
    EXPECT_EQ(Current().audio.at(0).getRtpValues().port, before);
    EXPECT_EQ(FaultOf([&] { helper.SetAudioEncoderConfiguration(record(zero, 64, 8)); }), "none");
    EXPECT_EQ(Current().audio.at(0).getRtpValues().port, static_cast<unsigned>(moved));
    multicast.Port = static_cast<int>(before);
    helper.SetAudioEncoderConfiguration(record(zero, 64, 8));
    EXPECT_EQ(Current().audio.at(0).getRtpValues().port, before);
  }

  // Line-in switched away from G.711: the next read takes the audio encoder
  // from every profile that uses it.
  {
    MediaHelper helper(request.get());
    for (const char* p : {"0", "1"}) {
      helper.AddAudioSourceConfiguration(p, "0");
      helper.AddAudioEncoderConfiguration(p, "0");
    }
    ASSERT_EQ(helper.GetAudioEncoderUseCount("0"), 2);
    StreamDescription line(tMedia::kAudio, tStream::kFirst);
    audio->GetConfiguration(line);
    line.setEncoding("PCMA");
    audio->SetConfiguration(line);
    ASSERT_FALSE(audio->IsPrimaryLineInG711());
    tt__AudioEncoderConfiguration* encoder = nullptr;
    helper.GetAudioEncoderConfiguration("0", &encoder, false);
    EXPECT_EQ(encoder->UseCount, 0);
    EXPECT_EQ(helper.GetAudioEncoderUseCount("0"), 0);
    tt__Profile profile{};
    MediaHelper(request.get()).GetMediaProfile("1", &profile);
    EXPECT_EQ(profile.AudioEncoderConfiguration, nullptr);
    ASSERT_NE(profile.AudioSourceConfiguration, nullptr);
    audio->SetPrimaryLineInToG711(true);
    helper.AddAudioEncoderConfiguration("1", "0");
  }

  // Without a line-in device: no sources, no configurations; a profile that
  // references audio shows none; the options and the name still answer.
  client_->SetValue("[Audio/Streams/Preset#1/Stream#0]AudioAvailable", "false");
  audio->FetchPresets();
  ASSERT_FALSE(audio->IsAudioLineInDeviceAvailable());
  {
    MediaHelper helper(request.get());
    int count = 7;
    tt__AudioSource* sources = nullptr;
    helper.GetAudioSources(&count, &sources);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(sources, nullptr);
    count = 7;
    tt__AudioSourceConfiguration* sourceConfigurations = nullptr;
    helper.GetAudioSourceConfigurations(&count, &sourceConfigurations);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(sourceConfigurations, nullptr);
    count = 7;
    tt__AudioEncoderConfiguration* encoders = nullptr;
    helper.GetAudioEncoderConfigurations(&count, &encoders);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(encoders, nullptr);
    EXPECT_EQ(FaultOf([&] {
                tt__AudioEncoderConfiguration* r = nullptr;
                helper.GetAudioEncoderConfiguration("0", &r, false);
              }),
              kNoConfig);
    EXPECT_EQ(FaultOf([&] {
                tt__AudioSourceConfiguration* r = nullptr;
                helper.GetAudioSourceConfiguration("0", &r, false);
              }),
              kNoConfig);
    tt__Profile profile{};
    helper.GetMediaProfile("1", &profile);
    EXPECT_EQ(profile.AudioEncoderConfiguration, nullptr);
    EXPECT_EQ(profile.AudioSourceConfiguration, nullptr);
    ASSERT_NE(profile.VideoEncoderConfiguration, nullptr);
    EXPECT_STREQ(helper.GetAudioSourceConfigurationOptions("", "")->InputTokensAvailable[0], "0");
    const tt__AudioEncoderConfigurationOptions* options =
        helper.GetAudioEncoderConfigurationOptions("", "");
    ASSERT_EQ(options->__sizeOptions, 1);
    EXPECT_EQ(options->Options->Encoding, tt__AudioEncoding__G711);
    EXPECT_EQ(options->Options->BitrateList->Items[0], 64);
    EXPECT_EQ(options->Options->SampleRateList->Items[0], 8);
    char zero[] = "0";
    char renamed[] = "Quiet";
    tt__AudioSourceConfiguration r{};
    r.token = zero;
    r.SourceToken = zero;
    r.Name = renamed;
    helper.SetAudioSourceConfiguration(&r);
    EXPECT_EQ(client_->GetValue("[ONVIF/Media/AudioSourceConfiguration#0]Name"), "Quiet");
    char audioName[] = "Audio";
    r.Name = audioName;
    helper.SetAudioSourceConfiguration(&r);
  }
  client_->SetValue("[Audio/Streams/Preset#1/Stream#0]AudioAvailable", "true");
  audio->FetchPresets();
  MediaHelper helper(request.get());
  for (const char* p : {"0", "1"}) {
    helper.RemoveAudioEncoderConfiguration(p);
    helper.RemoveAudioSourceConfiguration(p);
  }
}

TEST(MediaHelperOptionsTest, TheLargestEncodingIntervalRoundsBothRates) {
  const struct {
    int sensor;
    int slowest;
    int largest;
  } kCases[] = {
      {30000, 1000, 30}, {30000, 7500, 3},  {30000, 400, 30}, {30000, 30000, 1},
      {25000, 12500, 1}, {29970, 1499, 30}, {30000, 0, 30},   {25000, 5000, 5},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(MediaHelper::LargestEncodingInterval(c.sensor, c.slowest), c.largest)
        << c.sensor << " " << c.slowest;
}

TEST_F(MediaStreamsTest, VideoEncoderOptionsFollowTheSensorMode) {
  Request request("192.0.2.10", false);
  MediaHelper helper(request.get());
  auto cfg = MediaHelper::CreateVideoStreamConfigurator();
  const int sensor = (helper.GetMaxFrameratePerKSec(*cfg) + 500) / 1000;
  std::list<int> rates;
  MediaHelper::GetFrameRateOptions(tStream::kFirst, *cfg,
                                   MediaHelper::GetActiveVideoSourceMode(*cfg), rates);
  ASSERT_FALSE(rates.empty());
  const int interval = MediaHelper::LargestEncodingInterval(sensor * 1000, rates.back());
  std::list<VideoStreamConfigurator::tDim> dims;
  MediaHelper::GetImageDimensionOptions(tStream::kFirst, *cfg, dims);
  std::list<std::string> encodings;
  cfg->GetFullEncodingOptions(tStream::kFirst, encodings);
  const bool jpeg = std::find(encodings.begin(), encodings.end(), "JPEG") != encodings.end();

  const tt__VideoEncoderConfigurationOptions* options =
      helper.GetVideoEncoderConfigurationOptions("0", "0");
  EXPECT_EQ(options->QualityRange->Min, 1);
  EXPECT_EQ(options->QualityRange->Max, 100);
  ASSERT_NE(options->H264, nullptr);
  ASSERT_NE(options->Extension, nullptr);
  ASSERT_NE(options->Extension->H264, nullptr);
  const tt__H264Options& h264 = *options->H264;
  const tt__H264Options2& h264x = *options->Extension->H264;
  EXPECT_EQ(h264.FrameRateRange->Min, sensor);
  EXPECT_EQ(h264.FrameRateRange->Max, sensor);
  EXPECT_EQ(h264.EncodingIntervalRange->Min, 1);
  EXPECT_EQ(h264.EncodingIntervalRange->Max, interval);
  EXPECT_EQ(h264x.EncodingIntervalRange->Max, interval);
  ASSERT_EQ(h264.__sizeResolutionsAvailable, static_cast<int>(dims.size()));
  int i = 0;
  for (const auto& d : dims) {
    EXPECT_EQ(h264.ResolutionsAvailable[i].Width, d.width);
    EXPECT_EQ(h264x.ResolutionsAvailable[i].Height, d.height);
    ++i;
  }
  int gopMin = 0;
  int gopMax = 0;
  helper.GetGopRange(gopMin, gopMax);
  EXPECT_EQ(h264.GovLengthRange->Min, gopMin);
  EXPECT_EQ(h264x.GovLengthRange->Max, gopMax);
  int bitMin = 0;
  int bitMax = 0;
  int bitDefault = 0;
  helper.GetBitrateRange(StreamDescription::kEncodingH264, bitMin, bitMax, bitDefault);
  EXPECT_EQ(h264x.BitrateRange->Min, bitMin / 1000);
  EXPECT_EQ(h264x.BitrateRange->Max, bitMax / 1000);
  std::list<std::string> profileNames;
  cfg->GetFullProfileOptions(tStream::kFirst, profileNames);
  ASSERT_EQ(h264.__sizeH264ProfilesSupported, static_cast<int>(profileNames.size()));
  EXPECT_EQ(h264x.__sizeH264ProfilesSupported, static_cast<int>(profileNames.size()));
  EXPECT_EQ(options->JPEG != nullptr, jpeg);
  EXPECT_EQ(options->Extension->JPEG != nullptr, jpeg);

  // Every frame rate a client makes of the offer (the sensor rate over an
  // interval) is accepted.
  for (int n = 1; n <= interval; ++n) {
    SCOPED_TRACE(n);
    auto c = MediaHelper::CreateVideoStreamConfigurator();
    const tt__VideoRateControl rc = RateControl(sensor, n, 0);
    EXPECT_EQ(FaultOf([&] { helper.SetRateControl(tStream::kFirst, *c, &rc); }), "none");
  }

  // The tokens select the faults only.
  const tt__VideoEncoderConfigurationOptions* secondary =
      helper.GetVideoEncoderConfigurationOptions("1", "");
  EXPECT_EQ(secondary->H264->__sizeResolutionsAvailable, h264.__sizeResolutionsAvailable);
  EXPECT_EQ(secondary->H264->EncodingIntervalRange->Max, interval);
  EXPECT_EQ(FaultOf([&] { helper.GetVideoEncoderConfigurationOptions("2", "0"); }), kNoConfig);
  EXPECT_EQ(FaultOf([&] { helper.GetVideoEncoderConfigurationOptions("", "nobody"); }),
            "Sender ter:InvalidArgVal/ter:NoProfile");

  // Only the encodings offered reach the builder, MJPEG never as a name.
  std::list<std::string> offered;
  helper.GetEncodingOptions(tStream::kFirst, *cfg, offered);
  EXPECT_EQ(std::count(offered.begin(), offered.end(), "MJPEG"), 0);
  std::vector<int> built;
  tt__VideoEncoderConfigurationOptions scratch{};
  helper.GetDefaultVideoEncoderConfigurationOptions(
      *cfg,
      [&](MediaHelper&, const VideoStreamConfigurator&, int type,
          tt__VideoEncoderConfigurationOptions*) { built.push_back(type); },
      &scratch);
  for (int type : built)
    EXPECT_TRUE(type == StreamDescription::kEncodingH264 ||
                type == StreamDescription::kEncodingJpeg ||
                type == StreamDescription::kEncodingMjpeg)
        << type;

  int* jpegCount = nullptr;
  int* h264Count = nullptr;
  int* mpeg4Count = nullptr;
  EXPECT_EQ(
      helper.GetGuaranteedNumberOfVideoEncoderInstances("0", &jpegCount, &h264Count, &mpeg4Count),
      1);
  ASSERT_NE(jpegCount, nullptr);
  ASSERT_NE(h264Count, nullptr);
  EXPECT_EQ(*jpegCount, 1);
  EXPECT_EQ(*h264Count, 1);
  EXPECT_EQ(mpeg4Count != nullptr, imp::StreamConfigurationImp::Get()->_mpeg4Supported.load());
  EXPECT_EQ(FaultOf([&] {
              helper.GetGuaranteedNumberOfVideoEncoderInstances("1", &jpegCount, &h264Count,
                                                                &mpeg4Count);
            }),
            kNoConfig);
}

}  // namespace
}  // namespace tavik::vorlan
