#include "tavik/core/Base64.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "tavik/cutil/base64.h"

namespace tavik::core {
namespace {

constexpr std::size_t kMaxText = std::numeric_limits<uint32_t>::max();

}  // namespace

std::string Base64::Encode(const void* data, unsigned size) {
  const uint32_t length = base64_encode_len(data, size);
  if (length == 0) {
    return std::string();
  }
  std::string out(length, '\0');
  const uint32_t written = base64_encode(data, size, out.data(), length);
  out.resize(written);
  return out;
}

std::string Base64::Encode(const std::string& bytes) {
  if (bytes.size() > kMaxText) {
    return std::string();
  }
  return Encode(bytes.data(), static_cast<unsigned>(bytes.size()));
}

unsigned Base64::Decode(const std::string& text, void* out, unsigned out_size) {
  if (text.size() > kMaxText) {
    return 0;
  }
  const auto length = static_cast<uint32_t>(text.size());
  std::vector<unsigned char> work(base64_decode_len(text.data(), length));
  if (work.empty()) {
    return 0;
  }
  const uint32_t decoded =
      base64_decode(text.data(), length, work.data(), static_cast<uint32_t>(work.size()));
  const unsigned stored = std::min<unsigned>(out_size, decoded);
  if (stored > 0) {
    std::memcpy(out, work.data(), stored);
  }
  return stored;
}

std::string Base64::Decode(const std::string& text) {
  if (text.size() > kMaxText) {
    return std::string();
  }
  std::string out(text.size(), '\0');
  out.resize(Decode(text, out.data(), static_cast<unsigned>(out.size())));
  return out;
}

}  // namespace tavik::core
