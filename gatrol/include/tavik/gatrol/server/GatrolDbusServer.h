#pragma once

#include <memory>

namespace tavik::core {
class Logger;
}
namespace tavik::msgbus {
class IMsgBus;
}
namespace tavik::interfaces {
class InterfaceServer;
class ISecurityProvider;
}  // namespace tavik::interfaces

namespace tavik::gatrol::server {

// Publishes the security provider on the bus as "com.vantrel.system.security"
// for its lifetime: the name, one handler per method and the "UsersChanged"
// signal. Throws when the name cannot be claimed. The bus and the provider
// must outlive it.
class GatrolDbusServer {
 public:
  GatrolDbusServer(tavik::msgbus::IMsgBus* bus, tavik::interfaces::ISecurityProvider* provider);
  // Withdraws the name and the handlers.
  virtual ~GatrolDbusServer();
  GatrolDbusServer(const GatrolDbusServer&) = delete;
  GatrolDbusServer& operator=(const GatrolDbusServer&) = delete;

 private:
  tavik::core::Logger* logger_;
  std::unique_ptr<tavik::interfaces::InterfaceServer> server_;
};

}  // namespace tavik::gatrol::server
