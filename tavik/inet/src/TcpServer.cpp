#include "tavik/inet/TcpServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

  // Returns true when the connection carried a capture command and has been
  // dealt with.
  bool HandleCommand(TcpSocket& connection, core::Logger* logger) {
    char peeked[16] = {};
    int n = 0;
    try {
      n = connection.Peek(peeked, 15);
    } catch (const std::exception&) {
      return false;
    }
    if (n < 1) {
      return false;
    }
    peeked[n] = '\0';
    const bool start = std::strncmp(peeked, "dump start\n", 11) == 0;
    const bool stop = std::strncmp(peeked, "dump stop\n", 10) == 0;
    if (!start && !stop) {
      return false;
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
      return true;
    }
    if (start) {
      capture->Start(CapturePath());
    } else {
      capture->Close();
    }
    return true;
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
  for (;;) {
    struct pollfd fds[2] = {{listen_fd, POLLIN, 0}, {s.wake_pipe[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) {
      logger->Error("aborting TcpServer::Run due to exception '%s' errno = %d", "poll failed",
                    errno);
      break;
    }
    if (!s.run_flag) {
      break;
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
      connection = std::make_unique<TcpSocket>(static_cast<SOCKET>(fd), s.connection_number, this);
    } catch (const std::exception& e) {
      // A client that reset its connection must not end the server.
      logger->Warning("dropping accepted connection: %s", e.what());
      close(fd);
      continue;
    }
    if (s.IsLocal() && s.HandleCommand(*connection, logger)) {
      continue;
    }
    try {
      s.callback->AcceptSocket(connection.release());
    } catch (const std::exception& e) {
      logger->Error("AcceptSocket failed: %s", e.what());
    } catch (...) {
      logger->Error("AcceptSocket failed for unknown reason");
    }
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
