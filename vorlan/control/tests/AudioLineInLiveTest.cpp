// Line-in end to end inside scripts/isolate: the settings server with the
// camera's shipped settings, the IPC broker, the image sensor stand-in, the
// pipeline host streaming live on hosts/pemberk-host/camera.ini (its audio
// stream off until line-in is turned on) on the simulated codec's sound, the
// simulated bus providers on a private dbus-daemon; ffprobe watches stream1.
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
#include <memory>
#include <string>
#include <vector>

#include "PeerProcesses.h"
#include "SimulatedProviders.h"
#include "TestBus.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "vmark/interfaces/audio_param_initiator.h"
#include "vmark/interfaces/rtsp_server_config_initiator.h"

namespace tavik::vorlan {
namespace {

using imp::AudioConfigurationImp;
using tavik::testing::ChildProcess;
using tavik::testing::SimulatedProviders;
using tavik::testing::WaitUntil;

const std::string kDir = "/tmp/audio-line-in-live";

// The pipeline host, its output in a log file (it says a lot); stopped with
// SIGTERM.
class LoggedProgram {
 public:
  LoggedProgram(const std::vector<std::string>& argv, const std::string& log) {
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
  ~LoggedProgram() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  LoggedProgram(const LoggedProgram&) = delete;
  LoggedProgram& operator=(const LoggedProgram&) = delete;

 private:
  pid_t pid_ = -1;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The codecs ffprobe lists for an RTSP URL, one a line ("h264\npcm_mulaw").
std::string Codecs(const std::string& url) {
  const std::string command =
      "ffprobe -v error -rw_timeout 10000000 -rtsp_transport tcp "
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

// Waits (up to a minute) until ffprobe lists just these codecs; the last
// list seen.
std::string CodecsUntil(const std::string& url, const std::string& wanted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string seen;
  while (std::chrono::steady_clock::now() < deadline) {
    seen = Codecs(url);
    if (seen == wanted)
      break;
  }
  return seen;
}

class AudioLineInLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& bus = tavik::testing::SharedBusDaemon();
    std::filesystem::remove_all(kDir);
    std::filesystem::create_directories(kDir + "/codec");
    std::ofstream(kDir + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << kDir << "/data\nStartupScriptsDir = " << kDir
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << TAVIK_SOURCE_DIR
        << "/hosts/settings-server/defaults\n";
    settings_server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        TAVIK_SETTINGS_SERVER_PROGRAM, "--foreground", kDir + "/server.ini"});
    ASSERT_TRUE(WaitUntil([] {
      struct stat s;
      return ::stat("/tmp/sockets/tavik-settings-server", &s) == 0;
    }));
    broker_ = std::make_unique<vmark::test::BrokerProcess>();
    ASSERT_TRUE(broker_->Start(VMARK_BROKER_PROGRAM));
    sensor_ = std::make_unique<ChildProcess>(std::vector<std::string>{IMAGE_SENSOR_SIM_PROGRAM});
    providers_ = std::make_unique<SimulatedProviders>("{}", bus.address(), true);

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
    pipelines_ = std::make_unique<LoggedProgram>(
        std::vector<std::string>{PEMBERK_HOST_PROGRAM,
                                 std::string(TAVIK_SOURCE_DIR) + "/hosts/pemberk-host/camera.ini"},
        kDir + "/pipelines.log");
    void* rtsp = nullptr;
    ASSERT_EQ(vmark_api_rtsp_server_config_initiator_init(nullptr, &rtsp, 0, nullptr), 0);
    void* audio = nullptr;
    ASSERT_EQ(vmark_api_audio_param_initiator_init(nullptr, &audio, 0, nullptr), 0);
    const bool up = WaitUntil(
        [&] {
          unsigned a = 0, b = 0, c = 0;
          int rate = 0;
          return vmark_api_rtsp_server_config_get_server_config_send_with_timeout(
                     rtsp, "rtsp_server_config", 500, &a, &b, &c) == 0 &&
                 vmark_api_audio_param_get_audio_rate_send_with_timeout(audio, "audio_param", 500,
                                                                        5, 1, &rate) == 0;
        },
        std::chrono::milliseconds(60000));
    vmark_api_rtsp_server_config_initiator_deinit(rtsp);
    vmark_api_audio_param_initiator_deinit(audio);
    ASSERT_TRUE(up) << ReadFile(kDir + "/pipelines.log");

    // The camera's address from the simulated networking service, through a
    // connection of the test's own.
    bus_ = std::make_unique<msgbus::MsgBus>();
    bus_->StartServer();
    SimulatedProviders::SetGetAnswer(
        bus_.get(),
        R"({"[IPv4/Actual]Address":"127.0.0.1","[NIC/eth0]EUI64":"02:11:22:ff:fe:33:44:55"})");
    networking_.reset(interfaces::INetworkingV2Provider::CreateClient(bus_.get()));
    osa::NetworkUtils::SetProvider(networking_.get());
    client_ = std::make_unique<settings::TavikSettingsClient>(
        settings::TavikSettingsClient::kMultiThreaded);
    env_ = std::make_unique<VorlanEnv>(client_.get());
  }
  void TearDown() override {
    env_.reset();
    client_.reset();
    osa::NetworkUtils::SetProvider(nullptr);
    networking_.reset();
    bus_.reset();
    pipelines_.reset();
    providers_.reset();
    sensor_.reset();
    broker_.reset();
    settings_server_.reset();
  }

  std::unique_ptr<ChildProcess> settings_server_;
  std::unique_ptr<vmark::test::BrokerProcess> broker_;
  std::unique_ptr<ChildProcess> sensor_;
  std::unique_ptr<SimulatedProviders> providers_;
  std::unique_ptr<LoggedProgram> pipelines_;
  std::unique_ptr<msgbus::MsgBus> bus_;
  std::unique_ptr<interfaces::INetworkingV2Provider> networking_;
  std::unique_ptr<settings::TavikSettingsClient> client_;
  std::unique_ptr<VorlanEnv> env_;
};

TEST_F(AudioLineInLiveTest, LineInAddsTheAudioToStream1AndTakesItAway) {
  const std::string url = "rtsp://127.0.0.1/stream1";
  AudioConfigurationImp& audio = env_->SummonImpAs<AudioConfigurationImp>();
  ASSERT_TRUE(audio.IsAudioLineInDeviceAvailable());
  EXPECT_FALSE(audio.IsLineInEnabled());
  std::string seen = CodecsUntil(url, "h264");
  EXPECT_EQ(seen, "h264");

  audio.SetLineInEnabled(true);
  EXPECT_TRUE(audio.IsLineInEnabled());
  seen = CodecsUntil(url, "h264\npcm_mulaw");
  EXPECT_EQ(seen, "h264\npcm_mulaw") << ReadFile(kDir + "/pipelines.log");

  audio.SetLineInEnabled(false);
  EXPECT_FALSE(audio.IsLineInEnabled());
  seen = CodecsUntil(url, "h264");
  EXPECT_EQ(seen, "h264");
}

}  // namespace
}  // namespace tavik::vorlan
