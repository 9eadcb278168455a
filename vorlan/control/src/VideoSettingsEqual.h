#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "soapH.h"

namespace tavik::vorlan {

// A frame rate or GOP length in thousandths, truncated toward zero and held
// to the 32-bit range; not-a-number is 0.
inline std::int32_t VideoSettingThousandths(double value) {
  const double scaled = value * 1000.0;
  if (std::isnan(scaled))
    return 0;
  if (scaled >= 2147483647.0)
    return std::numeric_limits<std::int32_t>::max();
  if (scaled <= -2147483648.0)
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(scaled);
}

// Whether two video channel records carry the same video settings: frame rate
// and GOP to the truncated thousandth, bit rate, size class and TV format
// exactly; the encoding name and the stored-video pruning are not compared.
// The same pointer (both null included) is equal; exactly one null is not.
inline bool VideoSettingsEqual(const CameraConfiguration__VideoChannel* a,
                               const CameraConfiguration__VideoChannel* b) {
  if (a == b)
    return true;
  if (a == nullptr || b == nullptr)
    return false;
  return VideoSettingThousandths(a->framerate) == VideoSettingThousandths(b->framerate) &&
         a->bitrate == b->bitrate && a->videosize == b->videosize && a->tvformat == b->tvformat &&
         VideoSettingThousandths(a->gop) == VideoSettingThousandths(b->gop);
}

}  // namespace tavik::vorlan
