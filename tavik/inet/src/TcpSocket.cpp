#include "tavik/inet/TcpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "PacketCapture.h"
#include "SocketUtil.h"
#include "tavik/inet/SocketException.h"
#include "tavik/inet/TcpServer.h"

namespace tavik::osa {

using detail::MakeLocalSocketPath;
using detail::SystemErrorText;
using detail::ThrowSystemError;

namespace {

// Local services are the camera's own programs' control channels: owner and
// group only, whatever the process umask, the group being TAVIK_SOCKET_GROUP
// (a name or number) where set.
void RestrictLocalSocket(const std::string& path) {
  if (chmod(path.c_str(), 0660) != 0) {
    ThrowSystemError("chmod");
  }
  const char* group = std::getenv("TAVIK_SOCKET_GROUP");
  if (group == nullptr || *group == '\0') {
    return;
  }
  struct group entry;
  struct group* found = nullptr;
  char buffer[4096];
  gid_t gid = 0;
  if (getgrnam_r(group, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    gid = found->gr_gid;
  } else {
    char* end = nullptr;
    errno = 0;
    const unsigned long number = std::strtoul(group, &end, 10);
    if (errno != 0 || end == group || *end != '\0' || number > 0xFFFFFFFEul) {
      throw SocketException(std::string("Unknown socket group ") + group,
                            SocketException::kRequestError);
    }
    gid = static_cast<gid_t>(number);
  }
  if (chown(path.c_str(), static_cast<uid_t>(-1), gid) != 0) {
    ThrowSystemError("chown");
  }
}

// Frees a getaddrinfo result on every path.
struct AddrInfoOwner {
  struct addrinfo* list = nullptr;
  ~AddrInfoOwner() {
    if (list != nullptr) {
      freeaddrinfo(list);
    }
  }
};

// A link-local address needs a scope; the camera's only wired interface is
// the default.
std::string WithLinkLocalScope(const char* host) {
  std::string text(host);
  if (strncasecmp(host, "fe80", 4) == 0 && text.find('%') == std::string::npos) {
    text += "%eth0";
  }
  return text;
}

void SetNonBlocking(int fd, int on) {
  if (ioctl(fd, FIONBIO, &on) != 0) {
    throw SocketException("ioctl Error", SocketException::kSystemError);
  }
}

void SetCloseOnExec(int fd) {
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

// The addresses that a host text names: the results of a numeric lookup, or
// else the one local stream socket of that name.
class Endpoints {
 public:
  // `numeric` is looked up with `hints`; when that fails, `local_name` names
  // a local socket (MakeLocalSocketPath, which may throw).
  Endpoints(const std::string& numeric, const std::string& local_name, const std::string& service,
            const struct addrinfo& hints) {
    if (getaddrinfo(numeric.c_str(), service.c_str(), &hints, &lookup_.list) == 0) {
      return;
    }
    path_ = MakeLocalSocketPath(local_name);
    std::memset(&local_, 0, sizeof(local_));
    local_.sun_family = AF_UNIX;
    std::memcpy(local_.sun_path, path_.data(), path_.size());
    std::memset(&local_info_, 0, sizeof(local_info_));
    local_info_.ai_family = AF_UNIX;
    local_info_.ai_socktype = SOCK_STREAM;
    local_info_.ai_addr = reinterpret_cast<sockaddr*>(&local_);
    local_info_.ai_addrlen = sizeof(local_);
  }
  Endpoints(const Endpoints&) = delete;
  Endpoints& operator=(const Endpoints&) = delete;

  bool IsLocal() const { return lookup_.list == nullptr; }
  // The local socket's path; empty for an empty name or a numeric address.
  const std::string& LocalPath() const { return path_; }
  struct addrinfo* List() {
    return IsLocal() ? &local_info_ : lookup_.list;
  }

 private:
  AddrInfoOwner lookup_;
  std::string path_;
  sockaddr_un local_;
  struct addrinfo local_info_;
};

}  // namespace

class TcpSocket::TcpSocketImpl {
 public:
  int fd = -1;
  bool connected = false;
  int16_t family = 0;
  uint16_t local_port = 0;
  std::string address;
  // Made readable for good by CancelRecv: an eventfd, one descriptor and one
  // system call per connection where a pipe took two and three.
  int wake_fd = -1;
  // The capture of the server that accepted this connection, or null.
  std::shared_ptr<detail::PacketCapture> capture;

  TcpSocketImpl() : wake_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wake_fd < 0) {
      throw SocketException("Failed to create the wake descriptor", SocketException::kSystemError);
    }
  }
  ~TcpSocketImpl() { close(wake_fd); }

