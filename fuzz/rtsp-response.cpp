// RTSP responses as the client parses them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vmark/rtsp/TextProtocol.h"

namespace {

using vmark::rtsp::TextProtocol;
using vmark::rtsp::TextProtocolClient;

class Count : public TextProtocolClient::ResponseHandler {
 public:
  void handleResponse(TextProtocolClient&, TextProtocol::Response& r, const char*, std::size_t,
                      std::size_t&) override {
    if (r.body.size() > TextProtocol::kMaxBodyLength)
      std::abort();
    ++responses;
  }
  int responses = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  TextProtocolClient parser;
  Count count;
  std::size_t pos = 0;
  while (pos < size) {
    std::size_t used = 0;
    try {
      parser.processNextResponse(text + pos, size - pos, true, count, used);
    } catch (const std::exception&) {
      parser.resetParser();
    }
    if (used == 0 || pos + used > size)
      std::abort();
    pos += used;
  }
  return 0;
}
