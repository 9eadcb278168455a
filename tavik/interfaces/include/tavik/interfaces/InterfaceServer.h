#pragma once

#include <string>

namespace tavik::msgbus {
class IMsgBus;
}

namespace tavik::interfaces {

// Base of every generated bus server: claims the interface's bus name for
// the server's lifetime.
//
// The constructor throws what the connection's RegisterDestinationName throws
// (for example "error requesting name or not primary owner" when another
// connection holds the name); the destructor releases the name and never
// throws. The connection is not owned and must outlive the server.
class InterfaceServer {
 public:
  InterfaceServer(tavik::msgbus::IMsgBus* bus, const char* name);
  InterfaceServer(tavik::msgbus::IMsgBus* bus, const std::string& name);
  virtual ~InterfaceServer();
  InterfaceServer(const InterfaceServer&) = delete;
  InterfaceServer& operator=(const InterfaceServer&) = delete;

  tavik::msgbus::IMsgBus* GetBus() const { return bus_; }

 private:
  tavik::msgbus::IMsgBus* bus_;
  std::string name_;
};

}  // namespace tavik::interfaces