  void Close() {
    if (fd < 0) {
      return;
    }
    struct linger lg = {0, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
    shutdown(fd, SHUT_RDWR);
    close(fd);
    fd = -1;
    if (!address.empty() && address[0] == '/') {
      unlink(address.c_str());
    }
  }

  int Receive(void* buffer, unsigned size, unsigned timeout, int flags) {
    struct pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int count = poll(fds, 2, detail::PollTimeout(timeout));
    if (count < 0) {
      ThrowSystemError("select failed");
    }
    if (count == 0) {
      throw SocketException("Timeout", SocketException::kTimeout);
    }
    // The wake descriptor is never read, so a cancel stays in force.
    if (fds[1].revents != 0) {
      throw SocketException("Socket was closed", SocketException::kSystemError);
    }
    const ssize_t n = recv(fd, buffer, size, flags | MSG_NOSIGNAL);
    if (n < 0) {
      ThrowSystemError("recv failed");
    }
    if (capture && (flags & MSG_PEEK) == 0 && n > 0) {
      capture->Dump(local_port, 0, buffer, static_cast<int>(n));
    }
    return static_cast<int>(n);
  }

  sockaddr_storage PeerAddress() const {
    sockaddr_storage addr;
    std::memset(&addr, 0, sizeof(addr));
    socklen_t len = 128;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw SocketException("getpeername failed", SocketException::kSystemError);
    }
    return addr;
  }
};

TcpSocket::TcpSocket() : impl_(std::make_unique<TcpSocketImpl>()) {}

TcpSocket::TcpSocket(uint16_t family) : impl_(std::make_unique<TcpSocketImpl>()) {
  if (family != AF_INET && family != AF_INET6 && family != AF_UNIX) {
    throw SocketException("Invalid family passed to constructor", SocketException::kSystemError);
  }
  impl_->fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (impl_->fd < 0) {
    throw SocketException("Invalid Socket", SocketException::kSystemError);
  }
  impl_->family = static_cast<int16_t>(family);
}

TcpSocket::TcpSocket(const char* host, uint16_t port) : impl_(std::make_unique<TcpSocketImpl>()) {
  TcpSocketImpl& s = *impl_;
  const std::string host_text = host != nullptr ? host : "";
  std::string text = host_text;
  if (text == "::" && !detail::HaveIpv6()) {
    text = "0.0.0.0";
  }
  text = WithLinkLocalScope(text.c_str());
  s.address = text;

  struct addrinfo hints;
  std::memset(&hints, 0, sizeof(hints));
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  const std::string service = std::to_string(port);
  // A local name is taken as given, as Connect maps it: a name that happens
  // to begin with "fe80" must not get a scope that its clients never add.
  Endpoints endpoints(text, host_text, service, hints);
  struct addrinfo* chosen = endpoints.List();
  // An empty local name leaves the socket unbound.
  const bool unbound = endpoints.IsLocal() && endpoints.LocalPath().empty();
  if (endpoints.IsLocal()) {
    s.address = endpoints.LocalPath();
    // Only a socket may be replaced: a regular file or a link of that name
    // is somebody else's.
    struct stat st;
    if (!unbound && lstat(s.address.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      unlink(s.address.c_str());
    }
  }

  s.fd = socket(chosen->ai_family, chosen->ai_socktype, chosen->ai_protocol);
  if (s.fd < 0) {
    throw SocketException("Invalid Socket", SocketException::kSystemError);
  }
  s.family = static_cast<int16_t>(chosen->ai_family);
  try {
    SetCloseOnExec(s.fd);
    int on = 1;
    if (setsockopt(s.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
      throw SocketException("Unable to Set SO_REUSEADDR", SocketException::kSystemError);
    }
    if (!unbound) {
      if (bind(s.fd, chosen->ai_addr, chosen->ai_addrlen) != 0) {
        const int err = errno;
        throw SocketException("Unable to bind socket to " + s.address + ":" + service + " -- " +
                                  std::strerror(err) + " (" + std::to_string(err) + ")",
                              SocketException::kAddressError);
      }
      if (s.family == AF_UNIX) {
        // Before listen, so no connection arrives while the mode is the umask's.
        RestrictLocalSocket(s.address);
      }
    }
    SetNonBlocking(s.fd, 1);
    if (s.family != AF_UNIX) {
      s.local_port = port;
      if (port == 0) {
        sockaddr_storage addr;
        socklen_t len = sizeof(addr);
        if (getsockname(s.fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
          s.local_port =
              ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
        }
      }
    }
  } catch (...) {
    close(s.fd);
    s.fd = -1;
    throw;
  }
}

TcpSocket::TcpSocket(SOCKET descriptor, uint16_t port,
                     std::shared_ptr<detail::PacketCapture> capture)
    : impl_(std::make_unique<TcpSocketImpl>()) {
  TcpSocketImpl& s = *impl_;
  if (descriptor == static_cast<SOCKET>(-1)) {
    throw SocketException("Invalid socket passed to constructor", SocketException::kSystemError);
  }
  const int fd = static_cast<int>(descriptor);
  sockaddr_storage addr;
  socklen_t len = 128;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw SocketException("getpeername failed", SocketException::kSystemError);
  }
  s.family = static_cast<int16_t>(addr.ss_family);
  if (s.family == AF_UNIX) {
    s.local_port = port;
  }
  SetCloseOnExec(fd);
  SetNonBlocking(fd, 1);
  s.fd = fd;
  s.connected = true;
  s.capture = std::move(capture);
}

TcpSocket::~TcpSocket() {
  try {
    impl_->Close();
  } catch (...) {
    std::printf("Error TcpSocket::~TcpSocket");
  }
}

void TcpSocket::Connect(const char* host, uint16_t port, unsigned timeout) {
  TcpSocketImpl& s = *impl_;
  const std::string host_text = host != nullptr ? host : "";
  const std::string target = WithLinkLocalScope(host_text.c_str());
  const std::string service = std::to_string(port);

  struct addrinfo hints;
  std::memset(&hints, 0, sizeof(hints));
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_V4MAPPED;
  hints.ai_family = s.family;
  hints.ai_socktype = SOCK_STREAM;
  Endpoints endpoints(target, host_text, service, hints);
  struct addrinfo* list = endpoints.List();

  if (s.fd < 0) {
    for (struct addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
      s.fd = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
      if (s.fd >= 0) {
        s.family = static_cast<int16_t>(ai->ai_family);
        break;
      }
    }
    if (s.fd < 0) {
      throw SocketException("Invalid Socket", SocketException::kSystemError);
    }
    SetNonBlocking(s.fd, 1);
  }

  auto timeout_text = [&] {
    std::string text = "Timeout: Failed to establish connection to " + host_text;
    if (host_text.empty() || host_text[0] != '/') {
      text += ":" + service;
    }
    return text + " after " + std::to_string(timeout) + " seconds";
  };

  for (struct addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    const bool last = ai->ai_next == nullptr;
    if (connect(s.fd, ai->ai_addr, ai->ai_addrlen) == 0) {
      s.connected = true;
      return;
    }
    if (errno != EINPROGRESS) {
      if (last) {
        ThrowSystemError("connect failed");
      }
      continue;
    }
    struct pollfd pfd = {s.fd, POLLOUT, 0};
    const int count = poll(&pfd, 1, detail::PollTimeout(timeout));
    if (count < 0) {
      if (last) {
        ThrowSystemError("select failed");
      }
      continue;
    }
    if (count == 0) {
      if (last) {
        throw SocketException(timeout_text(), SocketException::kTimeout);
      }
      continue;
    }
    int so_error = 0;
    socklen_t len = sizeof(so_error);
    if (getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) {
      if (last) {
        ThrowSystemError("getsockopt failed");
      }
      continue;
    }
    if (so_error == 0) {
      s.connected = true;
      return;
    }
    if (last) {
      throw SocketException(timeout_text(), SocketException::kTimeout);
    }
  }
}

int TcpSocket::Send(const void* data, unsigned length) {
  TcpSocketImpl& s = *impl_;
  if (!s.connected) {
    throw SocketException("Socket Not Connected", SocketException::kRequestError);
  }
  for (;;) {
    const ssize_t n = send(s.fd, data, length, MSG_NOSIGNAL);
    if (n >= 0) {
      if (s.capture && n > 0) {
        s.capture->Dump(0, s.local_port, data, static_cast<int>(n));
      }
      return static_cast<int>(n);
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      ThrowSystemError("send failed");
    }
    // A signal while the socket is full is no reason to give up a message
    // half sent: the wait goes on.
    struct pollfd pfd = {s.fd, POLLOUT, 0};
    if (poll(&pfd, 1, -1) < 0 && errno != EAGAIN && errno != EINTR) {
      ThrowSystemError("select failed");
    }
  }
}

int TcpSocket::SendAll(const void* data, unsigned length) {
  const char* p = static_cast<const char*>(data);
  unsigned sent = 0;
  do {
    sent += static_cast<unsigned>(Send(p + sent, length - sent));
  } while (sent < length);
  return static_cast<int>(length);
}

int TcpSocket::Recv(void* buffer, unsigned size, unsigned timeout) {
  return impl_->Receive(buffer, size, timeout, 0);
}

int TcpSocket::Peek(void* buffer, unsigned size) {
  return impl_->Receive(buffer, size, 2, MSG_PEEK);
}

void TcpSocket::CancelRecv() {
  const uint64_t one = 1;
  const ssize_t n = write(impl_->wake_fd, &one, sizeof one);
  (void)n;  // a full counter already wakes every receive
}

int16_t TcpSocket::GetFamily() const {
  return impl_->family;
}

uint16_t TcpSocket::GetLocalPort() const {
  return impl_->family == AF_UNIX ? 0 : impl_->local_port;
}

std::string TcpSocket::GetLocalAddress() const {
  return impl_->address;
}

uint16_t TcpSocket::GetRemotePort() const {
  sockaddr_storage addr = impl_->PeerAddress();
  switch (addr.ss_family) {
    case AF_INET:
      return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    case AF_INET6:
      return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    case AF_UNIX:
      return 0;
    default:
      throw SocketException("unknown socket family", SocketException::kSystemError);
  }
}

std::string TcpSocket::GetRemoteAddress() const {
  sockaddr_storage addr = impl_->PeerAddress();
  char text[108] = {};
  switch (addr.ss_family) {
    case AF_INET:
      if (inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, text,
                    sizeof(text)) == nullptr) {
        throw SocketException("inet_ntop failed", SocketException::kSystemError);
      }
      return text;
    case AF_INET6:
      if (inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr, text,
                    sizeof(text)) == nullptr) {
        throw SocketException("inet_ntop failed", SocketException::kSystemError);
      }
      return text;
    case AF_UNIX: {
      const char* path = reinterpret_cast<sockaddr_un*>(&addr)->sun_path;
      return std::string(path, strnlen(path, 108));
    }
    default:
      throw SocketException("unknown socket family", SocketException::kSystemError);
  }
}

void TcpSocket::SetBufferSize(unsigned bytes) const {
  const int size = static_cast<int>(bytes);
  setsockopt(impl_->fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
  setsockopt(impl_->fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
}

int TcpSocket::getHandle() const {
  return impl_->fd;
}

}  // namespace tavik::osa
