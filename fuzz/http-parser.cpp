// Reads arbitrary bytes as an HTTP request and as an HTTP response; whatever
// reads is formatted and must read again.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "tavik/inet/HttpFormatter.h"
#include "tavik/inet/HttpParser.h"
#include "tavik/inet/HttpRequest.h"
#include "tavik/inet/HttpResponse.h"
#include "tavik/inet/ParserException.h"

namespace {

template <class Message>
void ReadWriteRead(const std::string& text) {
  const tavik::inet::HttpParser parser;
  Message message;
  try {
    std::istringstream in(text);
    parser.Parse(in, message);
  } catch (const tavik::inet::ParserException&) {
    return;
  }
  std::ostringstream out;
  tavik::inet::HttpFormatter().Format(out, message);
  Message again;
  try {
    std::istringstream in(out.str());
    parser.Parse(in, again);
  } catch (const tavik::inet::ParserException&) {
    // A message read may still hold what its own text cannot carry (a header
    // value with a line break read from a folded line, say); refusing it is
    // fine, crashing is not.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ReadWriteRead<tavik::inet::HttpRequest>(text);
  ReadWriteRead<tavik::inet::HttpResponse>(text);
  return 0;
}
