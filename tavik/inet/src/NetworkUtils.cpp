#include "tavik/inet/NetworkUtils.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdlib>

namespace tavik::osa {

int NetworkUtils::IpAddressFamily(const std::string& address) {
  unsigned char buf[sizeof(struct in6_addr)];
  if (inet_pton(AF_INET, address.c_str(), buf) == 1) {
    return AF_INET;
  }
  if (inet_pton(AF_INET6, address.c_str(), buf) == 1) {
    return AF_INET6;
  }
  return 0;
}

bool NetworkUtils::IsMulticastAddress(const std::string& address) {
  switch (IpAddressFamily(address)) {
    case AF_INET:
      return (std::strtol(address.c_str(), nullptr, 10) & 0xF0) == 0xE0;
    case AF_INET6:
      return ((std::strtol(address.c_str(), nullptr, 16) >> 8) & 0xFF) == 0xFF;
    default:
      return false;
  }
}

}  // namespace tavik::osa
