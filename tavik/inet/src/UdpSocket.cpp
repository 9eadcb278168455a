#include "tavik/inet/UdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "SocketUtil.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/inet/SocketException.h"

namespace tavik::osa {

namespace {

SocketException AddressError(const std::string& text) {
  return SocketException(text, SocketException::kAddressError);
}

SocketException SystemError(const std::string& text) {
  return SocketException(text, SocketException::kSystemError);
}

// The socket address of a numeric address text of `family` and a port;
// returns its length.
socklen_t MakeAddress(int family, const std::string& address, uint16_t port,
                      sockaddr_storage& addr) {
  std::memset(&addr, 0, sizeof(addr));
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&addr);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &in->sin_addr);
    return sizeof(sockaddr_in);
  }
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
  in6->sin6_family = AF_INET6;
  in6->sin6_port = htons(port);
  inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr);
  return sizeof(sockaddr_in6);
}

// Opens and binds one datagram socket; returns its descriptor.
int OpenAndBind(int family, const std::string& address, uint16_t port, bool reuse) {
  const int fd = socket(family, SOCK_DGRAM, 0);
  if (fd < 0) {
    throw SystemError("Invalid Socket");
  }
  const int on = 1;
  auto fail = [fd](const char* text) {
    close(fd);
    throw AddressError(text);
  };
  if (reuse && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
    fail("setting SO_REUSEADDR");
  }
  if (family == AF_INET) {
    if (setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof(on)) != 0) {
      fail("setting IP_PKTINFO");
    }
  } else {
    if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on)) != 0) {
      fail("setting V6ONLY");
    }
    if (setsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof(on)) != 0) {
      fail("setting IPV6_PKTINFO");
    }
  }
  sockaddr_storage addr;
  const socklen_t len = MakeAddress(family, address, port, addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    fail("Unable to bind socket");
  }
  return fd;
}

uint16_t BoundPort(int fd) {
  sockaddr_storage addr;
  socklen_t len = sizeof(addr);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return 0;
  }
  return ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

}  // namespace

class UdpSocket::Impl {
 public:
  int sockets[2] = {-1, -1};
  uint16_t local_port = 0;
  std::string address;
  int16_t family = 0;
  int pipe_fds[2] = {-1, -1};

  ~Impl() {
    for (int& fd : sockets) {
      if (fd >= 0) {
        close(fd);
      }
    }
    detail::CloseWakePipe(pipe_fds);
  }

  void Close() {
    for (int& fd : sockets) {
      if (fd >= 0) {
        shutdown(fd, SHUT_RDWR);
        close(fd);
        fd = -1;
      }
    }
  }
};

UdpSocket::UdpSocket(const char* address, uint16_t port, signed char reuse)
    : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.address = address != nullptr ? address : "";
  s.local_port = port;
  int family = NetworkUtils::IpAddressFamily(s.address);
  if (family == 0) {
    throw AddressError("Invalid Address");
  }
  if (s.address == "::" && !detail::HaveIpv6()) {
    s.address = "0.0.0.0";
    family = AF_INET;
  }
  s.family = static_cast<int16_t>(family);
  const bool use_reuse = reuse != 0 || family == AF_INET6;
  s.sockets[0] = OpenAndBind(family, s.address, port, use_reuse);
  if (port == 0) {
    // The companion must share the port the system chose.
    s.local_port = BoundPort(s.sockets[0]);
  }
  if (family == AF_INET6) {
    try {
      s.sockets[1] = OpenAndBind(AF_INET, "0.0.0.0", s.local_port, use_reuse);
    } catch (...) {
      s.Close();
      throw;
    }
  }
  try {
    detail::MakeWakePipe(s.pipe_fds);
  } catch (...) {
    s.Close();
    throw;
  }
}

UdpSocket::~UdpSocket() {
  try {
    Close();
  } catch (...) {
    std::printf("Error: UdpSocket::~UdpSocket -- Exception Caught");
  }
}

