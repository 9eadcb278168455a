// What real players send is parsed: a listening socket answers them with
// canned responses up to SETUP and records every request.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tavik/cutil/base64.h"
#include "vmark/rtsp/TextProtocol.h"
#include "vmark/rtsp/TransportDescriptor.h"
#include "vmark/rtsp/Uri.h"

extern char** environ;

namespace vmark::rtsp {
namespace {

struct Seen {
  std::string connection;  // "rtsp", "get", "post" or "tunnel"
  TextProtocol::Request request;
};

// Answers like a server that has one PCMU presentation "stream1".
class CannedAnswers : public TextProtocolServer::RequestHandler {
 public:
  CannedAnswers(std::vector<Seen>& seen, std::string kind, int port)
      : seen_(seen), kind_(std::move(kind)), port_(port) {}
  void handleRequest(TextProtocolServer&, TextProtocol::Request& request, const char*, std::size_t,
                     TextProtocol::Response& response, std::size_t&) override {
    seen_.push_back({kind_, request});
    if (request.protocol == "HTTP") {
      if (request.method == "GET") {
        response.protocol = "HTTP";
        response.majorVersion = 1;
        response.code = 200;
        response.reason = "OK";
        response.headers["Content-Type"] = "application/x-rtsp-tunnelled";
        response.headers["Cache-Control"] = "no-cache";
        response.headers["Pragma"] = "no-cache";
      }
      return;
    }
    response.protocol = "RTSP";
    response.majorVersion = 1;
    response.code = 200;
    response.reason = "OK";
    response.headers["CSeq"] = request.headers["CSeq"];
    const std::string base = "rtsp://127.0.0.1:" + std::to_string(port_) + "/stream1/";
    if (request.method == "OPTIONS") {
      response.headers["Public"] = "DESCRIBE, OPTIONS, PLAY, SETUP, TEARDOWN";
    } else if (request.method == "DESCRIBE") {
      response.headers["Content-Base"] = base;
      response.headers["Content-Type"] = "application/sdp";
      response.body =
          "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=stream1\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
          "a=control:*\r\nm=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:track1\r\n";
    } else if (request.method == "SETUP") {
      response.headers["Session"] = "12345678;timeout=60";
      std::vector<TransportDescriptor> offered;
      parseTransportDescriptors(request.headers["Transport"], offered);
      TransportDescriptor chosen = offered.at(0);
      chosen.serverPortLow = 6970;
      chosen.serverPortHigh = 6971;
      response.headers["Transport"] = toString(chosen);
    }
  }
  void makeProtocolErrorResponse(const TextProtocol::RequestHeader&, TextProtocol::ResponseHeader&,
                                 int) const override {}
  void makeInternalErrorResponse(const TextProtocol::RequestHeader&,
                                 TextProtocol::ResponseHeader&) const override {}
  void makeBadRequestErrorResponse(const TextProtocol::RequestHeader&,
                                   TextProtocol::ResponseHeader&) const override {}

 private:
  std::vector<Seen>& seen_;
  std::string kind_;
  int port_;
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0)
      close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

struct Conn {
  Fd fd;
  TextProtocolServer parser;
  bool post = false;   // the rest of the stream is base64
  std::string base64;  // undecoded base64 characters carried between reads
  std::string cookie;
};

// Runs a player against the canned answers until it has sent SETUP (or the
// deadline passes), then kills it and returns what it sent.
std::vector<Seen> Capture(const std::vector<std::string>& argv_template) {
  Fd listener(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(listen(listener.get(), 8), 0);
  socklen_t len = sizeof addr;
  getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);

  std::vector<std::string> args;
  for (auto a : argv_template) {
    const auto at = a.find("PORT");
    if (at != std::string::npos)
      a.replace(at, 4, std::to_string(port));
    args.push_back(a);
  }
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);

