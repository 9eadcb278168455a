// Peers for the client tests: a scripted RTSP server on raw sockets, a UDP
// receiver on an even port pair, a frame-counting handler and a GStreamer
// RTSP server process.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vmark/rtsp/Client.h"

extern char** environ;

namespace vmark::rtsp::testing {

// Polls a condition until it holds or the deadline passes.
inline bool WaitUntilTrue(const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline boost::asio::ip::tcp::endpoint Loopback(std::uint16_t port) {
  return {boost::asio::ip::make_address("127.0.0.1"), port};
}

// Accepts connections on a loopback port and answers each complete request
// (header and Content-Length body) with what the responder returns (nothing
// for an empty text). After a request whose header holds "POST " the rest of
// that connection is recorded as one growing text and not answered.
class FakeServer {
 public:
  // Gets the request's index (from 0) and text.
  using Responder = std::function<std::string(int index, const std::string& request)>;

  explicit FakeServer(Responder responder) : responder_(std::move(responder)) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(listen_, 16);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeServer() {
    stop_ = true;
    thread_.join();
    close(listen_);
    for (int fd : connections_)
      close(fd);
  }
  std::uint16_t Port() const { return port_; }
  boost::asio::ip::tcp::endpoint Endpoint() const { return Loopback(port_); }

  std::vector<std::string> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::string Posted() const {
    std::lock_guard lock(mutex_);
    return posted_;
  }
  bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout = kDeadline) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
  }
  // Sends raw bytes on the first open connection.
  void SendRaw(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    if (!connections_.empty())
      ::send(connections_.front(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // The client port of each accepted connection, in order.
  std::vector<int> PeerPorts() const {
    std::lock_guard lock(mutex_);
    return peerPorts_;
  }
  int Connections() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(connections_.size());
  }

 private:
  static constexpr auto kDeadline = std::chrono::seconds(10);

  void Serve() {
    std::map<int, std::string> pending;
    std::map<int, bool> post;
    while (!stop_) {
      std::vector<pollfd> fds{{listen_, POLLIN, 0}};
      {
        std::lock_guard lock(mutex_);
        for (int fd : connections_)
          fds.push_back({fd, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), 20) <= 0)
        continue;
      if (fds[0].revents & POLLIN) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = accept(listen_, reinterpret_cast<sockaddr*>(&peer), &len);
        if (fd >= 0) {
          std::lock_guard lock(mutex_);
          connections_.push_back(fd);
          peerPorts_.push_back(ntohs(peer.sin_port));
        }
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP)))
          continue;
        char buf[4096];
        const ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
        if (n <= 0) {
          std::lock_guard lock(mutex_);
          std::erase(connections_, fds[i].fd);
          close(fds[i].fd);
          continue;
        }
        if (post[fds[i].fd]) {
          std::lock_guard lock(mutex_);
          posted_.append(buf, static_cast<std::size_t>(n));
          cv_.notify_all();
          continue;
        }
        auto& text = pending[fds[i].fd];
        text.append(buf, static_cast<std::size_t>(n));
        for (;;) {
          const auto end = text.find("\r\n\r\n");
          if (end == std::string::npos)
            break;
          std::size_t body = 0;
          const auto cl = text.find("Content-Length: ");
          if (cl != std::string::npos && cl < end)
            body = std::stoul(text.substr(cl + 16));
          if (text.rfind("POST ", 0) == 0) {
            post[fds[i].fd] = true;
            body = 0;
          }
          if (text.size() < end + 4 + body && !post[fds[i].fd])
            break;
          const std::string request = text.substr(0, end + 4 + body);
          text.erase(0, request.size());
          int index = 0;
          {
            std::lock_guard lock(mutex_);
            index = static_cast<int>(requests_.size());
            requests_.push_back(request);
            cv_.notify_all();
          }
          const std::string answer = responder_(index, request);
          if (!answer.empty())
            ::send(fds[i].fd, answer.data(), answer.size(), MSG_NOSIGNAL);
          if (post[fds[i].fd]) {
            std::lock_guard lock(mutex_);
            posted_ += text;
            text.clear();
            cv_.notify_all();
            break;
          }
        }
      }
    }
  }

  Responder responder_;
  int listen_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<int> connections_;       // Guarded by mutex_.
  std::vector<std::string> requests_;  // Guarded by mutex_.
  std::vector<int> peerPorts_;         // Guarded by mutex_.
  std::string posted_;                 // Guarded by mutex_.
  std::thread thread_;
};

