#include "tavik/inet/IpAddr.h"

#include <cstdlib>
#include <cstring>

_ipaddr_t::_ipaddr_t(const char* text) {
  SetAddr(text);
}

void _ipaddr_t::SetAddr(const char* text) {
  if (text == nullptr) {
    return;
  }
  char copy[128] = {};
  if (const char* open = std::strchr(text, '[')) {
    std::strncpy(copy, open + 1, sizeof(copy) - 1);
    char* close = std::strrchr(copy, ']');
    if (close == nullptr) {
      return;
    }
    *close = '\0';
    if (close[1] == ':') {
      port = static_cast<uint16_t>(std::atoi(close + 2));
    }
  } else {
    std::strncpy(copy, text, sizeof(copy) - 1);
    if (char* slash = std::strrchr(copy, '/')) {
      *slash = '\0';
      port = static_cast<uint16_t>(std::atoi(slash + 1));
    } else {
      char* first = std::strchr(copy, ':');
      if (first != nullptr && first == std::strrchr(copy, ':')) {
        *first = '\0';
        port = static_cast<uint16_t>(std::atoi(first + 1));
      }
    }
  }
  const std::size_t length = std::strlen(copy);
  if (std::strchr(copy, ':') != nullptr) {
    if (length < sizeof(ipv6)) {
      std::memcpy(ipv6, copy, length + 1);
    }
  } else if (length < sizeof(ipv4)) {
    std::memcpy(ipv4, copy, length + 1);
  }
}

const char* _ipaddr_t::GetAddr() const {
  if (ipv4[0] != '\0') {
    return ipv4;
  }
  if (ipv6[0] != '\0') {
    return ipv6;
  }
  return nullptr;
}
