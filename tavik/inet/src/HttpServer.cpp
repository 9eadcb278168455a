#include "tavik/inet/HttpServer.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <streambuf>

#include "tavik/core/Logger.h"
#include "tavik/inet/HttpDispatcher.h"
#include "tavik/inet/ITcpSocketAccept.h"
#include "tavik/inet/SocketException.h"
#include "tavik/inet/TcpServer.h"
#include "tavik/inet/TcpSocket.h"
#include "tavik/osa/Exception.h"

namespace tavik::inet {

namespace {

using Clock = std::chrono::steady_clock;

// Seconds to wait for each piece of a request.
constexpr int kReceiveWaitMs = 5000;
constexpr unsigned kListenBacklog = 10;

// Stream buffer over an accepted connection whose every wait, reading or
// writing, ends at the connection's deadline: the socket stream's own
// per-receive time-out would let a client that sends a byte every few seconds
// (or never reads its answer) hold the single serving thread for ever. A
// failure throws osa::IOException, which the stream turns into its bad state.
class DeadlineSocketBuf : public std::streambuf {
 public:
  DeadlineSocketBuf(osa::TcpSocket* socket, Clock::time_point deadline)
      : socket_(socket), deadline_(deadline) {
    setg(in_, in_, in_);
    setp(out_, out_ + sizeof(out_));
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) {
      return traits_type::to_int_type(*gptr());
    }
    Wait(POLLIN, kReceiveWaitMs);
    int n = 0;
    try {
      n = socket_->Recv(in_, sizeof(in_), 0);
    } catch (const osa::SocketException& e) {
      throw osa::IOException(e.what());
    }
    if (n <= 0) {
      return traits_type::eof();
    }
    setg(in_, in_, in_ + n);
    return traits_type::to_int_type(*gptr());
  }

  int_type overflow(int_type c) override {
    Send();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  int sync() override {
    Send();
    return 0;
  }

 private:
  // Waits for `events` at most `limit_ms` and never past the deadline.
  void Wait(short events, int limit_ms) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    if (left <= 0) {
      throw osa::IOException("request deadline passed");
    }
    const int wait_ms = static_cast<int>(std::min<std::int64_t>(left, limit_ms));
    struct pollfd fd = {socket_->getHandle(), events, 0};
    int ready = 0;
    do {
      ready = poll(&fd, 1, wait_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
      throw osa::IOException(wait_ms < limit_ms ? "request deadline passed" : "Timeout");
    }
    if (ready < 0) {
      throw osa::IOException("poll failed");
    }
  }

  void Send() {
    const char* p = pbase();
    while (p < pptr()) {
      Wait(POLLOUT, INT32_MAX);
      try {
        p += socket_->Send(p, static_cast<unsigned>(pptr() - p));
      } catch (const osa::SocketException& e) {
        throw osa::IOException(e.what());
      }
    }
    setp(out_, out_ + sizeof(out_));
  }

  osa::TcpSocket* socket_;
  Clock::time_point deadline_;
  char in_[4096];
  char out_[4096];
};

class DeadlineSocketStream : public std::iostream {
 public:
  DeadlineSocketStream(osa::TcpSocket* socket, Clock::time_point deadline)
      : std::iostream(nullptr), buf_(socket, deadline) {
    rdbuf(&buf_);
  }

 private:
  DeadlineSocketBuf buf_;
};

}  // namespace

class HttpServer::HttpServerImpl : public osa::ITcpSocketAccept {
 public:
  HttpServerImpl(const std::string& name, int port)
      : logger_(core::Logger::GetLogger("HttpServer")),
        server_(name.c_str(), static_cast<uint16_t>(port)) {}

  ~HttpServerImpl() override {
    try {
      StopServer();
    } catch (...) {
    }
  }

  // On the accept thread; owns the socket.
  void AcceptSocket(osa::TcpSocket* socket) override {
    std::unique_ptr<osa::TcpSocket> owned(socket);
    logger_->Trace("Accepted socket connection");
    try {
      DeadlineSocketStream stream(socket, Clock::now() + std::chrono::seconds(deadline_seconds_));
      dispatcher_.HandleRequest(stream, stream);
      stream.flush();
    } catch (const std::exception& e) {
      logger_->Error("Error in AcceptSocket:  %s", e.what());
    } catch (...) {
      logger_->Error("Error in AcceptSocket:  %s", "unknown");
    }
  }

  void StartServer() { server_.Start(this, kListenBacklog); }
  void StopServer() { server_.Stop(); }
  HttpDispatcher* GetDispatcher() { return &dispatcher_; }
  void SetRequestDeadline(unsigned seconds) { deadline_seconds_ = seconds; }
  int GetPort() const { return server_.GetLocalPort(); }

 private:
  core::Logger* logger_;
  osa::TcpServer server_;
  HttpDispatcher dispatcher_;
  unsigned deadline_seconds_ = kDefaultRequestDeadline;
};

HttpServer::HttpServer(const std::string& name, int port)
    : impl_(std::make_unique<HttpServerImpl>(name, port)) {}

HttpServer::~HttpServer() = default;

void HttpServer::AddHandler(const std::string& pattern, IHttpHandler* handler) {
  impl_->GetDispatcher()->AddHandler(pattern, handler);
}

void HttpServer::RemoveHandler(IHttpHandler* handler) {
  impl_->GetDispatcher()->RemoveHandler(handler);
}

void HttpServer::SetRequestDeadline(unsigned seconds) {
  impl_->SetRequestDeadline(seconds);
}

void HttpServer::StartServerThread() {
  impl_->StartServer();
}

void HttpServer::StopServerThread() {
  impl_->StopServer();
}

int HttpServer::GetPort() const {
  return impl_->GetPort();
}

}  // namespace tavik::inet
