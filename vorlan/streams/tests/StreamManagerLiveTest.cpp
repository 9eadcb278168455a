// Proxy stream sessions end to end inside scripts/isolate: the settings
// server with the camera's shipped settings, the IPC broker, the image sensor
// stand-in, the pipeline host streaming live on hosts/pemberk-host/camera.ini,
// the simulated bus providers on a private dbus-daemon, and web service
// processes (StreamManagerPeer) holding the stream manager, which the test
// kills, stops and starts again. ffprobe decodes the RTP a session sends.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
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
#include <sstream>
#include <string>
#include <vector>

#include "PeerProcesses.h"
#include "SimulatedProviders.h"
#include "TestBus.h"
#include "tavik/core/IniFile.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/StreamManager.h"
#include "vmark/interfaces/img_param_initiator.h"
#include "vmark/interfaces/rtsp_server_config_initiator.h"

namespace tavik::vorlan {
namespace {

using tavik::testing::ChildProcess;
using tavik::testing::SimulatedProviders;
using tavik::testing::WaitUntil;

const std::string kDir = "/tmp/stream-manager-live";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program with its standard error in a log file; lines to its standard
// input, lines from its standard output.
class Program {
 public:
  Program(const std::vector<std::string>& argv, const std::string& log) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (rc != 0)
      throw std::runtime_error("cannot start " + argv[0]);
  }
  ~Program() {
    close(to_);
    Stop(SIGTERM);
    close(from_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The answer line to one command line.
  std::string Ask(const std::string& line) {
    const std::string text = line + "\n";
    if (write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      return "(write failed)";
    return ReadLine();
  }
  std::string ReadLine(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        return "(no answer)";
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
        continue;
      char chunk[1024];
      const ssize_t n = read(from_, chunk, sizeof chunk);
      if (n <= 0)
        return "(closed)";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  void Stop(int sig) {
    if (pid_ <= 0)
      return;
    kill(pid_, sig);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
};

// A UDP port of the loopback: first free (for ffprobe), then bound to count
// the datagrams that arrive.
class UdpPort {
 public:
  UdpPort() {
    // An even port, as RTP wants, with its odd neighbour free for RTCP.
    for (int attempt = 0; attempt < 100 && port_ == 0; ++attempt) {
      Bind(0);
      if (port_ % 2 != 0 || !Free(port_ + 1)) {
        close(fd_);
        fd_ = -1;
        port_ = 0;
      }
    }
    close(fd_);
    fd_ = -1;
  }
  ~UdpPort() {
    if (fd_ >= 0)
      close(fd_);
  }
  unsigned short port() const { return port_; }
  // Binds the port (after ffprobe let it go) and counts for `ms`.
  int Count(int ms) {
    if (fd_ < 0)
      Bind(port_);
    int n = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (auto now = std::chrono::steady_clock::now(); now < end;
         now = std::chrono::steady_clock::now()) {
      pollfd p{fd_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
      if (poll(&p, 1, static_cast<int>(left)) <= 0)
        continue;
      char buffer[2048];
      if (recv(fd_, buffer, sizeof buffer, 0) > 0)
        ++n;
    }
    return n;
  }

 private:
  void Bind(unsigned short port) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("bind");
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  static bool Free(int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<unsigned short>(port));
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return free;
  }

  int fd_ = -1;
  unsigned short port_ = 0;
};

// The SDP of a presentation, by a DESCRIBE of the test's own.
std::string Describe(const std::string& url) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(554);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return "";
  }
  const std::string request =
      "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n";
  if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    close(fd);
    return "";
  }
  std::string reply;
  std::size_t body = std::string::npos;
  std::size_t length = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0)
      break;
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0)
      break;
    reply.append(chunk, static_cast<std::size_t>(n));
    if (body == std::string::npos && (body = reply.find("\r\n\r\n")) != std::string::npos) {
      body += 4;
      const auto header = reply.find("Content-Length:");
      if (header != std::string::npos && header < body)
        length = std::stoul(reply.substr(header + 15));
    }
    if (body != std::string::npos && reply.size() >= body + length)
      break;
  }
  close(fd);
  if (body == std::string::npos || reply.compare(0, 12, "RTSP/1.0 200") != 0)
    return "";
  return reply.substr(body, length);
}

