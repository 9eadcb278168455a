#pragma once

#include <cmath>
#include <limits>

namespace tavik::vorlan {

// A decimal frame rate (frames per second) as the whole frames per
// kilosecond the stream descriptions hold: value x 1000, truncated toward
// zero after a nudge of 1e-6, because the binary double of a client's 29.97 is
// 29969.999... and plain truncation would store 29969. Values beyond the int
// range are clamped to it and a NaN gives 0, so no text a client sends makes
// the conversion undefined.
inline int FramesPerKiloSecond(double frames_per_second) {
  if (std::isnan(frames_per_second))
    return 0;
  const double scaled = frames_per_second * 1000.0 + 1e-6;
  if (scaled >= static_cast<double>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  if (scaled <= static_cast<double>(std::numeric_limits<int>::min()))
    return std::numeric_limits<int>::min();
  return static_cast<int>(std::trunc(scaled));
}

}  // namespace tavik::vorlan
