// What an RTSP client reads from a server besides messages: SDP texts,
// WWW-Authenticate challenges and Session values. The first byte picks the
// parser.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vmark/rtsp/Authenticator.h"
#include "vmark/rtsp/Client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 3) {
      case 0: {
        vmark::rtsp::Client::SdpAttributes attributes;
        std::vector<vmark::rtsp::Client::MediaDescriptor> media;
        vmark::rtsp::Client::parseSdp(text, attributes, media);
        for (const auto& m : media) {
          try {
            m.controlName();
          } catch (const std::exception&) {
          }
        }
        break;
      }
      case 1: {
        vmark::rtsp::Authenticator auth("user", "password");
        if (auth.initWWWAuthParam(text))
          auth.generateAuthorization("rtsp://127.0.0.1:554/stream1", "DESCRIBE");
        break;
      }
      default: {
        std::string id;
        int timeout = 0;
        vmark::rtsp::Client::parseSessionIdAndTimeout(text, id, timeout);
        break;
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}
