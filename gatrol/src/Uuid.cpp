#include "tavik/gatrol/model/Uuid.h"

#include <cstdio>
#include <cstring>

#include "tavik/cutil/uuid.h"

namespace tavik::gatrol::model {

_uuid_t::_uuid_t(bool random) {
  if (random) {
    uuid_create(bytes_);
  } else {
    std::memset(bytes_, 0, sizeof bytes_);
  }
}

_uuid_t::_uuid_t(const std::string& text) {
  // uuid_scan tries the braced, dashed and plain forms in that order and
  // leaves the bytes alone on failure.
  std::memset(bytes_, 0, sizeof bytes_);
  unsigned char parsed[16];
  if (uuid_scan(text.c_str(), parsed) == 0) {
    std::memcpy(bytes_, parsed, sizeof bytes_);
  }
}

std::string _uuid_t::ToString(int format) const {
  const char* pattern = UUID_FORMAT_BRACED;
  if (format == kDashed) {
    pattern = UUID_FORMAT_DASHED;
  } else if (format == kPlain) {
    pattern = UUID_FORMAT_PLAIN;
  }
  char buffer[40];
  uuid_sprintf(buffer, pattern, bytes_);
  return buffer;
}

bool _uuid_t::IsZero() const {
  static const unsigned char kZero[16] = {};
  return std::memcmp(bytes_, kZero, sizeof bytes_) == 0;
}

bool _uuid_t::operator<(const _uuid_t& other) const {
  return std::memcmp(bytes_, other.bytes_, sizeof bytes_) < 0;
}

bool _uuid_t::operator==(const _uuid_t& other) const {
  return std::memcmp(bytes_, other.bytes_, sizeof bytes_) == 0;
}

}  // namespace tavik::gatrol::model
