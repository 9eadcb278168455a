#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tavik::osa {

namespace detail {
class PacketCapture;
}

// Descriptor type of accepted connections; the invalid value is all ones.
using SOCKET = unsigned int;

// Stream socket over TCP (a host text that is a numeric IPv4 or IPv6 address)
// or over a local stream socket (any other host text names the socket
// "/tmp/sockets/" + name; at most 107 printable characters in all).
//
// Descriptors are non-blocking; waits use a time-out in whole seconds where
// the all-ones value waits without limit. Every failure throws
// SocketException (tavik/inet/SocketException.h).
//
// Used by one thread at a time, except that CancelRecv may be called from any
// thread while another waits in Recv or Peek. A cancel stays in force: every
// later receive throws "Socket was closed".
//
// Local socket directories are created with mode 0755 and must not be symbolic links; the
// listening socket's file gets mode 0660 and group TAVIK_SOCKET_GROUP (name or number) if set.
class TcpSocket {
 public:
  static constexpr unsigned kNoTimeout = ~0u;

  // No descriptor yet; Connect creates one.
  TcpSocket();
  // A non-blocking stream socket of AF_INET, AF_INET6 or AF_UNIX.
  explicit TcpSocket(uint16_t family);
  // The listening side: created, SO_REUSEADDR set, bound, non-blocking. "::"
  // falls back to "0.0.0.0" where no IPv6 is configured; a link-local
  // "fe80..." address without a scope gets "%eth0". Port 0 binds a free port
  // that GetLocalPort then reports.
  TcpSocket(const char* host, uint16_t port);
  // Wraps a descriptor returned by accept. `capture` is the traffic capture of
  // the accepting server (shared, so the connection may outlive it), or null.
  // On failure the descriptor is left to the caller.
  TcpSocket(SOCKET descriptor, uint16_t port, std::shared_ptr<detail::PacketCapture> capture);
  virtual ~TcpSocket();

  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Connects to a numeric address or a local socket name within `timeout`
  // seconds. A failed connect leaves the descriptor for a later attempt.
  void Connect(const char* host, uint16_t port, unsigned timeout);
  // Sends once (waiting while the socket is full, also through signals);
  // returns the bytes taken.
  int Send(const void* data, unsigned length);
  // Sends until every byte is taken; returns `length`.
  int SendAll(const void* data, unsigned length);
  // Waits up to `timeout` seconds for data or a cancel; returns the bytes
  // read, 0 when the peer has closed.
  int Recv(void* buffer, unsigned size, unsigned timeout);
  // As Recv with a 2-second wait; the data stay queued.
  int Peek(void* buffer, unsigned size);
  // Wakes a waiting receive; never blocks. Any thread.
  void CancelRecv();

  int16_t GetFamily() const;
  uint16_t GetLocalPort() const;
  std::string GetLocalAddress() const;
  uint16_t GetRemotePort() const;
  std::string GetRemoteAddress() const;
  void SetBufferSize(unsigned bytes) const;
  int getHandle() const;

  class TcpSocketImpl;

 private:
  std::unique_ptr<TcpSocketImpl> impl_;
};

}  // namespace tavik::osa
