// Reads arbitrary text as the network configuration service's answer about
// the RTSP port; whatever it gives must be a port number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "tavik/vorlan/imp/StreamConfigurationImp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<int> port =
      tavik::vorlan::imp::StreamConfigurationImp::RtspPortFromAnswer(text);
  if (port && (*port < 1 || *port > 65535))
    std::abort();
  return 0;
}