// The presentation's first video media, addressed to 127.0.0.1:port.
std::string SdpFor(const std::string& sdp, unsigned short port) {
  std::istringstream in(sdp);
  std::string out;
  bool in_video = false;
  bool seen_media = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.rfind("m=", 0) == 0) {
      if (seen_media)
        break;
      seen_media = in_video = line.rfind("m=video ", 0) == 0;
      if (!in_video)
        continue;
      const auto after_port = line.find(' ', 8);
      line = "m=video " + std::to_string(port) + line.substr(after_port);
    }
    if (line.rfind("c=", 0) == 0)
      line = "c=IN IP4 127.0.0.1";
    out += line + "\n";
  }
  return out;
}

// What ffprobe makes of the RTP described by an SDP file: "width,height".
std::string ProbeSdp(const std::string& path) {
  const std::string command =
      "timeout 40 ffprobe -v error -protocol_whitelist file,udp,rtp -select_streams v:0 "
      "-show_entries stream=width,height -of csv=p=0 '" +
      path + "' 2>/dev/null";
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

class StreamManagerLiveTest : public ::testing::Test {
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
    bus_ = std::make_unique<msgbus::MsgBus>();
    bus_->StartServer();
    SimulatedProviders::SetGetAnswer(
        bus_.get(),
        R"({"[IPv4/Actual]Address":"127.0.0.1","[NIC/eth0]EUI64":"02:11:22:ff:fe:33:44:55"})");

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
    pipelines_ = std::make_unique<Program>(
        std::vector<std::string>{PEMBERK_HOST_PROGRAM,
                                 std::string(TAVIK_SOURCE_DIR) + "/hosts/pemberk-host/camera.ini"},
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
    client_ = std::make_unique<settings::TavikSettingsClient>(
        settings::TavikSettingsClient::kMultiThreaded);
  }
  void TearDown() override {
    client_.reset();
    pipelines_.reset();
    bus_.reset();
    providers_.reset();
    sensor_.reset();
    broker_.reset();
    settings_server_.reset();
  }

  // A web service process; its "ready" line (with the sessions it took
  // over) in `ready`.
  std::unique_ptr<Program> StartWebService(std::string& ready) {
    auto peer = std::make_unique<Program>(std::vector<std::string>{STREAM_MANAGER_PEER},
                                          kDir + "/webservice.log");
    ready = peer->ReadLine(std::chrono::seconds(90));
    return peer;
  }
  std::string Records() {
    core::IniFile ini;
    client_->GetSettings(StreamManager::kRecordGroup, ini);
    if (!ini.HasGroup(StreamManager::kRecordGroup))
      return "(none)";
    std::string text;
    for (const auto& [key, value] : ini[StreamManager::kRecordGroup])
      text += key + "=" + value + "\n";
    return text;
  }

  // The records once they hold `wanted` (or once they are gone, for
  // "(none)"), waiting up to ten seconds: the web service's changes do not
  // wait for the settings server, so this client may ask before they arrive.
  std::string RecordsWith(const std::string& wanted) {
    std::string seen;
    WaitUntil(
        [&] {
          seen = Records();
          return wanted == "(none)" ? seen == wanted : seen.find(wanted) != std::string::npos;
        },
        std::chrono::seconds(10));
    return seen;
  }

  std::unique_ptr<ChildProcess> settings_server_;
  std::unique_ptr<vmark::test::BrokerProcess> broker_;
  std::unique_ptr<ChildProcess> sensor_;
  std::unique_ptr<SimulatedProviders> providers_;
  std::unique_ptr<msgbus::MsgBus> bus_;
  std::unique_ptr<Program> pipelines_;
  std::unique_ptr<settings::TavikSettingsClient> client_;
};

TEST_F(StreamManagerLiveTest, SessionsSurviveAKilledWebServiceButNotAnOrderlyStop) {
  UdpPort rtp;
  std::string ready;
  auto first = StartWebService(ready);
  ASSERT_EQ(ready, "ready sessions") << ReadFile(kDir + "/webservice.log");

  const std::string answer = first->Ask("connect video 0 127.0.0.1:" + std::to_string(rtp.port()));
  std::istringstream words(answer);
  std::string word, id, rtp_url;
  words >> word >> id >> rtp_url;
  ASSERT_EQ(word, "session") << answer << ReadFile(kDir + "/webservice.log");
  EXPECT_EQ(rtp_url, "rtp://127.0.0.1:" + std::to_string(rtp.port()));
  const std::string recorded = RecordsWith(id + "_url=");
  EXPECT_NE(recorded.find(id + "_url=rtsp://localhost/stream1\n"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find(id + "_type=1\n"), std::string::npos) << recorded;

  // The RTP that the session sends is the primary stream's H.264.
  const std::string sdp = Describe("rtsp://127.0.0.1/stream1");
  ASSERT_NE(sdp.find("m=video"), std::string::npos) << sdp;
  std::ofstream(kDir + "/session.sdp") << SdpFor(sdp, rtp.port());
  EXPECT_EQ(first->Ask("play " + id), "ok");
  EXPECT_EQ(ProbeSdp(kDir + "/session.sdp"), "1280,720") << SdpFor(sdp, rtp.port());
  EXPECT_GT(rtp.Count(1500), 5);

  // Killed: the next web service takes the session over under its old id.
  first->Stop(SIGKILL);
  auto second = StartWebService(ready);
  EXPECT_EQ(ready, "ready sessions " + id) << ReadFile(kDir + "/webservice.log");
  EXPECT_EQ(second->Ask("keepalive " + id), "ok");
  EXPECT_EQ(second->Ask("list"), "sessions " + id);
  EXPECT_GT(rtp.Count(1500), 5);
  EXPECT_EQ(Records(), recorded);

  // Stopped in order: the server ended the session, so the next start drops
  // its record.
  EXPECT_EQ(second->Ask("quit"), "bye");
  second.reset();
  auto third = StartWebService(ready);
  EXPECT_EQ(ready, "ready sessions") << ReadFile(kDir + "/webservice.log");
  EXPECT_EQ(RecordsWith("(none)"), "(none)");
  rtp.Count(500);
  EXPECT_EQ(rtp.Count(1000), 0);

  // A saved stream configuration drops every session and the records.
  const std::string again = third->Ask("connect video 1 127.0.0.1:" + std::to_string(rtp.port()));
  ASSERT_EQ(again.rfind("session ", 0), 0u) << again;
  const std::string second_id = again.substr(8, again.find(' ', 8) - 8);
  EXPECT_EQ(third->Ask("play " + second_id), "ok");
  EXPECT_GT(rtp.Count(1500), 5);
  EXPECT_NE(RecordsWith(second_id + "_url="), "(none)");
  EXPECT_EQ(third->Ask("reconfigure 960 540"), "ok") << ReadFile(kDir + "/webservice.log");
  EXPECT_EQ(third->Ask("list"), "sessions");
  EXPECT_EQ(RecordsWith("(none)"), "(none)");
  rtp.Count(500);
  EXPECT_EQ(rtp.Count(1000), 0);
  EXPECT_EQ(third->Ask("keepalive " + second_id), "error Keepalive for non-existent session");
  EXPECT_EQ(third->Ask("quit"), "bye");
}

}  // namespace
}  // namespace tavik::vorlan