// Relays one connection to a server and keeps what the client sent.
class Relay {
 public:
  explicit Relay(std::uint16_t target) : target_(target) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(listen_, 1);
    thread_ = std::thread([this] { Run(); });
  }
  ~Relay() {
    stop_ = true;
    thread_.join();
    close(listen_);
  }
  std::uint16_t Port() const { return port_; }
  std::string Sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  void Run() {
    pollfd p{listen_, POLLIN, 0};
    while (!stop_ && poll(&p, 1, 20) <= 0) {
    }
    if (stop_)
      return;
    const int client = accept(listen_, nullptr, nullptr);
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(target_);
    if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      while (!stop_) {
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (poll(fds, 2, 20) <= 0)
          continue;
        char buf[4096];
        if (fds[0].revents) {
          const ssize_t n = recv(client, buf, sizeof buf, 0);
          if (n <= 0)
            break;
          {
            std::lock_guard lock(mutex_);
            sent_.append(buf, static_cast<std::size_t>(n));
          }
          ::send(server, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        }
        if (fds[1].revents) {
          const ssize_t n = recv(server, buf, sizeof buf, 0);
          if (n <= 0)
            break;
          ::send(client, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        }
      }
    }
    close(server);
    close(client);
  }

  std::uint16_t target_;
  int listen_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string sent_;  // Guarded by mutex_.
  std::thread thread_;
};

// The CSeq value of a request written by the client ("cseq: n").
inline std::string CSeqOf(const std::string& request) {
  const auto at = request.find("cseq: ");
  if (at == std::string::npos)
    return "";
  return request.substr(at + 6, request.find("\r\n", at) - at - 6);
}

// A UDP socket on an even loopback port whose successor is free too.
class UdpReceiver {
 public:
  UdpReceiver() {
    for (int attempt = 0; attempt < 50 && port_ == 0; ++attempt) {
      const int fd = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      socklen_t len = sizeof a;
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
      const int port = ntohs(a.sin_port);
      close(fd);
      if (port % 2 != 0)
        continue;
      rtp_ = Bind(port);
      rtcp_ = rtp_ >= 0 ? Bind(port + 1) : -1;
      if (rtp_ >= 0 && rtcp_ >= 0) {
        port_ = port;
      } else {
        if (rtp_ >= 0)
          close(rtp_);
        rtp_ = -1;
      }
    }
  }
  ~UdpReceiver() {
    if (rtp_ >= 0)
      close(rtp_);
    if (rtcp_ >= 0)
      close(rtcp_);
  }
  int Port() const { return port_; }
  // Counts RTP packets until n arrived or the wait ended.
  int Receive(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int count = 0;
    while (count < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0)
        break;
      pollfd p{rtp_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0)
        break;
      char buf[2048];
      if (recv(rtp_, buf, sizeof buf, 0) >= 12 && (buf[0] & 0xc0) == 0x80)
        ++count;
    }
    return count;
  }

 private:
  static int Bind(int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  int rtp_ = -1;
  int rtcp_ = -1;
  int port_ = 0;
};

// Counts interleaved frames per channel; waits for a number of them.
class CountingHandler : public Client::InterleavedDataHandler {
 public:
  void handleInterleavedDataPacket(int channel, const std::uint8_t* data, int length) override {
    std::lock_guard lock(mutex_);
    ++frames_[channel];
    if (channel == 0 && length >= 12 && (data[0] & 0xc0) == 0x80)
      ++rtp_;
    cv_.notify_all();
  }
  bool WaitForRtp(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return rtp_ >= n; });
  }
  int Frames(int channel) {
    std::lock_guard lock(mutex_);
    return frames_[channel];
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<int, int> frames_;
  int rtp_ = 0;
};

// The GStreamer RTSP server of gst_rtsp_server.py, killed on destruction.
class GstServer {
 public:
  explicit GstServer(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(),
                {"/usr/bin/python3", TAVIK_SOURCE_DIR "/vmark/rtsp/tests/gst_rtsp_server.py"});
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (poll(&p, 1, 20000) > 0 && read(out[0], &c, 1) == 1 && c != '\n')
      line += c;
    close(out[0]);
    port_ = line.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(line));
  }
  ~GstServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::uint16_t Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

inline bool HaveGstRtspServer() {
  return std::system(
             "/usr/bin/python3 -c 'import gi; gi.require_version(\"GstRtspServer\", "
             "\"1.0\"); from gi.repository import GstRtspServer' >/dev/null 2>&1") == 0;
}

}  // namespace vmark::rtsp::testing
