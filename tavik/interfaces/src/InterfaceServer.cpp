#include "tavik/interfaces/InterfaceServer.h"

#include "tavik/msgbus/IMsgBus.h"

namespace tavik::interfaces {

InterfaceServer::InterfaceServer(tavik::msgbus::IMsgBus* bus, const char* name)
    : InterfaceServer(bus, std::string(name ? name : "")) {}

InterfaceServer::InterfaceServer(tavik::msgbus::IMsgBus* bus, const std::string& name)
    : bus_(bus), name_(name) {
  bus_->RegisterDestinationName(name_);
}

InterfaceServer::~InterfaceServer() {
  try {
    bus_->UnregisterDestinationName(name_);
  } catch (...) {
  }
  bus_ = nullptr;
}

}  // namespace tavik::interfaces
