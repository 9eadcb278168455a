// The stream configuration end to end inside scripts/isolate: the settings
// server with the camera's shipped settings, the IPC broker, the image sensor
// stand-in, the pipeline host streaming live on hosts/pemberk-host/camera.ini
// (front end, encoder chain, the five stream targets, the RTSP server), the
// networking stand-in on a private dbus-daemon; ffprobe watches the streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PeerProcesses.h"
#include "TestBus.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/dc/CapabilitiesImp.h"
#include "tavik/vorlan/imp/StreamConfigurationImp.h"
#include "tavik/vorlan/testing/TestService.h"
#include "vmark/interfaces/img_param_initiator.h"
#include "vmark/interfaces/rtsp_server_config_initiator.h"

namespace tavik::vorlan {
namespace {

using imp::StreamConfigurationImp;
using tavik::testing::ChildProcess;
using tavik::testing::WaitUntil;
using SD = StreamDescription;

const std::string kDir = "/tmp/stream-live";

// A program with its output in a log file and, when asked, a pipe to its
// standard input; stopped with SIGTERM.
class Program {
 public:
  Program(const std::vector<std::string>& argv, const std::string& log, bool input = false) {
    int in[2] = {-1, -1};
    if (input && pipe2(in, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (input)
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (input) {
      close(in[0]);
      to_ = in[1];
    }
    if (rc != 0)
      throw std::runtime_error("cannot start " + argv[0]);
  }
  ~Program() {
    if (to_ >= 0)
      close(to_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  void Send(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What ffprobe says of the video of an RTSP URL: "profile,width,height,rate".
std::string Probe(const std::string& url) {
  const std::string command =
      "ffprobe -v error -rw_timeout 10000000 -rtsp_transport tcp -select_streams v:0 "
      "-show_entries stream=width,height,profile,r_frame_rate -of csv=p=0 '" +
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

// Whether ffprobe's report is of that profile, size and frame rate. The rate
// is estimated from the packets' time stamps, so within a fifth.
bool Shows(const std::string& seen, const std::string& profile, int width, int height, double fps) {
  char name[32] = {0};
  int w = 0, h = 0, num = 0, den = 0;
  if (std::sscanf(seen.c_str(), "%31[^,],%d,%d,%d/%d", name, &w, &h, &num, &den) != 5 || den == 0)
    return false;
  const double rate = static_cast<double>(num) / den;
  return name == profile && w == width && h == height && rate > fps * 0.8 && rate < fps * 1.2;
}

// Waits (up to a minute: the chain restarts after a reconfiguration) until
// ffprobe shows the stream so; the last report.
std::string ProbeUntil(const std::string& url, const std::string& profile, int width, int height,
                       double fps) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string seen;
  while (std::chrono::steady_clock::now() < deadline) {
    seen = Probe(url);
    if (Shows(seen, profile, width, height, fps))
      break;
  }
  return seen;
}

// Told of saved configurations: the name it got and the one stored then.
class Subscriber : public StreamConfigurationImp::IStreamConfigurationChangeSubscriber {
 public:
  explicit Subscriber(settings::TavikSettingsClient* client) : client_(client) {}
  void StreamConfigurationChange(const StreamCollection& streams) override {
    names.push_back(streams.name);
    stored.push_back(client_->GetValue("[Video/Streams/Current]ConfigurationName"));
  }
  std::vector<std::string> names, stored;

 private:
  settings::TavikSettingsClient* client_;
};

class StreamConfigurationLiveTest : public ::testing::Test {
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
    networking_ =
        new Program({TAVIK_PYTHON,
                     std::string(TAVIK_SOURCE_DIR) + "/vorlan/streams/tests/networking_standin.py",
                     bus.address(), "127.0.0.1", "02:11:22:ff:fe:33:44:55"},
                    kDir + "/networking.log", true);
    ASSERT_TRUE(WaitUntil([] { return ReadFile(kDir + "/networking.log").find("ready") == 0; }));

    // The multicast addresses of the pipelines, as run-camera lays them.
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

    // The camera's address through a connection of the test's own, closed
    // before the bus daemon goes at exit.
    bus_ = new msgbus::MsgBus;
    bus_->StartServer();
    networking_proxy_ = interfaces::INetworkingV2Provider::CreateClient(bus_);
    osa::NetworkUtils::SetProvider(networking_proxy_);
    client_ = new settings::TavikSettingsClient(settings::TavikSettingsClient::kMultiThreaded);
    env_ = new VorlanEnv(client_);
  }
  static void TearDownTestSuite() {
    delete env_;
    delete client_;
    osa::NetworkUtils::SetProvider(nullptr);
    delete networking_proxy_;
    delete bus_;
    delete pipelines_;
    delete networking_;
    delete sensor_;
    delete broker_;
    delete settings_server_;
  }

  static inline Program* settings_server_ = nullptr;
  static inline vmark::test::BrokerProcess* broker_ = nullptr;
  static inline Program* sensor_ = nullptr;
  static inline Program* networking_ = nullptr;
  static inline Program* pipelines_ = nullptr;
  static inline msgbus::MsgBus* bus_ = nullptr;
  static inline interfaces::INetworkingV2Provider* networking_proxy_ = nullptr;
  static inline settings::TavikSettingsClient* client_ = nullptr;
  static inline VorlanEnv* env_ = nullptr;
};

TEST_F(StreamConfigurationLiveTest, SavedConfigurationsReachTheStreams) {
  // A fresh front end streams no preset: the first one is saved at start.
  StreamConfigurationImp* imp = StreamConfigurationImp::Get();
  std::string seen = ProbeUntil("rtsp://127.0.0.1/stream1", "High", 1280, 720, 15);
  EXPECT_TRUE(Shows(seen, "High", 1280, 720, 15)) << seen;
  EXPECT_EQ(client_->GetValue("[Video/Streams/Current]ConfigurationName"), "");

  // Another size, frame rate and profile.
  Subscriber subscriber(client_);
  imp->AddSubscriber(&subscriber);
  auto cfg = imp->CreateStreamConfigurator(ResourceCollection::EMPTY);
  cfg->streams.name = "Small";
  SD& primary = cfg->streams.video.at(0);
  primary.setImageWidth(960);
  primary.setImageHeight(540);
  primary.setSensorSettingId(-1);
  primary.setFramesPerKiloSecond(10000);
  primary.setGop(10);
  primary.setProfile(SD::kProfileMain);
  cfg->AdjustBitrates();
  imp->SaveConfiguration(cfg);
  imp->RemoveSubscriber(&subscriber);
  EXPECT_EQ(subscriber.names, std::vector<std::string>{"Small"});
  EXPECT_EQ(subscriber.stored, std::vector<std::string>{""});
  EXPECT_EQ(client_->GetValue("[Video/Streams/Current]ConfigurationName"), "Small");
  seen = ProbeUntil("rtsp://127.0.0.1/stream1", "Main", 960, 540, 10);
  EXPECT_TRUE(Shows(seen, "Main", 960, 540, 10)) << seen;

  // The network configuration moves the RTSP server.
  networking_->Send("rtsp-port 8554");
  ASSERT_TRUE(WaitUntil(
      [] { return ReadFile(kDir + "/networking.log").find("set") != std::string::npos; }));
  imp->UpdateRtspPort();
  seen = ProbeUntil("rtsp://127.0.0.1:8554/stream1", "Main", 960, 540, 10);
  EXPECT_TRUE(Shows(seen, "Main", 960, 540, 10)) << seen;
}

// An ONVIF client moves the RTSP server: the network configuration stores
// the port, then the stream configuration asks for it and moves the server.
TEST_F(StreamConfigurationLiveTest, NetworkProtocolsMoveTheRtspServer) {
  StreamConfigurationImp::Get();
  std::string seen = ProbeUntil("rtsp://127.0.0.1/stream1", "High", 1280, 720, 15);
  ASSERT_TRUE(Shows(seen, "High", 1280, 720, 15)) << seen;
  const std::string envelope =
      R"(<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope")"
      R"( xmlns:d="http://www.onvif.org/ver10/device/wsdl")"
      R"( xmlns:t="http://www.onvif.org/ver10/schema"><s:Body><d:SetNetworkProtocols>)"
      "<d:NetworkProtocols><t:Name>RTSP</t:Name><t:Enabled>true</t:Enabled><t:Port>8654</t:Port>"
      "</d:NetworkProtocols></d:SetNetworkProtocols></s:Body></s:Envelope>";
  const std::string reply = vorlan::testing::ServeOne(
      vorlan::testing::HttpPost("/onvif/device_service", envelope), nullptr, nullptr);
  ASSERT_NE(reply.find("SetNetworkProtocolsResponse"), std::string::npos) << reply;
  void* rtsp = nullptr;
  ASSERT_EQ(vmark_api_rtsp_server_config_initiator_init(nullptr, &rtsp, 0, nullptr), 0);
  unsigned port = 0, tunnel = 0, timeout = 0;
  EXPECT_EQ(vmark_api_rtsp_server_config_get_server_config_send_with_timeout(
                rtsp, "rtsp_server_config", 5000, &port, &tunnel, &timeout),
            0);
  vmark_api_rtsp_server_config_initiator_deinit(rtsp);
  EXPECT_EQ(port, 8654u);
  seen = ProbeUntil("rtsp://127.0.0.1:8654/stream1", "High", 1280, 720, 15);
  EXPECT_TRUE(Shows(seen, "High", 1280, 720, 15)) << seen;
}

// The RTSP server's connection counts through the hardware counts object:
// none on the primary stream at first, one while ffprobe holds a session.
TEST_F(StreamConfigurationLiveTest, AvailableStreamsCarryTheRtspServersConnections) {
  const dc::CapabilitiesImp& caps = dc::CapabilitiesImp::SummonFrom(env_);
  auto primary = [&] {
    std::list<dc::AvailableStream> streams;
    caps.GetAvailableStreams(streams);
    EXPECT_FALSE(streams.empty());
    return streams.empty() ? dc::AvailableStream{-1, -1, tStream::kThird} : streams.front();
  };
  const dc::AvailableStream before = primary();
  EXPECT_EQ(before.streamType, tStream::kFirst);
  EXPECT_EQ(before.currentConnections, 0);
  EXPECT_GT(before.guaranteedConnections, 0);
  {
    Program viewer({"ffprobe", "-v", "error", "-rw_timeout", "10000000", "-rtsp_transport", "tcp",
                    "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-read_intervals",
                    "%+120", "rtsp://127.0.0.1/stream1"},
                   kDir + "/viewer.log");
    EXPECT_TRUE(WaitUntil([&] { return primary().currentConnections == 1; },
                          std::chrono::milliseconds(30000)))
        << ReadFile(kDir + "/viewer.log").substr(0, 2000);
    EXPECT_EQ(primary().guaranteedConnections, before.guaranteedConnections);
  }
  EXPECT_TRUE(WaitUntil([&] { return primary().currentConnections == 0; },
                        std::chrono::milliseconds(30000)));
}

}  // namespace
}  // namespace tavik::vorlan
