#include "tavik/trelund/LensDBusServers.h"

#include "tavik/core/Logger.h"
#include "tavik/interfaces/IFocusV2Provider.h"
#include "tavik/interfaces/IZoomProvider.h"
#include "tavik/interfaces/InterfaceServer.h"

namespace tavik::trelund {

FocusDBusServer::FocusDBusServer(tavik::interfaces::IFocusV2Provider* provider)
    : logger_(tavik::core::Logger::GetLogger("FocusDbusServer")),
      provider_(provider),
      server_(tavik::interfaces::IFocusV2Provider::CreateServer(&connection_, provider)) {
  connection_.StartServer();
}

FocusDBusServer::~FocusDBusServer() {
  // No handler may run while the server goes.
  connection_.StopServer();
  server_.reset();
  provider_ = nullptr;
}

ZoomDBusServer::ZoomDBusServer(tavik::interfaces::IZoomProvider* provider)
    : logger_(tavik::core::Logger::GetLogger("ZoomDbusServer")),
      provider_(provider),
      server_(tavik::interfaces::IZoomProvider::CreateServer(&connection_, provider)) {
  connection_.StartServer();
}

ZoomDBusServer::~ZoomDBusServer() {
  connection_.StopServer();
  server_.reset();
  provider_ = nullptr;
}

}  // namespace tavik::trelund
