#pragma once

#include <memory>

#include "tavik/msgbus/MsgBus.h"

namespace tavik::core {
class Logger;
}
namespace tavik::interfaces {
class InterfaceServer;
class IFocusV2Provider;
class IZoomProvider;
}  // namespace tavik::interfaces

namespace tavik::trelund {

// Serves the focus provider as "com.vantrel.lens.focusV2" over a bus
// connection of its own, from construction to destruction. Throws when the
// connection or the name cannot be had. The provider must outlive it.
class FocusDBusServer {
 public:
  explicit FocusDBusServer(tavik::interfaces::IFocusV2Provider* provider);
  virtual ~FocusDBusServer();
  FocusDBusServer(const FocusDBusServer&) = delete;
  FocusDBusServer& operator=(const FocusDBusServer&) = delete;

 private:
  tavik::core::Logger* logger_;
  tavik::msgbus::MsgBus connection_;
  tavik::interfaces::IFocusV2Provider* provider_;
  std::unique_ptr<tavik::interfaces::InterfaceServer> server_;
};

// The same for the zoom provider as "com.vantrel.lens.zoom".
class ZoomDBusServer {
 public:
  explicit ZoomDBusServer(tavik::interfaces::IZoomProvider* provider);
  virtual ~ZoomDBusServer();
  ZoomDBusServer(const ZoomDBusServer&) = delete;
  ZoomDBusServer& operator=(const ZoomDBusServer&) = delete;

 private:
  tavik::core::Logger* logger_;
  tavik::msgbus::MsgBus connection_;
  tavik::interfaces::IZoomProvider* provider_;
  std::unique_ptr<tavik::interfaces::InterfaceServer> server_;
};

}  // namespace tavik::trelund
