#include "tavik/inet/SocketException.h"

namespace tavik::osa {

SocketException::SocketException(const std::string& message, SocketError error)
    : Exception(message), error_(error) {}

SocketException::SocketException(const SocketException& other)
    : Exception(other), error_(other.error_) {}

SocketException& SocketException::operator=(const SocketException& other) {
  Exception::operator=(other);
  error_ = other.error_;
  return *this;
}

SocketException::~SocketException() = default;

}  // namespace tavik::osa
