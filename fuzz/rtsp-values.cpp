// Header values from a peer: request URIs and paths, Transport and Range.
// The first byte picks the parser; what parses must be written back without
// failing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vmark/rtsp/Range.h"
#include "vmark/rtsp/TransportDescriptor.h"
#include "vmark/rtsp/Uri.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 4) {
      case 0: {
        std::string user, password, host, path;
        int port = 0;
        vmark::rtsp::parseUriUsernamePassword(text, user, password, host, port, path);
        int presentation = 0, sub = 0;
        bool suffix = false;
        vmark::rtsp::getPresentationAndSubStreamIndexes(path, "stream", "_x", presentation, suffix,
                                                        "track", sub);
        break;
      }
      case 1: {
        std::vector<vmark::rtsp::TransportDescriptor> list;
        vmark::rtsp::parseTransportDescriptors(text, list);
        for (const auto& d : list)
          vmark::rtsp::toString(d);
        break;
      }
      case 2: {
        const vmark::rtsp::Range range(text);
        const vmark::rtsp::Range again(range.toString());
        again.toString();
        break;
      }
      default:
        vmark::rtsp::base64Encode(vmark::rtsp::base64Decode(text));
        break;
    }
  } catch (const std::exception&) {
  }
  return 0;
}
