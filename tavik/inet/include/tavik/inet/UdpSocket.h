#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tavik/inet/IpAddr.h"

namespace tavik::osa {

// Datagram socket bound to a numeric IPv4 or IPv6 address and a port. An
// IPv6 socket is a pair: an IPv6-only socket on the address and an IPv4
// companion on "0.0.0.0" at the same port, so one object serves both
// families. Receives report the sender and the datagram's own destination.
//
// Used by one thread at a time, except that CancelRecv may be called from any
// thread. A cancel stays in force. Every failure throws SocketException.
class UdpSocket {
 public:
  // What a receive reports.
  struct Info {
    _ipaddr_t destination;  // the datagram's destination address; port: the local port
    _ipaddr_t source;       // the sender's address and port
  };

  // `reuse` non-zero (and every IPv6 socket) sets SO_REUSEADDR. "::" falls
  // back to IPv4 "0.0.0.0" where no IPv6 is configured. Port 0 binds a free
  // port that GetLocalPort reports.
  UdpSocket(const char* address, uint16_t port, signed char reuse);
  virtual ~UdpSocket();

  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  void Close();
  // Sends one datagram to a numeric address; returns the bytes sent.
  int SendTo(const unsigned char* data, unsigned length, const char* address, uint16_t port) const;
  // Receives one datagram (cut to `size`) within `timeout` seconds (all ones:
  // no limit).
  int RecvFrom(unsigned char* buffer, unsigned size, Info& info, unsigned timeout) const;
  void CancelRecv();

  void AddMembership(const char* group) const;
  void DropMembership(const char* group) const;
  void AddSourceMembership(const char* group, const char* source) const;
  void DropSourceMembership(const char* group, const char* source) const;
  // Joins (add) or leaves a group, source-specific when `source` is not null.
  // Returns 0; failures throw.
  int AddDropMembership(const char* group, bool add, const char* source) const;

  uint16_t GetLocalPort() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::osa
