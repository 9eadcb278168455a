#include "tavik/vorlan/onvif/eventing/TimeDaemonQuery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavik::vorlan::onvif::eventing {
namespace {

constexpr unsigned char kRequestFirst = 0x16;  // leap 0, version 2, mode 6
constexpr unsigned char kReadVariables = 0x02;
constexpr unsigned char kResponseBit = 0x80;

void Put16(std::vector<unsigned char>& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<unsigned char>(value >> 8);
  out[at + 1] = static_cast<unsigned char>(value & 0xff);
}

std::uint16_t Get16(const unsigned char* in) {
  return static_cast<std::uint16_t>((in[0] << 8) | in[1]);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Closes the descriptor on every path out of the exchange.
class Socket {
 public:
  Socket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0)
      close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// One request and its reply's value; nothing on any failure.
std::optional<std::string> Exchange(const Socket& socket, std::uint16_t sequence,
                                    std::uint16_t association, const std::string& name,
                                    const std::string& marker, int timeout_ms) {
  const std::vector<unsigned char> request =
      TimeDaemonQuery::BuildRequest(sequence, association, name);
  if (send(socket.fd(), request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
    return std::nullopt;
  pollfd ready{socket.fd(), POLLIN, 0};
  int polled;
  do {
    polled = poll(&ready, 1, timeout_ms);
  } while (polled < 0 && errno == EINTR);
  if (polled <= 0 || (ready.revents & POLLIN) == 0)
    return std::nullopt;
  unsigned char reply[TimeDaemonQuery::kReceiveSize];
  const ssize_t received = recv(socket.fd(), reply, sizeof reply, 0);
  if (received < 0)
    return std::nullopt;
  return TimeDaemonQuery::ParseReply(reply, static_cast<std::size_t>(received), sequence, name,
                                     marker);
}

}  // namespace

std::vector<unsigned char> TimeDaemonQuery::BuildRequest(std::uint16_t sequence,
                                                         std::uint16_t association,
                                                         const std::string& name) {
  const std::size_t padded = (name.size() + 3) / 4 * 4;
  std::vector<unsigned char> out(kHeaderSize + padded, 0);
  out[0] = kRequestFirst;
  out[1] = kReadVariables;
  Put16(out, 2, sequence);
  Put16(out, 4, 0);  // status
  Put16(out, 6, association);
  Put16(out, 8, 0);  // offset
  Put16(out, 10, static_cast<std::uint16_t>(name.size()));
  std::memcpy(out.data() + kHeaderSize, name.data(), name.size());
  return out;
}

std::optional<std::string> TimeDaemonQuery::ParseReply(const unsigned char* reply,
                                                       std::size_t received, std::uint16_t sequence,
                                                       const std::string& name,
                                                       const std::string& marker) {
  if (reply == nullptr || received < kHeaderSize)
    return std::nullopt;
  if (reply[0] != kRequestFirst || reply[1] != (kResponseBit | kReadVariables))
    return std::nullopt;
  if (Get16(reply + 2) != sequence)
    return std::nullopt;
  const std::size_t count = Get16(reply + 10);
  // The count is the daemon's word; only bytes that arrived are read.
  if (count < name.size() + 2 || count > received - kHeaderSize)
    return std::nullopt;
  const std::string data(reinterpret_cast<const char*>(reply + kHeaderSize), count);
  const std::string prefix = name + marker;
  if (data.compare(0, prefix.size(), prefix) != 0)
    return std::nullopt;
  return data.substr(prefix.size());
}

std::optional<std::uint16_t> TimeDaemonQuery::ParseAssociation(const std::string& text) {
  std::uint32_t value = 0;
  std::size_t digits = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      break;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 0xffff)
      return std::nullopt;
    ++digits;
  }
  if (digits == 0 || value == 0)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<std::uint32_t> TimeDaemonQuery::ParseReferenceTime(const std::string& text) {
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0)
      break;
    if (value >> 60 != 0)
      return std::nullopt;
    value = (value << 4) | static_cast<std::uint64_t>(digit);
    ++digits;
  }
  if (digits == 0 || value < kEraOffset)
    return std::nullopt;
  return static_cast<std::uint32_t>((value - kEraOffset) & 0xffffffffu);
}

std::optional<std::uint32_t> TimeDaemonQuery::LastSynchronisation(int port, int timeout_ms) {
  if (port <= 0 || port > 0xffff)
    return std::nullopt;
  Socket socket;
  if (socket.fd() < 0)
    return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return std::nullopt;
  const std::optional<std::string> peer = Exchange(socket, 1, 0, "peer", "=", timeout_ms);
  if (!peer)
    return std::nullopt;
  const std::optional<std::uint16_t> association = ParseAssociation(*peer);
  if (!association)
    return std::nullopt;
  const std::optional<std::string> reference =
      Exchange(socket, 2, *association, "reftime", "=0x", timeout_ms);
  if (!reference)
    return std::nullopt;
  return ParseReferenceTime(*reference);
}

}  // namespace tavik::vorlan::onvif::eventing
