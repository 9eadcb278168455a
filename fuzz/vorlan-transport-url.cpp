// Reads arbitrary text as the RTP destination a VMS client names for a proxy
// session: the multicast test either holds or not, never fails; a destination
// that names a multicast group ends in its port and keeps naming one behind
// the "rtp://" scheme.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tavik/vorlan/StreamManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!tavik::vorlan::StreamManager::IsMulticastTransportUrl(text))
    return 0;
  if (text.empty() || text.back() < '0' || text.back() > '9')
    std::abort();
  if (text.find("://") == std::string::npos &&
      !tavik::vorlan::StreamManager::IsMulticastTransportUrl("rtp://" + text))
    std::abort();
  return 0;
}
