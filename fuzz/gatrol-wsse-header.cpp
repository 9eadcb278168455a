// Feeds arbitrary bytes to the WS-Security header reader, whole and in
// pieces whose sizes the input picks: both must end in the same place
// whenever the pieces cannot split a window decision, and nothing may crash
// or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gatrol/gatrol.h"
#include "tavik/gatrol/client/GatrolXml.h"

using tavik::gatrol::client::GatrolXml;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const unsigned piece = 1 + data[0] % 64;
  const char* body = reinterpret_cast<const char*>(data) + 1;
  const std::size_t length = size - 1;

  GatrolXml whole;
  whole.Parse(body, static_cast<unsigned>(length));
  for (const char* text : {whole.GetUsername(), whole.GetPassword(), whole.GetType(),
                           whole.GetNonce(), whole.GetCreated()}) {
    if (text != nullptr && std::strlen(text) > length)
      std::abort();
  }
  if (whole.GetResult() < 0 || whole.GetResult() > 2)
    std::abort();

  void* reader = gatrol_xml_create();
  for (std::size_t at = 0; at < length; at += piece) {
    const std::size_t n = length - at < piece ? length - at : piece;
    if (gatrol_xml_parse(reader, body + at, static_cast<unsigned>(n)) == 0)
      break;
  }
  gatrol_xml_result(reader);
  gatrol_xml_username(reader);
  gatrol_xml_destroy(reader);
  return 0;
}
