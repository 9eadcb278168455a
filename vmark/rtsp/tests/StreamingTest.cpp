// Real players stream from the server over UDP, TCP and HTTP tunnels.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PcmuMediaServer.h"
#include "ServerTestSupport.h"

extern char** environ;

namespace vmark::rtsp {
namespace {

using namespace vmark::rtsp::testing;
using namespace std::placeholders;

class StreamingServer {
 public:
  explicit StreamingServer(int timeoutSecs = 60)
      : media(std::make_shared<PcmuMediaServer>(log)),
        server(std::make_unique<Server>(media, std::make_shared<RecordingListener>(log), 0, 0, true,
                                        16, 8)) {
    media->timeoutSecs = timeoutSecs;
    server->setupDefaultGetParameterHandler();
    // Records each TEARDOWN before the library's handler answers it.
    server->registerSessionMethodHandler(
        "TEARDOWN",
        [this](const Server::CallContext& c, Session* s, const std::string& p, const HeaderMap& rh,
               const std::string& rb, HeaderMap& h, std::string& b) {
          log.Add("TEARDOWN " + s->getId());
          return server->defaultTeardownHandler(c, s, p, rh, rb, h, b);
        });
    thread_ = std::thread([this] { server->run(); });
    EXPECT_TRUE(log.WaitFor("started"));
  }
  ~StreamingServer() {
    server->stop();
    thread_.join();
  }
  std::string Url(bool tunnel = false, const std::string& scheme = "rtsp") const {
    return scheme + "://127.0.0.1:" +
           std::to_string(tunnel ? server->getHttpTunnelServerPort() : server->getServerPort()) +
           "/stream1";
  }

  EventLog log;
  std::shared_ptr<PcmuMediaServer> media;
  std::unique_ptr<Server> server;

 private:
  std::thread thread_;
};

bool Have(const char* program) {
  return access((std::string("/usr/bin/") + program).c_str(), X_OK) == 0;
}

// Runs a program (killed after 30 s) and returns its exit status and output.
std::pair<int, std::string> RunPlayer(std::vector<std::string> args) {
  args.insert(args.begin(), {"timeout", "-s", "KILL", "30"});
  std::string cmd;
  for (const auto& a : args)
    cmd += "'" + a + "' ";
  cmd += "2>/dev/null";
  FILE* pipe = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
    out.append(buf, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(StreamingTest, FfprobeFindsOneMuLawStreamOverEveryTransport) {
  if (!Have("ffprobe"))
    GTEST_SKIP() << "ffprobe is not installed";
  StreamingServer s;
  const struct {
    const char* transport;
    bool tunnel;
  } kCases[] = {{"udp", false}, {"tcp", false}, {"http", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.transport);
    const int ended_before = s.log.Count("teardown ");
    const int said_before = s.log.Count("TEARDOWN ");
    const auto [status, out] =
        RunPlayer({"ffprobe", "-v", "error", "-rtsp_transport", c.transport, "-show_entries",
                   "stream=codec_name,sample_rate,channels", "-of", "flat", s.Url(c.tunnel)});
    // Each player's session ends. One that kept a single connection said
    // TEARDOWN before closing it; a tunnelled player says it on the POST
    // connection, which may arrive after its GET connection closed and ended
    // the session already.
    EXPECT_TRUE(s.log.WaitFor("teardown ", ended_before + 1));
    if (!c.tunnel) {
      EXPECT_EQ(s.log.Count("TEARDOWN "), said_before + 1);
    }
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("streams.stream.0.codec_name=\"pcm_mulaw\""), std::string::npos) << out;
    EXPECT_NE(out.find("streams.stream.0.sample_rate=\"8000\""), std::string::npos) << out;
    EXPECT_NE(out.find("streams.stream.0.channels=1"), std::string::npos) << out;
    EXPECT_EQ(out.find("streams.stream.1"), std::string::npos) << out;
  }
}

TEST(StreamingTest, FfmpegRecordsAContiguousRunOfWhatTheSessionSent) {
  if (!Have("ffmpeg"))
    GTEST_SKIP() << "ffmpeg is not installed";
  StreamingServer s;
  char dir[] = "/tmp/rtsp-ffmpeg-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string out = std::string(dir) + "/out.ulaw";
  const auto [status, text] = RunPlayer({"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i",
                                         s.Url(), "-t", "2", "-c", "copy", "-f", "mulaw", out});
  EXPECT_EQ(status, 0);
  std::ifstream in(out, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(out.c_str());
  rmdir(dir);
  EXPECT_GE(bytes.size(), 14000u);
  EXPECT_LE(bytes.size(), 18000u);
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    ASSERT_EQ(static_cast<unsigned char>(bytes[i]),
              (static_cast<unsigned char>(bytes[i - 1]) + 1) % 251)
        << "at " << i;
  }
  EXPECT_TRUE(s.log.WaitFor("TEARDOWN "));
}

TEST(StreamingTest, GstreamerPlaysOverUdpTcpAndTheTunnel) {
  if (!Have("gst-launch-1.0"))
    GTEST_SKIP() << "gst-launch-1.0 is not installed";
  StreamingServer s;
  const struct {
    std::string location;
    std::string protocols;
  } kCases[] = {
      {s.Url(), "protocols=udp"},
      {s.Url(), "protocols=tcp"},
      {s.Url(true, "rtsph"), "protocols=tcp"},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.location + " " + c.protocols);
    const auto [status, out] =
        RunPlayer({"gst-launch-1.0", "-q", "rtspsrc", "location=" + c.location, c.protocols, "!",
                   "rtppcmudepay", "!", "mulawdec", "!", "fakesink", "num-buffers=50"});
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(s.log.WaitFor("TEARDOWN ", ++n));
  }
}

TEST(StreamingTest, AKilledPlayersSessionEndsByConnectionLossOrTimeOut) {
  if (!Have("gst-launch-1.0"))
    GTEST_SKIP() << "gst-launch-1.0 is not installed";
  StreamingServer s(2);
  for (const char* protocols : {"protocols=tcp", "protocols=udp"}) {
    SCOPED_TRACE(protocols);
    const int before = s.log.Count("session ended ");
    std::vector<std::string> args = {"gst-launch-1.0", "-q", "rtspsrc", "location=" + s.Url(),
                                     protocols,        "!",  "fakesink"};
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    EXPECT_TRUE(s.log.WaitFor("session started ", before + 1));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(s.log.WaitFor("session ended ", before + 1));
    EXPECT_EQ(s.log.Count("TEARDOWN "), 0);
  }
}

}  // namespace
}  // namespace vmark::rtsp
