#pragma once

#include <string>

#include "tavik/osa/Exception.h"

namespace tavik::osa {

// The failure of every socket class, with a coarse kind read by GetError.
class SocketException : public Exception {
 public:
  enum SocketError {
    kTimeout = 0,       // a receive that timed out; a connect that did not complete
    kAddressError = 1,  // an address that cannot be bound or used
    kRequestError = 2,  // refused before any system call (bad local name, not connected)
    kSystemError = 3,   // every other failure
  };

  SocketException(const std::string& message, SocketError error);
  SocketException(const SocketException& other);
  SocketException& operator=(const SocketException& other);
  ~SocketException() override;

  SocketError GetError() const { return error_; }

 private:
  SocketError error_;
};

}  // namespace tavik::osa
