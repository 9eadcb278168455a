#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace tavik::vorlan::onvif {

// Truncation towards zero of the coordinate arithmetic. A value the target
// cannot hold saturates and NaN gives 0, where the plain conversion would be
// undefined: the moves check nothing themselves.
inline std::int64_t TruncateToInt64(double value) {
  if (std::isnan(value))
    return 0;
  // 2^63 as a double; the range of int64 ends just below it.
  constexpr double kLimit = 9223372036854775808.0;
  if (value >= kLimit)
    return std::numeric_limits<std::int64_t>::max();
  if (value < -kLimit)
    return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// Truncated and bounded to a billion either way, far beyond any angle, so
// that the coordinate arithmetic on it stays within 64 bits.
inline std::int64_t TruncateBounded(double value) {
  constexpr std::int64_t kBound = 1000000000;
  const std::int64_t v = TruncateToInt64(value);
  return v > kBound ? kBound : v < -kBound ? -kBound : v;
}

inline int SaturateToInt(std::int64_t value) {
  if (value > std::numeric_limits<int>::max())
    return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min())
    return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

inline int TruncateToInt(double value) {
  return SaturateToInt(TruncateToInt64(value));
}

inline unsigned TruncateToUnsigned(double value) {
  const std::int64_t v = TruncateToInt64(value);
  if (v <= 0)
    return 0;
  if (v > std::numeric_limits<unsigned>::max())
    return std::numeric_limits<unsigned>::max();
  return static_cast<unsigned>(v);
}

}  // namespace tavik::vorlan::onvif
