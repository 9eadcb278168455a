#include "tavik/inet/TcpServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "PacketCapture.h"
#include "SocketUtil.h"
#include "tavik/core/Logger.h"
#include "tavik/inet/SocketException.h"
#include "tavik/inet/TcpSocket.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Thread.h"

namespace tavik::osa {

namespace {

// How long an accepted local connection may take to send a capture command
// before it goes to the callback as an ordinary connection.
constexpr std::chrono::seconds kCommandWait{2};

}  // namespace

class TcpServer::Impl {
 public:
  Impl(const char* host, uint16_t port) : server_socket(host, port) {
    detail::MakeWakePipe(wake_pipe);
    // Drained on restart without waiting.
    fcntl(wake_pipe[0], F_SETFL, fcntl(wake_pipe[0], F_GETFL) | O_NONBLOCK);
  }
  ~Impl() { detail::CloseWakePipe(wake_pipe); }

  std::atomic<bool> run_flag{false};
  TcpSocket server_socket;
  ITcpSocketAccept* callback = nullptr;
  uint16_t backlog = 1;
  uint16_t connection_number = 65535;
  int wake_pipe[2] = {-1, -1};
  std::unique_ptr<Thread> thread;

  // Shared with the accepted connections, which may outlive the server.
  std::shared_ptr<detail::PacketCapture> capture = std::make_shared<detail::PacketCapture>();

  bool IsLocal() const { return server_socket.GetFamily() == AF_UNIX; }

  void DrainWakePipe() {
    char buf[64];
    while (read(wake_pipe[0], buf, sizeof(buf)) > 0) {
    }
  }

  // The capture file of a local socket /x/y/name is /tmp/name.pcap.
  std::string CapturePath() const {
    const std::string address = server_socket.GetLocalAddress();
    const std::size_t slash = address.rfind('/');
    return slash == std::string::npos ? std::string("/tmp/tcpdump.pcap")
                                      : "/tmp" + address.substr(slash) + ".pcap";
  }

  // What the first bytes of an accepted local connection say, looked at
  // without waiting.
  enum class FirstBytes { kNotYet, kCommand, kOther };

