#include "tavik/gatrol/server/GatrolDbusServer.h"

#include "tavik/core/Logger.h"
#include "tavik/interfaces/ISecurityProvider.h"

namespace tavik::gatrol::server {

GatrolDbusServer::GatrolDbusServer(tavik::msgbus::IMsgBus* bus,
                                   tavik::interfaces::ISecurityProvider* provider)
    : logger_(tavik::core::Logger::GetLogger("GatrolDbusServer")),
      server_(tavik::interfaces::ISecurityProvider::CreateServer(bus, provider)) {
  logger_->Debug("serving com.vantrel.system.security");
}

GatrolDbusServer::~GatrolDbusServer() = default;

}  // namespace tavik::gatrol::server
