#pragma once

#include <istream>
#include <ostream>

namespace tavik::gatrol::client {

// A stream connection to the authentication service's local socket.
class IGatrolConnection {
 public:
  virtual ~IGatrolConnection() = default;
  virtual bool Connect() = 0;
  virtual void Close() = 0;
  virtual bool IsReady() const = 0;
  virtual bool IsConnected() const = 0;
  virtual std::ostream& OutStream() = 0;
  virtual std::istream& InStream() = 0;
};

}  // namespace tavik::gatrol::client