  std::vector<Seen> seen;
  std::vector<std::unique_ptr<Conn>> conns;
  std::map<std::string, int> get_by_cookie;
  TextProtocolServer tunnel_parser;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto setup_seen = [&] {
    for (const auto& s : seen) {
      if (s.request.method == "SETUP")
        return true;
    }
    return false;
  };
  auto send_all = [](int fd, const std::string& text) {
    std::size_t off = 0;
    while (off < text.size()) {
      const ssize_t n = send(fd, text.data() + off, text.size() - off, MSG_NOSIGNAL);
      if (n <= 0)
        return;
      off += static_cast<std::size_t>(n);
    }
  };
  while (!setup_seen() && std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> fds{{listener.get(), POLLIN, 0}};
    for (const auto& c : conns)
      fds.push_back({c->fd.get(), POLLIN, 0});
    if (poll(fds.data(), fds.size(), 100) <= 0)
      continue;
    if (fds[0].revents & POLLIN) {
      conns.push_back(std::make_unique<Conn>());
      conns.back()->fd = Fd(accept(listener.get(), nullptr, nullptr));
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP)))
        continue;
      Conn& c = *conns[i - 1];
      char buf[1024];
      const ssize_t n = recv(c.fd.get(), buf, sizeof buf, 0);
      if (n <= 0)
        continue;
      std::string range(buf, static_cast<std::size_t>(n));
      std::size_t pos = 0;
      while (pos < range.size() && !c.post) {
        CannedAnswers answers(seen, "rtsp", port);
        std::string text;
        std::size_t used = 0;
        c.parser.processNextRequest(range.data() + pos, range.size() - pos, false, answers, text,
                                    used);
        pos += used;
        if (seen.empty() || text.empty()) {
          if (!seen.empty() && seen.back().request.method == "POST") {
            seen.back().connection = "post";
            c.post = true;
          }
          continue;
        }
        if (seen.back().request.method == "GET") {
          seen.back().connection = "get";
          get_by_cookie[seen.back().request.headers["x-sessioncookie"]] = c.fd.get();
        }
        send_all(c.fd.get(), text);
      }
      if (!c.post)
        continue;
      if (c.cookie.empty())
        c.cookie = seen.back().request.headers["x-sessioncookie"];
      c.base64 += range.substr(pos);
      const char* at = c.base64.data();
      std::string decoded(c.base64.size(), '\0');
      const auto got =
          base64_decode_stream(&at, static_cast<std::uint32_t>(c.base64.size()), decoded.data(),
                               static_cast<std::uint32_t>(decoded.size()));
      c.base64.erase(0, static_cast<std::size_t>(at - c.base64.data()));
      decoded.resize(got);
      std::size_t dpos = 0;
      while (dpos < decoded.size()) {
        CannedAnswers answers(seen, "tunnel", port);
        std::string text;
        std::size_t used = 0;
        tunnel_parser.processNextRequest(decoded.data() + dpos, decoded.size() - dpos, true,
                                         answers, text, used);
        dpos += used;
        if (!text.empty())
          send_all(get_by_cookie[c.cookie], text);
      }
    }
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return seen;
}

void ExpectPlayerRequests(const std::vector<Seen>& seen, const std::string& rtsp_connection,
                          TransportDescriptor::LowerTransport lower) {
  std::vector<std::string> methods;
  for (const auto& s : seen) {
    if (s.connection != rtsp_connection)
      continue;
    methods.push_back(s.request.method);
    SCOPED_TRACE(s.request.method);
    EXPECT_EQ(s.request.protocol, "RTSP");
    EXPECT_EQ(s.request.majorVersion, 1);
    EXPECT_EQ(s.request.minorVersion, 0);
    EXPECT_EQ(s.request.headers.count("CSeq"), 1u);
    EXPECT_EQ(s.request.headers.count("User-Agent"), 1u);
    std::string host;
    int port = 0;
    std::string path;
    parseUri(s.request.uri, host, port, path);
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_GT(port, 0);
    if (s.request.method == "DESCRIBE") {
      EXPECT_EQ(path, "stream1");
      EXPECT_NE(s.request.headers.at("Accept").find("application/sdp"), std::string::npos);
    }
    if (s.request.method == "SETUP") {
      EXPECT_EQ(path, "stream1/track1");
      std::vector<TransportDescriptor> offered;
      parseTransportDescriptors(s.request.headers.at("Transport"), offered);
      ASSERT_FALSE(offered.empty());
      EXPECT_EQ(offered[0].lowerTransport, lower);
      if (lower == TransportDescriptor::Tcp) {
        EXPECT_TRUE(offered[0].interleaved);
        EXPECT_EQ(offered[0].interleavedHigh, offered[0].interleavedLow + 1);
      } else {
        EXPECT_GT(offered[0].clientPort, 0);
        EXPECT_EQ(offered[0].clientPort % 2, 0);
      }
    }
  }
  ASSERT_GE(methods.size(), 2u);
  EXPECT_EQ(methods.front(), "OPTIONS");
  EXPECT_NE(std::find(methods.begin(), methods.end(), "DESCRIBE"), methods.end());
  EXPECT_EQ(methods.back(), "SETUP");
}

