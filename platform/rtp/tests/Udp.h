#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vmark::rtp::testing {

// A UDP socket on the loopback address (IPv4 or IPv6), port 0.
class UdpPeer {
 public:
  explicit UdpPeer(bool v6 = false) : v6_(v6) {
    fd_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
      throw std::runtime_error("socket");
    sockaddr_storage s{};
    socklen_t length;
    if (v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&s);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      length = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&s);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *a;
    }
    if (bind(fd_, reinterpret_cast<sockaddr*>(&s), length) != 0)
      throw std::runtime_error("bind");
    length = sizeof s;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&s), &length);
    port_ = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&s)->sin6_port)
               : ntohs(reinterpret_cast<sockaddr_in*>(&s)->sin_port);
  }
  ~UdpPeer() { close(fd_); }
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }
  boost::asio::ip::udp::endpoint endpoint() const {
    return {boost::asio::ip::make_address(v6_ ? "::1" : "127.0.0.1"), port_};
  }

  // The next datagram, waiting at most `wait`.
  std::optional<std::vector<unsigned char>> Receive(
      std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0)
      return std::nullopt;
    std::vector<unsigned char> buffer(65536);
    const ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0)
      return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
  }
  // A datagram already queued, without waiting.
  std::optional<std::vector<unsigned char>> Queued() {
    return Receive(std::chrono::milliseconds(0));
  }

  void SendTo(const std::vector<unsigned char>& bytes, std::uint16_t port) {
    sockaddr_storage s{};
    socklen_t length;
    if (v6_) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&s);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      a->sin6_port = htons(port);
      length = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&s);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a->sin_port = htons(port);
      length = sizeof *a;
    }
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&s), length);
  }

 private:
  bool v6_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace vmark::rtp::testing
