// PUT bodies of the streaming channels: the multicast values are read from
// well-formed texts only, and the reader ends on every text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tavik/vorlan/rest/StreamingChannelHandler.h"
#include "tavik/xml/XmlException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  try {
    for (const auto& value : tavik::vorlan::rest::StreamingChannelHandler::ReadMulticast(body)) {
      if (value.kind != value.kAddress && value.kind != value.kPort)
        std::abort();
    }
  } catch (const tavik::xml::XmlException&) {
  }
  return 0;
}
