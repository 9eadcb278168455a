#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace sceneanalyzer {

// A double cut toward zero into an int; values beyond the range saturate and
// an undefined value gives 0, so no degenerate input reaches an undefined
// conversion.
inline std::int32_t SafeTrunc(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

inline std::int32_t Saturate(std::int64_t v) {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace sceneanalyzer