void ExpectTunnel(const std::vector<Seen>& seen) {
  const Seen* get = nullptr;
  const Seen* post = nullptr;
  for (const auto& s : seen) {
    if (s.connection == "get")
      get = &s;
    if (s.connection == "post")
      post = &s;
  }
  ASSERT_NE(get, nullptr);
  ASSERT_NE(post, nullptr);
  EXPECT_EQ(get->request.protocol, "HTTP");
  EXPECT_EQ(get->request.uri, post->request.uri);
  const auto& cookie = get->request.headers.at("x-sessioncookie");
  EXPECT_FALSE(cookie.empty());
  EXPECT_EQ(post->request.headers.at("X-SessionCookie"), cookie);
  EXPECT_EQ(get->request.headers.at("Accept"), "application/x-rtsp-tunnelled");
  EXPECT_EQ(post->request.headers.at("Content-Type"), "application/x-rtsp-tunnelled");
}

bool Have(const char* program) {
  return access((std::string("/usr/bin/") + program).c_str(), X_OK) == 0;
}

TEST(PeerRequestTest, FfprobeOverTcp) {
  if (!Have("ffprobe"))
    GTEST_SKIP() << "ffprobe is not installed";
  const auto seen = Capture(
      {"ffprobe", "-v", "quiet", "-rtsp_transport", "tcp", "rtsp://127.0.0.1:PORT/stream1"});
  ExpectPlayerRequests(seen, "rtsp", TransportDescriptor::Tcp);
}

TEST(PeerRequestTest, FfprobeOverHttpTunnel) {
  if (!Have("ffprobe"))
    GTEST_SKIP() << "ffprobe is not installed";
  const auto seen = Capture(
      {"ffprobe", "-v", "quiet", "-rtsp_transport", "http", "rtsp://127.0.0.1:PORT/stream1"});
  ExpectTunnel(seen);
  ExpectPlayerRequests(seen, "tunnel", TransportDescriptor::Tcp);
}

TEST(PeerRequestTest, GstreamerOverUdp) {
  if (!Have("gst-launch-1.0"))
    GTEST_SKIP() << "gst-launch-1.0 is not installed";
  const auto seen =
      Capture({"gst-launch-1.0", "-q", "rtspsrc", "location=rtsp://127.0.0.1:PORT/stream1",
               "protocols=udp", "!", "fakesink"});
  ExpectPlayerRequests(seen, "rtsp", TransportDescriptor::Udp);
}

TEST(PeerRequestTest, GstreamerOverTcp) {
  if (!Have("gst-launch-1.0"))
    GTEST_SKIP() << "gst-launch-1.0 is not installed";
  const auto seen =
      Capture({"gst-launch-1.0", "-q", "rtspsrc", "location=rtsp://127.0.0.1:PORT/stream1",
               "protocols=tcp", "!", "fakesink"});
  ExpectPlayerRequests(seen, "rtsp", TransportDescriptor::Tcp);
}

TEST(PeerRequestTest, GstreamerOverHttpTunnel) {
  if (!Have("gst-launch-1.0"))
    GTEST_SKIP() << "gst-launch-1.0 is not installed";
  const auto seen = Capture({"gst-launch-1.0", "-q", "rtspsrc",
                             "location=rtsph://127.0.0.1:PORT/stream1", "!", "fakesink"});
  ExpectTunnel(seen);
  ExpectPlayerRequests(seen, "tunnel", TransportDescriptor::Tcp);
}

}  // namespace
}  // namespace vmark::rtsp
