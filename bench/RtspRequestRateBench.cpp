// RTSP request rate: the library's server (default handlers, a media server
// with a fixed SDP) against a GStreamer RTSP server, both on loopback, driven
// by the same client with 1 and 32 connections, one request at a time per
// connection. Prints requests/s of OPTIONS, DESCRIBE and SETUP+TEARDOWN pairs
// and the ratios ours / GStreamer's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vmark/rtsp/Server.h"
#include "vmark/rtsp/TextProtocol.h"

extern char** environ;

namespace {

using namespace vmark::rtsp;
using Clock = std::chrono::steady_clock;

class IdleSession : public Session {
 public:
  using Session::Session;
  ResponseCode configureStream(const std::string&,
                               const std::vector<TransportDescriptor>& t) override {
    if (!t.empty())
      transport_ = t[0];
    return Ok;
  }
  ResponseCode play(const std::string&, const HeaderMap&, std::vector<RtpInfo>&, Range&) override {
    return Ok;
  }
  ResponseCode getTransportDescriptor(const std::string&, TransportDescriptor& d) const override {
    d = transport_;
    return Ok;
  }
  void handleInterleavedData(std::uint8_t, const std::uint8_t*, std::uint16_t) override {}
  void teardown() override {}

 private:
  TransportDescriptor transport_;
};

class FixedMediaServer : public Server::MediaServer {
 public:
  ResponseCode getSDP(const boost::asio::ip::tcp::endpoint&, const std::string&,
                      std::string& presentation, std::string& sdp) override {
    presentation = "stream1";
    sdp =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=stream1\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
        "a=control:*\r\nm=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:track1\r\n";
    return Ok;
  }
  Session* startSession(Server* server, const std::string& id, const std::string& path,
                        const boost::asio::ip::address& local,
                        const boost::asio::ip::address& remote) override {
    return new IdleSession(server, id, 60, path, local, remote);
  }
};

// One blocking connection that sends a request and reads its answer.
class Client : public TextProtocolClient::ResponseHandler {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() override { close(fd_); }
  // The answer's Session value ("" when none); nullopt on failure.
  std::optional<std::string> Request(const std::string& text) {
    if (!ok_ ||
        send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
      return std::nullopt;
    }
    done_ = false;
    while (!done_) {
      char buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0)
        return std::nullopt;
      std::size_t pos = 0;
      while (pos < static_cast<std::size_t>(n)) {
        std::size_t used = 0;
        parser_.processNextResponse(buf + pos, n - pos, true, *this, used);
        pos += used;
      }
    }
    if (code_ != 200)
      return std::nullopt;
    return session_;
  }
  void handleResponse(TextProtocolClient&, TextProtocol::Response& r, const char*, std::size_t,
                      std::size_t&) override {
    code_ = r.code;
    auto it = r.headers.find("Session");
    session_ = it == r.headers.end() ? "" : it->second.substr(0, it->second.find(';'));
    done_ = true;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
  bool done_ = false;
  int code_ = 0;
  std::string session_;
  TextProtocolClient parser_;
};

enum class Kind { Options, Describe, SetupTeardown };

// Requests (or SETUP+TEARDOWN pairs) per second over `connections`.
double Measure(std::uint16_t port, const std::string& track, Kind kind, int connections,
               std::chrono::milliseconds duration) {
  std::atomic<long> done{0};
  std::atomic<bool> failed{false};
  std::atomic<bool> stop{false};
  const std::string base = "rtsp://127.0.0.1:" + std::to_string(port) + "/stream1";
  std::vector<std::thread> threads;
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&] {
      Client client(port);
      for (int cseq = 1; !stop; ++cseq) {
        const std::string n = std::to_string(cseq);
        if (kind == Kind::Options) {
          if (!client.Request("OPTIONS " + base + " RTSP/1.0\r\nCSeq: " + n + "\r\n\r\n")) {
            failed = true;
            return;
          }
        } else if (kind == Kind::Describe) {
          if (!client.Request("DESCRIBE " + base + " RTSP/1.0\r\nCSeq: " + n +
                              "\r\nAccept: application/sdp\r\n\r\n")) {
            failed = true;
            return;
          }
        } else {
          const auto session =
              client.Request("SETUP " + base + "/" + track + " RTSP/1.0\r\nCSeq: " + n +
                             "\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n");
          if (!session || session->empty() ||
              !client.Request("TEARDOWN " + base + " RTSP/1.0\r\nCSeq: " + n +
                              "0\r\nSession: " + *session + "\r\n\r\n")) {
            failed = true;
            return;
          }
        }
        ++done;
      }
    });
  }
  const auto start = Clock::now();
  std::this_thread::sleep_for(duration);
  stop = true;
  for (auto& t : threads)
    t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed)
    return -1;
  return static_cast<double>(done) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const std::chrono::milliseconds duration(argc > 1 ? std::atoi(argv[1]) : 2000);
  const std::string script = argc > 2 ? argv[2] : RTSP_GST_SERVER_SCRIPT;

  Server ours(std::make_shared<FixedMediaServer>(), std::make_shared<Server::EventListener>(), 0, 0,
              true, -1, -1);
  std::thread runner([&] { ours.run(); });

  int out[2];
  if (pipe(out) != 0)
    return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string python = "/usr/bin/python3";
  std::vector<char*> args{python.data(), const_cast<char*>(script.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, python.c_str(), &actions, nullptr, args.data(), environ) != 0)
    return 1;
  close(out[1]);
  char line[32] = {0};
  const ssize_t n = read(out[0], line, sizeof line - 1);
  close(out[0]);
  const int gst_port = n > 0 ? std::atoi(line) : 0;
  if (gst_port <= 0) {
    std::fprintf(stderr,
                 "the GStreamer RTSP server did not start (python3-gi, "
                 "gir1.2-gst-rtsp-server-1.0)\n");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ours.stop();
    runner.join();
    return 1;
  }
  // Wait until our listener answers.
  for (int i = 0;
       i < 500 && !Client(ours.getServerPort()).Request("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n");
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  std::printf("%-15s %5s %12s %14s %8s\n", "request", "conns", "ours req/s", "gstreamer req/s",
              "ratio");
  const std::pair<Kind, const char*> kinds[] = {{Kind::Options, "OPTIONS"},
                                                {Kind::Describe, "DESCRIBE"},
                                                {Kind::SetupTeardown, "SETUP+TEARDOWN"}};
  for (const auto& [kind, name] : kinds) {
    for (int connections : {1, 32}) {
      const double a = Measure(ours.getServerPort(), "track1", kind, connections, duration);
      const double b =
          Measure(static_cast<std::uint16_t>(gst_port), "stream=0", kind, connections, duration);
      std::printf("%-15s %5d %12.0f %14.0f %8.2f\n", name, connections, a, b,
                  (a > 0 && b > 0) ? a / b : 0.0);
      std::fflush(stdout);
    }
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  ours.stop();
  runner.join();
  return 0;
}
