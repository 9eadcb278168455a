#pragma once

#include <cstdint>

// Plain address record carried by messages and datagram receives: an IPv4
// text (or short host name), an IPv6 text and a port. The two texts are
// independent slots; setting one never clears the other. Copied by value.
struct _ipaddr_t {
  char ipv4[16] = {};
  char ipv6[68] = {};
  uint16_t port = 0;

  _ipaddr_t() = default;
  // Parses `text` as SetAddr does.
  explicit _ipaddr_t(const char* text);

  // Parses "host", "host:port", "host/port", "[v6]" or "[v6]:port". A bare
  // IPv6 address (several colons, no brackets) sets no port. A text too long
  // for its slot is dropped without error; an opening bracket without a
  // closing one stores nothing. Null does nothing.
  void SetAddr(const char* text);
  void SetPort(uint16_t p) { port = p; }
  uint16_t GetPort() const { return port; }
  // The IPv4 slot when set, else the IPv6 slot when set, else null.
  const char* GetAddr() const;
};
