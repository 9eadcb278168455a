// The utility library's text scanners: Base64 (whole and in pieces),
// hexadecimal, UUID and MAC texts, URL decoding and splitting.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tavik/cutil/base64.h"
#include "tavik/cutil/url.h"
#include "tavik/cutil/uuid.h"

namespace {

void Base64(const std::string& text) {
  const auto len = static_cast<std::uint32_t>(text.size());
  std::vector<unsigned char> whole(base64_decode_len(text.data(), len) + 1);
  const std::uint32_t n = base64_decode(text.data(), len, whole.data(), whole.size());
  if (n > base64_decode_len(text.data(), len))
    std::abort();
  // Fed in two pieces, the decoder must give the same bytes.
  const std::uint32_t cut = len / 2;
  const char* pos = text.data();
  std::vector<unsigned char> pieces(whole.size() + 4);
  std::uint32_t got = 0;
  if (cut > 0)
    got = base64_decode_stream(&pos, cut, pieces.data(), pieces.size());
  const auto rest = static_cast<std::uint32_t>(text.data() + len - pos);
  if (rest > 0)
    got += base64_decode_stream(&pos, rest, pieces.data() + got, pieces.size() - got);
  if (got != n || std::memcmp(pieces.data(), whole.data(), n) != 0)
    std::abort();
  // Decoded bytes encode and decode back to themselves.
  if (n > 0) {
    std::string encoded(base64_encode_len(whole.data(), n), '\0');
    if (base64_encode(whole.data(), n, encoded.data(), encoded.size()) != encoded.size())
      std::abort();
    std::vector<unsigned char> back(base64_decode_len(encoded.data(), encoded.size()) + 1);
    if (base64_decode(encoded.data(), encoded.size(), back.data(), back.size()) != n ||
        std::memcmp(back.data(), whole.data(), n) != 0)
      std::abort();
  }
}

void Hex(const std::string& text) {
  std::vector<unsigned char> bytes(text.size() / 2 + 1);
  const std::uint32_t n =
      hex2bin(text.data(), static_cast<std::uint32_t>(text.size()), bytes.data());
  if (n != text.size() / 2)
    std::abort();
  std::string digits(2 * n + 1, '\0');
  if (n > 0 && bin2hex(bytes.data(), n, digits.data()) != 2 * n)
    std::abort();
}

void Identifiers(const std::string& text) {
  unsigned char u[16];
  if (uuid_scan(text.c_str(), u) == 0) {
    char printed[39];
    uuid_sprint(printed, u);
    unsigned char again[16];
    if (uuid_scan(printed, again) != 0 || uuid_compare(u, again) != 0)
      std::abort();
  }
  unsigned char mac[6];
  if (inet_parse_mac(text.c_str(), mac) == 0) {
    char printed[32];
    inet_strfmac(mac, printed);
  }
}

void Url(const std::string& text) {
  std::vector<char> out(text.size() + 1);
  if (!text.empty() &&
      url_decode(text.data(), static_cast<std::uint32_t>(text.size()), out.data(),
                 static_cast<std::uint32_t>(out.size())) < 0)
    std::abort();
  if (url_t* url = url_alloc(text.c_str()))
    url_free(url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Text up to the first NUL, as the C callers see it.
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string text = raw.substr(0, raw.find('\0'));
  Base64(raw);
  Hex(raw);
  Identifiers(text);
  Url(text);
  return 0;
}
