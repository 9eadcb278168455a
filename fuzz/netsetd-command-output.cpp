// What the network daemon reads back from other programs and the system:
// pid files, the address lists of "ip -6 addr show" and the mount table.
// Odd text must give no address or id, never a crash.

#include <cstddef>
#include <cstdint>
#include <string>

#include "netsetd/Command.h"
#include "netsetd/Network.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto pid = netsetd::parse_pid_text(text)) {
    if (*pid <= 0) {
      __builtin_trap();
    }
  }
  netsetd::global_ipv6_addresses(text, true);
  netsetd::global_ipv6_addresses(text, false);
  netsetd::mounts_have_nfs(text);
  return 0;
}
