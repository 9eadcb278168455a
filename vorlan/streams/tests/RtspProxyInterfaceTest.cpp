// The RTSP proxy against GStreamer's RTSP server (python3-gi), with RTP
// received on UDP sockets of the test. Inside scripts/isolate (multicast is
// routed to the loopback there).
#include "tavik/vorlan/RtspProxyInterface.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestBus.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"

namespace tavik::vorlan {
namespace {

using tavik::testing::ChildProcess;

class Log {
 public:
  Log() {
    core::Logger::SetLevelDefault(core::Logger::kTrace, true);
    core::Logger::AddAppender(&log_, false);
  }
  ~Log() { core::Logger::RemoveAppender(&log_); }
  bool Has(const std::string& line) const {
    for (int i = 0; i < log_.GetMessageCount(); ++i)
      if (log_.GetMessage(i) == line)
        return true;
    return false;
  }
  std::string All() const {
    std::string all;
    for (int i = 0; i < log_.GetMessageCount(); ++i)
      all += log_.GetMessage(i) + "\n";
    return all;
  }

 private:
  core::MemoryAppender log_;
};

// A UDP socket on the loopback that counts what arrives.
class RtpReceiver {
 public:
  explicit RtpReceiver(const char* group = nullptr, unsigned short port = 0) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = group != nullptr ? inet_addr(group) : htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (group != nullptr) {
      ip_mreq m{};
      m.imr_multiaddr.s_addr = inet_addr(group);
      m.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
      EXPECT_EQ(setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m), 0);
    }
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~RtpReceiver() { close(fd_); }
  unsigned short port() const { return port_; }
  // Packets that arrive within `ms`.
  int Count(int ms) {
    int n = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0)
        return n;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0)
        continue;
      char buffer[2048];
      if (recv(fd_, buffer, sizeof buffer, 0) > 0)
        ++n;
    }
  }

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
};

class RtspProxyInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* isolated = std::getenv("TAVIK_ISOLATED");
    if (isolated == nullptr || std::string(isolated) != "1")
      GTEST_SKIP() << "needs scripts/isolate";
    StartServer("unicast");
  }
  void StartServer(const char* mode) {
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        TAVIK_PYTHON, std::string(TAVIK_SOURCE_DIR) + "/vorlan/streams/tests/rtsp_proxy_server.py",
        mode});
    port_ = server_->ReadLine();
    ASSERT_FALSE(port_.empty());
  }
  std::string Url(const std::string& host, const std::string& path) const {
    return "rtsp://" + host + ":" + port_ + path;
  }

  std::unique_ptr<ChildProcess> server_;
  std::string port_;
};

TEST_F(RtspProxyInterfaceTest, SetsUpPlaysKeepsAliveAndStopsAUnicastSession) {
  RtpReceiver rtp;
  RtspProxyInterface proxy;
  std::string rtp_url = "rtp://127.0.0.1:" + std::to_string(rtp.port());
  int timeout = 0;
  Log log;
  const std::string id = proxy.SetupStream(Url("localhost", "/video"), rtp_url, "video", timeout);
  ASSERT_FALSE(id.empty()) << log.All();
  // Rewritten from the reply: its client port, and its destination, which
  // this server leaves out (0.0.0.0).
  EXPECT_EQ(rtp_url, "rtp://0.0.0.0:" + std::to_string(rtp.port()));
  EXPECT_GT(timeout, 0);
  EXPECT_EQ(rtp.Count(300), 0);  // not playing yet
  EXPECT_TRUE(proxy.PlayStream(id));
  EXPECT_GT(rtp.Count(1500), 5);
  EXPECT_TRUE(proxy.PlayStream(id));  // already playing: nothing sent
  EXPECT_EQ(log.All().find("play failed"), std::string::npos);

  const osa::TimeStruct before = proxy.GetSessionStruct(id)->expiry;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(proxy.KeepAliveStream(id)) << log.All();
  EXPECT_GT(proxy.GetSessionStruct(id)->expiry.CombinedMicroseconds(),
            before.CombinedMicroseconds());
  EXPECT_TRUE(proxy.IsStreamAlive(id));

  EXPECT_TRUE(proxy.StopStream(id));
  EXPECT_EQ(proxy.GetSessionStruct(id), nullptr);
  rtp.Count(500);  // what was under way
  EXPECT_EQ(rtp.Count(700), 0);
  EXPECT_FALSE(proxy.IsStreamAlive(id));
  EXPECT_TRUE(proxy.StopStream("nobody"));
  EXPECT_FALSE(proxy.KeepAliveStream("nobody"));
  EXPECT_FALSE(proxy.PlayStream("nobody"));
  EXPECT_TRUE(log.Has("Attempt to play unknown rtsp session nobody"));
}

