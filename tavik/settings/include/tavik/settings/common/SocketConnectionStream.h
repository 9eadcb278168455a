#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>

namespace tavik::osa {
class TcpSocket;
}

namespace tavik::settings::server {

// The two directions of an accepted settings connection, for a client
// handler: reads wait without limit (TcpSocket::CancelRecv ends them), while
// every unit written (all that is written up to a flush of the output stream:
// one reply or change notice) must be sent within the send time-out. A peer that stops
// reading and lets the send wait past it is dropped: the connection is shut
// down, the output stream goes bad (later writes fail at once) and the
// reading side sees the end of input, so the handler's loop ends.
//
// The input stream belongs to the connection's thread; the output stream to
// whoever holds the handler's output lock. The socket is not owned.
class SocketConnectionStream {
 public:
  static constexpr unsigned kDefaultSendTimeoutMs = 5000;

  explicit SocketConnectionStream(osa::TcpSocket* socket,
                                  unsigned send_timeout_ms = kDefaultSendTimeoutMs);
  ~SocketConnectionStream();
  SocketConnectionStream(const SocketConnectionStream&) = delete;
  SocketConnectionStream& operator=(const SocketConnectionStream&) = delete;

  std::istream& In() { return in_; }
  std::ostream& Out() { return out_; }
  // Whether a send failed or timed out and the peer was dropped.
  bool Dropped() const;

 private:
  class Buf;
  std::unique_ptr<Buf> buf_;
  std::istream in_;
  std::ostream out_;
};

}  // namespace tavik::settings::server
