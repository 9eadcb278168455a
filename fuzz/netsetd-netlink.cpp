// Blocks of routing netlink messages through the message walk and every
// callback: lengths that lie must never make a read past the block.

#include <cstddef>
#include <cstdint>

#include "netsetd/Netlink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace netsetd;
  const netlink_callback_t callbacks[] = {ip_addr_callback, stateless_addr_callback,
                                          gateways_callback, hw_addr_callback, mac_addr_callback};
  for (netlink_callback_t callback : callbacks) {
    NetlinkList list;
    netlink_walk(reinterpret_cast<const char*>(data), size, callback, &list);
  }
  return 0;
}
