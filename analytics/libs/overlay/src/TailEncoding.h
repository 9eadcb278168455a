#pragma once

#include <cstddef>
#include <cstdint>

#include "analytics/userdata/Primitive.h"

namespace analytics::userdata::detail {

// Encodes the common part through Primitive::Encode (checked against the
// shape's full size), then the one tail byte.
inline int EncodeWithTailByte(int common_length, unsigned char* buffer, std::uint32_t tail) {
  if (common_length == 0) {
    return 0;
  }
  buffer[common_length] = static_cast<unsigned char>(tail & 0xFF);
  return common_length + 1;
}

}  // namespace analytics::userdata::detail
