#pragma once

#include <cstdint>

#include "tavik/stl/Dimension.h"
#include "tavik/stl/Point.h"
#include "tavik/stl/Rectangle.h"

namespace tavik::draw {

using UINT32 = std::uint32_t;
using INT32 = std::int32_t;
using Dimension = tavik::stl::Dimension<short>;

// Builds a four-character code whose first character is the least significant
// byte, so that the value stored little-endian spells the code.
constexpr std::uint32_t FourCc(const char (&code)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])) << 24;
}

}  // namespace tavik::draw
