#include <cstring>
#include <utility>

#include "tavik/crypto/Types.h"
#include "tavik/cutil/base64.h"

namespace tavik::crypto {

namespace {

UINT8* CopyBytes(const UINT8* data, UINT32 length) {
  if (data == nullptr || length == 0) {
    return nullptr;
  }
  auto* copy = new UINT8[length];
  std::memcpy(copy, data, length);
  return copy;
}

}  // namespace

_bigint_t::_bigint_t(const UINT8* data, UINT32 length)
    : length(data != nullptr ? length : 0), data(CopyBytes(data, length)) {}

_bigint_t::_bigint_t(const char* hex) {
  if (hex == nullptr) {
    return;
  }
  auto text_length = static_cast<UINT32>(std::strlen(hex));
  length = text_length / 2;
  if (length > 0) {
    data = new UINT8[length];
    hex2bin(hex, text_length, data);
  }
}

_bigint_t::_bigint_t(const _bigint_t& other)
    : length(other.data != nullptr ? other.length : 0), data(CopyBytes(other.data, other.length)) {}

_bigint_t& _bigint_t::operator=(const _bigint_t& other) {
  _bigint_t copy(other);
  swap(copy);
  return *this;
}

_bigint_t::~_bigint_t() {
  if (data != nullptr) {
    explicit_bzero(data, length);
    delete[] data;
  }
}

void _bigint_t::swap(_bigint_t& other) noexcept {
  std::swap(length, other.length);
  std::swap(data, other.data);
}

bool _bigint_t::operator==(const _bigint_t& other) const {
  return length == other.length && (length == 0 || std::memcmp(data, other.data, length) == 0);
}

std::string _bigint_t::ToString() const {
  if (length == 0) {
    return std::string();
  }
  std::string text(2 * static_cast<size_t>(length), '\0');
  bin2hex(data, length, text.data());
  return text;
}

}  // namespace tavik::crypto