void UdpSocket::Close() {
  impl_->Close();
}

int UdpSocket::SendTo(const unsigned char* data, unsigned length, const char* address,
                      uint16_t port) const {
  const Impl& s = *impl_;
  const std::string destination = address != nullptr ? address : "";
  const int family = NetworkUtils::IpAddressFamily(destination);
  int fd = -1;
  if (family == AF_INET) {
    fd = s.family == AF_INET6 ? s.sockets[1] : s.sockets[0];
  } else if (family == AF_INET6 && s.family == AF_INET6) {
    fd = s.sockets[0];
  } else {
    throw SystemError("Invalid Address");
  }
  if (fd < 0) {
    throw SystemError("Invalid Socket");
  }
  sockaddr_storage addr;
  const socklen_t len = MakeAddress(family, destination, port, addr);
  const ssize_t n = sendto(fd, data, length, 0, reinterpret_cast<sockaddr*>(&addr), len);
  if (n < 0) {
    throw SystemError("Socket Error");
  }
  return static_cast<int>(n);
}

int UdpSocket::RecvFrom(unsigned char* buffer, unsigned size, Info& info, unsigned timeout) const {
  const Impl& s = *impl_;
  info = Info();
  if (s.sockets[0] < 0) {
    throw SystemError("Invalid Socket");
  }
  struct pollfd fds[3] = {
      {s.sockets[0], POLLIN, 0}, {s.pipe_fds[0], POLLIN, 0}, {s.sockets[1], POLLIN, 0}};
  const int count = poll(fds, s.sockets[1] >= 0 ? 3 : 2, detail::PollTimeout(timeout));
  if (count < 0) {
    throw SystemError("Socket Error");
  }
  if (count == 0) {
    throw SocketException("Timeout", SocketException::kTimeout);
  }
  if (fds[1].revents != 0) {
    throw SystemError("Socket was closed");
  }
  const int fd = fds[0].revents != 0 ? s.sockets[0] : s.sockets[1];

  sockaddr_storage sender;
  std::memset(&sender, 0, sizeof(sender));
  alignas(cmsghdr) unsigned char control[512];
  struct iovec iov = {buffer, size};
  struct msghdr msg;
  std::memset(&msg, 0, sizeof(msg));
  msg.msg_name = &sender;
  msg.msg_namelen = sizeof(sender);
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  const ssize_t n = recvmsg(fd, &msg, 0);
  if (n < 0) {
    throw SystemError("Socket Error");
  }

  info.destination.port = s.local_port;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      in_pktinfo pi;
      std::memcpy(&pi, CMSG_DATA(c), sizeof(pi));
      inet_ntop(AF_INET, &pi.ipi_addr, info.destination.ipv4, sizeof(info.destination.ipv4));
      break;
    }
    if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
      in6_pktinfo pi;
      std::memcpy(&pi, CMSG_DATA(c), sizeof(pi));
      inet_ntop(AF_INET6, &pi.ipi6_addr, info.destination.ipv6, sizeof(info.destination.ipv6));
      break;
    }
  }

  if (sender.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&sender);
    inet_ntop(AF_INET, &in->sin_addr, info.source.ipv4, sizeof(info.source.ipv4));
    info.source.port = ntohs(in->sin_port);
  } else if (sender.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&sender);
    inet_ntop(AF_INET6, &in6->sin6_addr, info.source.ipv6, sizeof(info.source.ipv6));
    info.source.port = ntohs(in6->sin6_port);
  } else {
    throw SystemError("unknown family");
  }
  return static_cast<int>(n);
}

void UdpSocket::CancelRecv() {
  const ssize_t n = write(impl_->pipe_fds[1], "exit", 4);
  (void)n;  // a full pipe already wakes every receive
}

void UdpSocket::AddMembership(const char* group) const {
  AddDropMembership(group, true, nullptr);
}

