// Reads arbitrary bytes as the upload handler's server, user, password and
// file texts (cut at 0xFF bytes). A server text accepted as valid holds only
// host, address and port characters; every value quoted for the upload
// program reads back unchanged by that program's unquoting rules, and the
// configuration has exactly one line per option.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tavik/hadrel/handler/FtpEventHandler.h"

namespace {

using tavik::hadrel::handler::FtpEventHandler;

// The upload program's reading of a quoted value.
std::string Unquote(const std::string& quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
    std::abort();
  }
  std::string out;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    char c = quoted[i];
    if (c == '"' || c == '\n' || c == '\r') {
      std::abort();  // would end the value or the line early
    }
    if (c == '\\') {
      ++i;
      if (i + 1 >= quoted.size()) {
        std::abort();
      }
      switch (quoted[i]) {
        case 't': c = '\t'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 'v': c = '\v'; break;
        default: c = quoted[i]; break;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF) {
      parts.emplace_back();
    } else {
      parts.back() += static_cast<char>(data[i]);
    }
  }
  for (const std::string& part : parts) {
    if (Unquote(FtpEventHandler::QuoteConfigValue(part)) != part) {
      std::abort();
    }
    if (FtpEventHandler::IsValidServer(part)) {
      for (char c : part) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                             (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == ':' ||
                             c == '[' || c == ']';
        if (!allowed) {
          std::abort();
        }
      }
      const std::string url = FtpEventHandler::UploadUrl(part, parts.back());
      for (char c : url) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '\\' || c == '?' ||
            c == '#' || static_cast<unsigned char>(c) >= 0x7F) {
          std::abort();
        }
      }
    }
  }
  return 0;
}