TEST_F(RtspProxyInterfaceTest, MulticastTransportNamesItsGroup) {
  StartServer("multicast");
  RtspProxyInterface proxy;
  std::string rtp_url;  // empty: no destination, client port 0
  int timeout = 0;
  Log log;
  const std::string id = proxy.SetupStream(Url("127.0.0.1", "/mcast"), rtp_url, "video", timeout);
  ASSERT_FALSE(id.empty()) << log.All();
  EXPECT_EQ(rtp_url.rfind("rtp://239.255.42.", 0), 0u) << rtp_url;
  const int port = std::stoi(rtp_url.substr(rtp_url.rfind(':') + 1));
  EXPECT_GE(port, 5000);
  EXPECT_LE(port, 5010);
  // (The server holds the group's port itself, so the test cannot bind it.)
  EXPECT_TRUE(proxy.PlayStream(id));
  EXPECT_TRUE(proxy.KeepAliveStream(id));
}

TEST_F(RtspProxyInterfaceTest, FailuresGiveNoSession) {
  RtspProxyInterface proxy;
  const struct {
    std::string url;
    const char* media;
    std::string log;
  } kCases[] = {
      {Url("localhost", "/video"), "audio",
       "Failed to set up stream: Failed to find a suitable subsession for " +
           Url("localhost", "/video")},
      {Url("camera.invalid", "/video"), "video", ""},
      {"rtsp://127.0.0.1:1/video", "video", "Failed to set up stream: Failed to connect to server"},
      {Url("localhost", "/video"), "subtitles", "Failed to set up stream: Unknown media type: subtitles"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    Log log;
    std::string rtp_url;
    int timeout = 0;
    EXPECT_EQ(proxy.SetupStream(c.url, rtp_url, c.media, timeout), "");
    if (!c.log.empty())
      EXPECT_TRUE(log.Has(c.log)) << log.All();
    else
      EXPECT_NE(log.All().find("Failed to set up stream: "), std::string::npos);
  }
  EXPECT_FALSE(proxy.RestoreOldSession("nobody", Url("localhost", "/video"), 60));
  // The server answers parameters of no session with an error.
  std::string value;
  EXPECT_FALSE(proxy.SetParameter("rtsp://127.0.0.1:1/stream1", "bits.per.second", "1"));
  EXPECT_FALSE(proxy.GetParameter("rtsp://127.0.0.1:1/stream1", "bits.per.second", value));
}

TEST_F(RtspProxyInterfaceTest, AnotherProcessTakesTheSessionOver) {
  RtpReceiver rtp;
  int ids[2];
  ASSERT_EQ(pipe(ids), 0);
  const std::string url = Url("localhost", "/video");
  const pid_t child = fork();
  if (child == 0) {
    // The first web service: sets up, plays, reports the id and is killed.
    close(ids[0]);
    RtspProxyInterface proxy;
    std::string rtp_url = "rtp://127.0.0.1:" + std::to_string(rtp.port());
    int timeout = 0;
    const std::string id = proxy.SetupStream(url, rtp_url, "video", timeout);
    if (!proxy.PlayStream(id))
      _exit(2);
    const std::string line = id + "\n";
    if (write(ids[1], line.data(), line.size()) < 0)
      _exit(1);
    pause();
    _exit(0);
  }
  close(ids[1]);
  std::string id;
  char c = 0;
  while (read(ids[0], &c, 1) == 1 && c != '\n')
    id += c;
  close(ids[0]);
  ASSERT_FALSE(id.empty());
  EXPECT_GT(rtp.Count(1000), 5);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);

  RtspProxyInterface proxy;
  Log log;
  ASSERT_TRUE(proxy.RestoreOldSession(id, url, 1)) << log.All();
  EXPECT_FALSE(proxy.GetSessionStruct(id)->playing);
  EXPECT_TRUE(proxy.KeepAliveStream(id));
  EXPECT_TRUE(proxy.IsStreamAlive(id));
  // A restored session is not playing yet: PLAY is sent again. (This
  // server drops a session's UDP transports with its first connection, so
  // no RTP follows here; the camera's own server keeps them.)
  EXPECT_TRUE(proxy.PlayStream(id));
  EXPECT_TRUE(proxy.GetSessionStruct(id)->playing);
  // One second without a keep-alive: lapsed.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_FALSE(proxy.IsStreamAlive(id));
  EXPECT_TRUE(log.Has("Timed out RTSP session with streamId " + id));
  EXPECT_EQ(proxy.GetSessionStruct(id), nullptr);
}

}  // namespace
}  // namespace tavik::vorlan
