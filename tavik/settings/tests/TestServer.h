#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "SettingsTestSupport.h"
#include "tavik/inet/ITcpSocketAccept.h"
#include "tavik/inet/TcpSocket.h"
#include "tavik/inet/TcpSocketStream.h"
#include "tavik/settings/common/ClientHandler.h"
#include "tavik/settings/common/SocketConnectionStream.h"
#include "tavik/settings/server/SerializationManager.h"
#include "tavik/settings/server/SettingsManager.h"

namespace tavik::settings::testing {

// A unique local socket name for one test (the tests run in a private /tmp).
inline std::string UniqueSocketName(const std::string& stem) {
  static std::atomic<int> counter{0};
  return "/tmp/sockets/" + stem + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// Listens on a local stream socket and hands every accepted connection, as a
// TcpSocket, to a callback on its own accept thread.
class LocalListener {
 public:
  LocalListener(const std::string& path, osa::ITcpSocketAccept* callback) : callback_(callback) {
    mkdir("/tmp/sockets", 0755);
    unlink(path.c_str());
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd_, 10) != 0) {
      throw std::runtime_error("cannot listen on " + path);
    }
    if (pipe(wake_) != 0) {
      throw std::runtime_error("pipe");
    }
    thread_ = std::thread([this] { Loop(); });
  }
  ~LocalListener() { Stop(); }
  void Stop() {
    if (fd_ < 0) {
      return;
    }
    const char byte = 'x';
    (void)!write(wake_[1], &byte, 1);
    thread_.join();
    close(fd_);
    close(wake_[0]);
    close(wake_[1]);
    fd_ = -1;
  }

 private:
  void Loop() {
    for (;;) {
      struct pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        continue;
      }
      if (fds[1].revents != 0) {
        return;
      }
      const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        callback_->AcceptSocket(new osa::TcpSocket(static_cast<osa::SOCKET>(c), 0, nullptr));
      }
    }
  }

  osa::ITcpSocketAccept* callback_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

// A minimal settings server: one thread per accepted connection, each serving
// a client handler over the connection with a bounded send time.
class TestServer : public osa::ITcpSocketAccept {
 public:
  // A socket_buffer_bytes other than 0 sets the accepted sockets' buffer
  // sizes, so that a slow peer's pace shows in every send.
  TestServer(const std::string& name, server::SettingsManager* manager,
             unsigned send_timeout_ms = server::SocketConnectionStream::kDefaultSendTimeoutMs,
             unsigned socket_buffer_bytes = 0)
      : manager_(manager),
        send_timeout_ms_(send_timeout_ms),
        socket_buffer_bytes_(socket_buffer_bytes) {
    env_.pSettingsManager = manager_;
    env_.pSerializationManager = &serializers_;
    listener_ = std::make_unique<LocalListener>(name, this);
  }
  ~TestServer() override { Stop(); }

  void AcceptSocket(osa::TcpSocket* socket) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& c = connections_.emplace_back();
    c.socket.reset(socket);
    if (socket_buffer_bytes_ != 0) {
      socket->SetBufferSize(socket_buffer_bytes_);
    }
    ++accepted_;
    c.thread = std::thread([this, socket] { Serve(socket); });
  }

  // Stops accepting, ends every connection and waits for its thread.
  void Stop() {
    if (stopped_.exchange(true)) {
      return;
    }
    listener_->Stop();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& c : connections_) {
      c.socket->CancelRecv();
    }
    for (auto& c : connections_) {
      if (c.thread.joinable()) {
        c.thread.join();
      }
    }
    connections_.clear();
  }

  int Accepted() const { return accepted_; }
  int Finished() const { return finished_; }
  int Dropped() const { return dropped_; }

 private:
  struct Connection {
    std::unique_ptr<osa::TcpSocket> socket;
    std::thread thread;
  };

  void Serve(osa::TcpSocket* socket) {
    {
      server::SocketConnectionStream stream(socket, send_timeout_ms_);
      try {
        server::ClientHandler handler(&env_, &stream.In(), &stream.Out());
        handler.Run();
      } catch (const std::exception&) {
        // The connection ends without a reply, as the real server does.
      }
      if (stream.Dropped()) {
        ++dropped_;
      }
    }
    ::shutdown(socket->getHandle(), SHUT_RDWR);
    ++finished_;
  }

  server::SettingsManager* manager_;
  server::SerializationManager serializers_;
  server::ServerEnv env_;
  unsigned send_timeout_ms_;
  unsigned socket_buffer_bytes_;
  std::unique_ptr<LocalListener> listener_;
  std::mutex mutex_;
  std::list<Connection> connections_;
  std::atomic<int> accepted_{0};
  std::atomic<int> finished_{0};
  std::atomic<int> dropped_{0};
  std::atomic<bool> stopped_{false};
};

// Runs a script on every accepted connection (numbered from 0), each on its
// own thread; the connection is shut down when the script returns.
class ScriptServer : public osa::ITcpSocketAccept {
 public:
  using Script = std::function<void(int index, osa::TcpSocket* socket)>;
  ScriptServer(const std::string& name, Script script) : script_(std::move(script)) {
    listener_ = std::make_unique<LocalListener>(name, this);
  }
  ~ScriptServer() override {
    listener_->Stop();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& c : connections_) {
      c.socket->CancelRecv();
    }
    for (auto& c : connections_) {
      c.thread.join();
    }
  }
  void AcceptSocket(osa::TcpSocket* socket) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& c = connections_.emplace_back();
    c.socket.reset(socket);
    const int index = count_++;
    c.thread = std::thread([this, index, socket] {
      try {
        script_(index, socket);
      } catch (const std::exception&) {
      }
      ::shutdown(socket->getHandle(), SHUT_RDWR);
    });
  }

 private:
  struct Connection {
    std::unique_ptr<osa::TcpSocket> socket;
    std::thread thread;
  };
  Script script_;
  std::unique_ptr<LocalListener> listener_;
  std::mutex mutex_;
  std::list<Connection> connections_;
  int count_ = 0;
};

// The client end of a raw protocol connection.
class RawClient {
 public:
  explicit RawClient(const std::string& name) : socket_(1) {
    socket_.Connect(name.c_str(), 0, 10);
    stream_ = std::make_unique<osa::TcpSocketStream>(&socket_, 30);
  }
  void Send(const std::string& text) {
    *stream_ << text;
    stream_->flush();
  }
  // One line without its line feed; empty and a failed stream at the end.
  std::string Line() {
    std::string line;
    std::getline(*stream_, line);
    return line;
  }
  // Lines up to and including one equal to `last`.
  std::string Until(const std::string& last) {
    std::string text;
    for (int i = 0; i < 100000 && *stream_; ++i) {
      std::string line = Line();
      text += line + "\n";
      if (line == last) {
        break;
      }
    }
    return text;
  }
  std::iostream& Stream() { return *stream_; }
  osa::TcpSocket& Socket() { return socket_; }

 private:
  osa::TcpSocket socket_;
  std::unique_ptr<osa::TcpSocketStream> stream_;
};

}  // namespace tavik::settings::testing
