#pragma once

#include <string>

namespace tavik::osa {

// Pure checks on address texts. Thread-safe.
class NetworkUtils {
 public:
  // AF_INET when `address` is a numeric IPv4 address, AF_INET6 when it is a
  // numeric IPv6 address, else 0.
  static int IpAddressFamily(const std::string& address);
  // True for IPv4 addresses whose first octet lies in 224..239 and for IPv6
  // addresses whose first group is ffXX.
  static bool IsMulticastAddress(const std::string& address);
};

}  // namespace tavik::osa
