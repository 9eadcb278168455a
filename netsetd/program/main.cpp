// netsetd: the network configuration daemon. Serves com.vantrel.networkingV2
// (Get, Set) on the system bus, applies the network settings and signals
// address and MTU changes.

#include <cstdint>

#include "netsetd/Api.h"
#include "netsetd/Daemon.h"
#include "tavik/cbus/NetworkingV2.h"
#include "tavik/cbus/msgbus.h"

namespace {

msgbus_handle* g_bus = nullptr;

const com_vantrel_networkingV2_ops kOps = {netsetd::api_get, netsetd::api_set};

bool Connect() {
  return msgbus_connect(&g_bus) == 1;
}

void Disconnect() {
  msgbus_disconnect(&g_bus);
}

bool RegisterProvider() {
  return msgbus_register_com_vantrel_networkingV2_provider(&g_bus, &kOps, nullptr) == 1;
}

int Ipv4AddressChange(const char* address) {
  return com_vantrel_networkingV2_IPv4AddressChange_notify(&g_bus, address);
}

int Ipv6AddressAdded(const char* address) {
  return com_vantrel_networkingV2_IPv6AddressAdded_notify(&g_bus, address);
}

int Ipv6AddressRemoved(const char* address) {
  return com_vantrel_networkingV2_IPv6AddressRemoved_notify(&g_bus, address);
}

int MtuChange(std::uint32_t mtu) {
  return com_vantrel_networkingV2_MTUChange_notify(&g_bus, mtu);
}

}  // namespace

int main() {
  netsetd::DaemonBus bus;
  bus.connect = Connect;
  bus.disconnect = Disconnect;
  bus.register_provider = RegisterProvider;
  bus.emitter.ipv4_address_change = Ipv4AddressChange;
  bus.emitter.ipv6_address_added = Ipv6AddressAdded;
  bus.emitter.ipv6_address_removed = Ipv6AddressRemoved;
  bus.emitter.mtu_change = MtuChange;
  return netsetd::netsetd_main(bus);
}
