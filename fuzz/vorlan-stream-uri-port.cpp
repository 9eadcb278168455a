// Reads arbitrary text as the network configuration service's answer about
// the RTSP port of stream URIs: it gives a port number or throws a standard
// exception, nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "tavik/vorlan/StreamUriManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const int port = tavik::vorlan::StreamUriManager::RtspPortFromAnswer(text);
    if (port < 0 || port > 65535)
      std::abort();
  } catch (const std::exception&) {
  }
  return 0;
}