  // Carries out a capture command that begins the connection. A connection
  // that has sent nothing yet is kNotYet; one that has closed, failed or sent
  // anything else is kOther, and its bytes stay queued for the callback.
  FirstBytes CheckCommand(TcpSocket& connection, core::Logger* logger) {
    char peeked[16] = {};
    const ssize_t n =
        recv(connection.getHandle(), peeked, 15, MSG_PEEK | MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      return FirstBytes::kNotYet;
    }
    if (n < 1) {
      return FirstBytes::kOther;
    }
    peeked[n] = '\0';
    const bool start = std::strncmp(peeked, "dump start\n", 11) == 0;
    const bool stop = std::strncmp(peeked, "dump stop\n", 10) == 0;
    if (!start && !stop) {
      return FirstBytes::kOther;
    }
    // Take the command off the connection, so that closing it is a clean end
    // of stream for the client rather than a reset.
    // The bytes were peeked, so they are there; they are not traffic to capture.
    char command[16];
    const ssize_t taken = recv(connection.getHandle(), command, start ? 11 : 10, MSG_DONTWAIT);
    (void)taken;
    struct ucred cred;
    socklen_t len = sizeof(cred);
    if (getsockopt(connection.getHandle(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        cred.uid != 0) {
      logger->Warning("ignoring capture command from a peer that is not root");
      return FirstBytes::kCommand;
    }
    if (start) {
      capture->Start(CapturePath());
    } else {
      capture->Close();
    }
    return FirstBytes::kCommand;
  }

  void HandOver(std::unique_ptr<TcpSocket> connection, core::Logger* logger) {
    try {
      callback->AcceptSocket(connection.release());
    } catch (const std::exception& e) {
      logger->Error("AcceptSocket failed: %s", e.what());
    } catch (...) {
      logger->Error("AcceptSocket failed for unknown reason");
    }
  }
};

TcpServer::TcpServer(const char* host, uint16_t port) : impl_(std::make_unique<Impl>(host, port)) {}

TcpServer::~TcpServer() {
  try {
    Stop();
  } catch (...) {
  }
  impl_->capture->Close();
}

void TcpServer::Start(ITcpSocketAccept* callback, uint16_t backlog) {
  Start(callback, backlog, 32768, 0);
}

void TcpServer::Start(ITcpSocketAccept* callback, uint16_t backlog, unsigned stack_size,
                      signed char priority) {
  if (impl_->thread) {
    throw Exception(std::string("TcpServer::Start(): server is already running"));
  }
  impl_->callback = callback;
  impl_->backlog = backlog;
  // Listening before the thread starts lets clients connect as soon as Start
  // returns.
  if (listen(impl_->server_socket.getHandle(), backlog) != 0) {
    detail::ThrowSystemError("listen failed");
  }
  impl_->DrainWakePipe();
  impl_->run_flag = true;
  try {
    impl_->thread = std::make_unique<Thread>("TcpSocketThread", this, stack_size, priority);
    impl_->thread->Run();
  } catch (...) {
    impl_->run_flag = false;
    impl_->thread.reset();
    throw;
  }
}

void TcpServer::Run() {
  Impl& s = *impl_;
  core::Logger* logger = core::Logger::GetLogger("TcpServer");
  if (s.server_socket.getHandle() < 0 || s.callback == nullptr) {
    logger->Error("TcpServer::Run started without a socket or a callback");
    return;
  }
  logger->Information("Starting TcpServer::Run");
  const int listen_fd = s.server_socket.getHandle();
  // The listening socket stays non-blocking: the loop waits in poll, and an
  // accept that finds the connection already gone must not block.
  if (listen(listen_fd, s.backlog) != 0) {
    logger->Error("aborting TcpServer::Run due to exception '%s' errno = %d", "listen failed",
                  errno);
    return;
  }
  // Accepted local connections whose first bytes have not arrived yet, in
  // accept order. Each waits here, never in the loop, until it sends, closes
  // or its time for a capture command is up, so that a silent client holds
  // up nobody else. Closed unanswered when the loop ends.
  struct Pending {
    std::unique_ptr<TcpSocket> connection;
    std::chrono::steady_clock::time_point deadline;
  };
  std::vector<Pending> pending;
  std::vector<struct pollfd> fds;
  for (;;) {
    fds.assign({{listen_fd, POLLIN, 0}, {s.wake_pipe[0], POLLIN, 0}});
    int timeout_ms = -1;
    for (const Pending& p : pending) {
      fds.push_back({p.connection->getHandle(), POLLIN, 0});
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          p.deadline - std::chrono::steady_clock::now());
      const int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
      timeout_ms = timeout_ms < 0 ? ms : std::min(timeout_ms, ms);
    }
    if (poll(fds.data(), fds.size(), timeout_ms) < 0 && errno != EINTR) {
      logger->Error("aborting TcpServer::Run due to exception '%s' errno = %d", "poll failed",
                    errno);
      break;
    }
    if (!s.run_flag) {
      break;
    }
    if (!pending.empty()) {
      const auto now = std::chrono::steady_clock::now();
      std::vector<Pending> waiting;
      // A callback that stops the server gets no further connections.
      for (std::size_t i = 0; i < pending.size() && s.run_flag; ++i) {
        Pending& p = pending[i];
        if (fds[2 + i].revents == 0 && now < p.deadline) {
          waiting.push_back(std::move(p));
          continue;
        }
        const Impl::FirstBytes first = s.CheckCommand(*p.connection, logger);
        if (first == Impl::FirstBytes::kNotYet && now < p.deadline) {
          waiting.push_back(std::move(p));
        } else if (first != Impl::FirstBytes::kCommand) {
          s.HandOver(std::move(p.connection), logger);
        }
        // A command connection is closed here without an answer.
      }
      pending = std::move(waiting);
    }
    if (fds[0].revents == 0) {
      continue;
    }
    const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (!s.run_flag) {
      if (fd >= 0) {
        close(fd);
      }
      break;
    }
    if (fd < 0) {
      const int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK) {
        continue;  // the connection went away between poll and accept
      }
      if (IsFatalError(err)) {
        logger->Error("accept failed with fatal error %d, terminating ::Run loop", err);
        break;
      }
      logger->Warning("accept failed with recoverable error %d, retrying accept", err);
      continue;
    }
    ++s.connection_number;
    if (s.connection_number <= 1023) {
      s.connection_number = 1024;
    }
    std::unique_ptr<TcpSocket> connection;
    try {
      connection = std::make_unique<TcpSocket>(static_cast<SOCKET>(fd), s.connection_number,
                                                 GetCapture());
    } catch (const std::exception& e) {
      // A client that reset its connection must not end the server.
      logger->Warning("dropping accepted connection: %s", e.what());
      close(fd);
      continue;
    }
    if (s.IsLocal()) {
      // A capture command may follow the connect: the next round of the loop
      // looks at what arrived.
      pending.push_back({std::move(connection), std::chrono::steady_clock::now() + kCommandWait});
      continue;
    }
    s.HandOver(std::move(connection), logger);
  }
}

void TcpServer::Stop() {
  Impl& s = *impl_;
  if (s.run_flag.exchange(false)) {
    const ssize_t n = write(s.wake_pipe[1], "x", 1);
    (void)n;
  }
  if (!s.thread || Thread::CurrentThread::ThreadPtr() == s.thread.get()) {
    return;  // never started, or stopped from its own callback: joined later
  }
  s.thread->Join();
  s.thread.reset();
}

void TcpServer::SetBufferSize(unsigned bytes) const {
  impl_->server_socket.SetBufferSize(bytes);
}

uint16_t TcpServer::GetLocalPort() const {
  return impl_->server_socket.GetLocalPort();
}

void TcpServer::DumpPacket(uint16_t source_port, uint16_t destination_port, const void* data,
                           int length) {
  impl_->capture->Dump(source_port, destination_port, data, length);
}

std::shared_ptr<detail::PacketCapture> TcpServer::GetCapture() const {
  return impl_->capture;
}

bool TcpServer::IsFatalError(int err) {
  switch (err) {
    case EINTR:
    case EAGAIN:
    case ENONET:
    case EPROTO:
    case ENOPROTOOPT:
    case EOPNOTSUPP:
    case ENETDOWN:
    case ENETUNREACH:
    case ECONNABORTED:
    case ECONNRESET:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case 512:  // ERESTARTSYS
      return false;
    default:
      return true;
  }
}

}  // namespace tavik::osa