void UdpSocket::DropMembership(const char* group) const {
  AddDropMembership(group, false, nullptr);
}

void UdpSocket::AddSourceMembership(const char* group, const char* source) const {
  AddDropMembership(group, true, source);
}

void UdpSocket::DropSourceMembership(const char* group, const char* source) const {
  AddDropMembership(group, false, source);
}

int UdpSocket::AddDropMembership(const char* group, bool add, const char* source) const {
  const Impl& s = *impl_;
  const std::string group_text = group != nullptr ? group : "";
  const std::string op = add ? "Add" : "Drop";
  const std::string OP = add ? "ADD" : "DROP";
  const std::string prefix =
      "UdpSocket::" + op + (source != nullptr ? "Source" : "") + "Membership(";
  if (s.sockets[0] < 0) {
    throw SystemError("Invalid Socket");
  }
  const int group_family = NetworkUtils::IpAddressFamily(group_text);
  if (group_family == 0) {
    throw SystemError(prefix + group_text + "): invalid address");
  }

  // IPv4 groups: on the primary of an IPv4 object, on the companion of an
  // IPv6 one.
  auto join_v4 = [&](int fd) {
    if (fd < 0) {
      throw SystemError("Invalid Socket");
    }
    if (source != nullptr) {
      if (NetworkUtils::IpAddressFamily(source) != AF_INET) {
        throw SystemError(prefix + source + "): invalid address");
      }
      ip_mreq_source mreq;
      std::memset(&mreq, 0, sizeof(mreq));
      inet_pton(AF_INET, group_text.c_str(), &mreq.imr_multiaddr);
      mreq.imr_interface.s_addr = htonl(INADDR_ANY);
      inet_pton(AF_INET, source, &mreq.imr_sourceaddr);
      if (setsockopt(fd, IPPROTO_IP, add ? IP_ADD_SOURCE_MEMBERSHIP : IP_DROP_SOURCE_MEMBERSHIP,
                     &mreq, sizeof(mreq)) != 0) {
        throw SystemError(prefix + group_text + "): IP_" + OP +
                          "_SOURCE_MEMBERSHIP failed with errno: " + std::to_string(errno));
      }
      return;
    }
    ip_mreq mreq;
    std::memset(&mreq, 0, sizeof(mreq));
    inet_pton(AF_INET, group_text.c_str(), &mreq.imr_multiaddr);
    mreq.imr_interface.s_addr = htonl(INADDR_ANY);
    if (setsockopt(fd, IPPROTO_IP, add ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &mreq,
                   sizeof(mreq)) != 0) {
      throw SystemError(prefix + group_text + "): IP_" + OP +
                        "_MEMBERSHIP failed with errno: " + std::to_string(errno));
    }
  };

  if (s.family == AF_INET) {
    if (group_family == AF_INET6) {
      throw SystemError(prefix + group_text + "): IPv6 address on IPv4 socket");
    }
    join_v4(s.sockets[0]);
    return 0;
  }
  if (source != nullptr) {
    throw SystemError(prefix + group_text + "): IPv6 does not support source-specific multicast");
  }
  if (group_family == AF_INET) {
    join_v4(s.sockets[1]);
    return 0;
  }
  ipv6_mreq mreq;
  std::memset(&mreq, 0, sizeof(mreq));
  inet_pton(AF_INET6, group_text.c_str(), &mreq.ipv6mr_multiaddr);
  mreq.ipv6mr_interface = 0;
  if (setsockopt(s.sockets[0], IPPROTO_IPV6, add ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP,
                 &mreq, sizeof(mreq)) != 0) {
    throw SystemError(prefix + group_text + "): IPV6_" + OP +
                      "_MEMBERSHIP failed with errno: " + std::to_string(errno));
  }
  return 0;
}

uint16_t UdpSocket::GetLocalPort() const {
  return impl_->local_port;
}

}  // namespace tavik::osa
