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

#include "SocketUtil.h"
#include "tavik/core/Logger.h"
#include "tavik/inet/SocketException.h"
#include "tavik/inet/TcpSocket.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Thread.h"

namespace tavik::osa {

namespace {

constexpr std::size_t kFrameHeaderSize = 62;

void PutLe32(std::vector<unsigned char>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
}

void PutBe16(std::vector<unsigned char>& out, uint16_t v) {
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v));
}

// UDP over IPv6 checksum with both addresses zero.
uint16_t UdpChecksum(uint16_t source_port, uint16_t destination_port, const unsigned char* data,
                     std::size_t length) {
  const uint32_t udp_length = static_cast<uint32_t>(length + 8);
  uint64_t sum = 0;
  sum += (udp_length >> 16) + (udp_length & 0xFFFF);  // pseudo header length
  sum += 17;                                          // next header
  sum += source_port;
  sum += destination_port;
  sum += udp_length & 0xFFFF;
  for (std::size_t i = 0; i + 1 < length; i += 2) {
    sum += (static_cast<uint32_t>(data[i]) << 8) | data[i + 1];
  }
  if (length % 2 != 0) {
    sum += static_cast<uint32_t>(data[length - 1]) << 8;
  }
  while (sum >> 16) {
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  const uint16_t result = static_cast<uint16_t>(~sum & 0xFFFF);
  return result == 0 ? 0xFFFF : result;
}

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

  std::mutex capture_mutex;
  int capture_fd = -1;  // Guarded by capture_mutex.

  bool IsLocal() const { return server_socket.GetFamily() == AF_UNIX; }

  void DrainWakePipe() {
    char buf[64];
    while (read(wake_pipe[0], buf, sizeof(buf)) > 0) {
    }
  }

  void CloseCapture() {
    if (capture_fd >= 0) {
      close(capture_fd);
      capture_fd = -1;
    }
  }

  void StartCapture() {
    const std::string address = server_socket.GetLocalAddress();
    const std::size_t slash = address.rfind('/');
    const std::string path = slash == std::string::npos ? std::string("/tmp/tcpdump.pcap")
                                                        : "/tmp" + address.substr(slash) + ".pcap";
    // /tmp is shared with every user: never follow a planted link and never
    // write into a file that somebody else created.
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      return;
    }
    std::vector<unsigned char> header;
    PutLe32(header, 0xA1B2C3D4);
    header.push_back(2);
    header.push_back(0);
    header.push_back(4);
    header.push_back(0);
    PutLe32(header, 0);
    PutLe32(header, 0);
    PutLe32(header, 65535);
    PutLe32(header, 1);
    const ssize_t n = write(fd, header.data(), header.size());
    (void)n;
    capture_fd = fd;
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
    std::lock_guard<std::mutex> lock(capture_mutex);
    CloseCapture();
    if (start) {
      StartCapture();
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
  std::lock_guard<std::mutex> lock(impl_->capture_mutex);
  impl_->CloseCapture();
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
  if (length < 1) {
    return;
  }
  std::lock_guard<std::mutex> lock(impl_->capture_mutex);
  if (impl_->capture_fd < 0) {
    return;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  const auto size = static_cast<std::size_t>(length);
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  std::vector<unsigned char> record;
  record.reserve(16 + kFrameHeaderSize + size);
  PutLe32(record, static_cast<uint32_t>(now.tv_sec));
  PutLe32(record, static_cast<uint32_t>(now.tv_nsec / 1000));
  PutLe32(record, static_cast<uint32_t>(size + kFrameHeaderSize));
  PutLe32(record, static_cast<uint32_t>(size + kFrameHeaderSize));
  record.insert(record.end(), 12, 0);  // Ethernet addresses
  PutBe16(record, 0x86DD);
  record.push_back(0x60);
  record.insert(record.end(), 3, 0);
  PutBe16(record, static_cast<uint16_t>(size + 8));
  record.push_back(17);
  record.push_back(64);
  record.insert(record.end(), 32, 0);  // source and destination ::
  PutBe16(record, source_port);
  PutBe16(record, destination_port);
  PutBe16(record, static_cast<uint16_t>(size + 8));
  PutBe16(record, UdpChecksum(source_port, destination_port, bytes, size));
  record.insert(record.end(), bytes, bytes + size);
  // One write per record keeps records whole between connections.
  const ssize_t n = write(impl_->capture_fd, record.data(), record.size());
  (void)n;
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
