#include "tavik/settings/common/SocketConnectionStream.h"

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>

#include "tavik/inet/TcpSocket.h"

namespace tavik::settings::server {

class SocketConnectionStream::Buf : public std::streambuf {
 public:
  static constexpr std::size_t kInSize = 512;
  static constexpr std::size_t kOutSize = 4096;

  Buf(osa::TcpSocket* socket, unsigned send_timeout_ms)
      : socket_(socket), send_timeout_ms_(send_timeout_ms) {
    setp(out_, out_ + kOutSize);
  }

  bool Dropped() const { return dropped_.load(); }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) {
      return traits_type::to_int_type(*gptr());
    }
    int n = 0;
    try {
      n = socket_->Recv(in_, kInSize, osa::TcpSocket::kNoTimeout);
    } catch (...) {
      n = 0;  // cancelled or failed: the connection ends
    }
    if (n <= 0) {
      return traits_type::eof();
    }
    setg(in_, in_, in_ + n);
    return traits_type::to_int_type(in_[0]);
  }

  int_type overflow(int_type c) override {
    if (Flush() != 0) {
      return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  // A flush of the stream ends one unit (a reply, a change notice): its
  // time-out starts again with the next unit.
  int sync() override {
    const int result = Flush();
    unit_deadline_.reset();
    return result;
  }

 private:
  int Flush() {
    const char* data = pbase();
    std::size_t left = static_cast<std::size_t>(pptr() - pbase());
    setp(out_, out_ + kOutSize);
    if (dropped_) {
      return -1;
    }
    const int fd = socket_->getHandle();
    // One deadline for the whole unit, however many buffers it fills: a peer
    // that drains a little now and then must not hold the output (and every
    // notice behind it) for a time-out per buffer.
    if (!unit_deadline_) {
      unit_deadline_ =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(send_timeout_ms_);
    }
    const auto deadline = *unit_deadline_;
    while (left > 0) {
      const ssize_t sent = ::send(fd, data, left, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        data += sent;
        left -= static_cast<std::size_t>(sent);
        continue;
      }
      if (sent < 0 && errno == EINTR) {
        continue;
      }
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (remaining.count() > 0) {
          struct pollfd pfd = {fd, POLLOUT, 0};
          const int ready = ::poll(&pfd, 1, static_cast<int>(remaining.count()));
          if (ready > 0 || (ready < 0 && errno == EINTR)) {
            continue;
          }
        }
      }
      Drop(fd);
      return -1;
    }
    return 0;
  }

  void Drop(int fd) {
    dropped_ = true;
    // Wakes the connection's reader, which then sees the end of input.
    ::shutdown(fd, SHUT_RDWR);
  }

  osa::TcpSocket* socket_;
  unsigned send_timeout_ms_;
  // When the unit being written must be sent; unset between units. Written
  // by the holder of the output.
  std::optional<std::chrono::steady_clock::time_point> unit_deadline_;
  std::atomic<bool> dropped_{false};
  char in_[kInSize];
  char out_[kOutSize];
};

SocketConnectionStream::SocketConnectionStream(osa::TcpSocket* socket, unsigned send_timeout_ms)
    : buf_(std::make_unique<Buf>(socket, send_timeout_ms)), in_(buf_.get()), out_(buf_.get()) {}

SocketConnectionStream::~SocketConnectionStream() = default;

bool SocketConnectionStream::Dropped() const {
  return buf_->Dropped();
}

}  // namespace tavik::settings::server
