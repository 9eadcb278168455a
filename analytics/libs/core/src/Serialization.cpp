#include <cstdint>

#include "analytics/userdata/Primitive.h"

namespace analytics::userdata {

std::uint16_t EndianReverse16(std::uint16_t value) {
  return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

}  // namespace analytics::userdata
