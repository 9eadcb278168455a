// Per-pixel kernels of the background model. Written as plain loops over
// every pixel (tails shorter than eight included) that the compiler
// vectorises; the results are those of the fixed-point definitions in
// Background.h.
#include <cassert>
#include <cstdlib>

#include "analytics/Background.h"

namespace {

inline uint8_t Mask(bool set, uint8_t roi) {
  return set ? roi : 0;
}

}  // namespace

void MotionFromBackground(const uint8_t* y, const uint8_t* bgy, const uint8_t* bgyvar,
                          const uint8_t* roi, uint8_t* motion, int size, int sens) {
  assert(sens >= 0 && "sens >= 0");
  assert(sens <= 255 && "sens <= 255");
  for (int i = 0; i < size; ++i) {
    const int d = std::abs(static_cast<int>(y[i]) - static_cast<int>(bgy[i]));
    motion[i] = Mask(d > static_cast<int>(bgyvar[i]) * sens, roi[i]);
  }
}

void MotionFromBackgroundUpdate(const uint8_t* y, uint8_t* bgy, uint8_t* bgyvar, const uint8_t* roi,
                                uint8_t* motion, const uint8_t* yBigObj, uint32_t* bgyS,
                                uint32_t* bgyvarS, int size, int sens, int minVar, int bgBits) {
  assert(sens >= 0 && "sens >= 0");
  assert(sens <= 255 && "sens <= 255");
  const int64_t low = static_cast<int64_t>(minVar) << bgBits;
  const int64_t high = static_cast<int64_t>(30) << bgBits;
  for (int i = 0; i < size; ++i) {
    if (yBigObj[i] != 0) {
      continue;
    }
    const int d = static_cast<int>(y[i]) - static_cast<int>(bgy[i]);
    const int ad = std::abs(d);
    const bool moving = ad > static_cast<int>(bgyvar[i]) * sens;
    motion[i] = Mask(moving, roi[i]);
    if (moving) {
      continue;
    }
    const int64_t bg = static_cast<int64_t>(bgyS[i]) + d;
    bgyS[i] = static_cast<uint32_t>(bg);
    bgy[i] = static_cast<uint8_t>(bg >> bgBits);
    int64_t var = static_cast<int64_t>(bgyvarS[i]) + (ad - static_cast<int>(bgyvar[i]));
    var = var < low ? low : (var > high ? high : var);
    bgyvarS[i] = static_cast<uint32_t>(var);
    bgyvar[i] = static_cast<uint8_t>(var >> bgBits);
  }
}

void MotionFromBackgroundLongTerm(const uint8_t* y, const uint8_t* lbgy, const uint8_t* roi,
                                  uint8_t* motion, int size, int sens) {
  assert(sens >= 0 && "sens >= 0");
  assert(sens <= 32768 && "sens <= 32768");
  for (int i = 0; i < size; ++i) {
    const int d = std::abs(static_cast<int>(y[i]) - static_cast<int>(lbgy[i]));
    motion[i] = Mask(d > sens, roi[i]);
  }
}

void MotionFromBackgroundUpdateLongTerm(const uint8_t* y, uint8_t* lbgy, uint32_t* lbgyS,
                                        const uint8_t* roi, uint8_t* motion, int size, int sens,
                                        int bgBits) {
  assert(sens >= 0 && "sens >= 0");
  assert(sens <= 32768 && "sens <= 32768");
  for (int i = 0; i < size; ++i) {
    const int d = static_cast<int>(y[i]) - static_cast<int>(lbgy[i]);
    const bool moving = std::abs(d) > sens;
    motion[i] = Mask(moving, roi[i]);
    if (moving) {
      continue;
    }
    const int32_t bg = static_cast<int32_t>(lbgyS[i]) + d;
    lbgyS[i] = static_cast<uint32_t>(bg);
    const int32_t value = bg >> bgBits;
    lbgy[i] = static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
  }
}

void AlgGmmToBackgroundLongterm(const uint8_t* imBY, uint8_t* imLBY, uint32_t* lbgyS, int size,
                                int bgBits) {
  for (int i = 0; i < size; ++i) {
    imLBY[i] = imBY[i];
    lbgyS[i] = static_cast<uint32_t>(imLBY[i]) << bgBits;
  }
}

void AlgGmmEstBackground(const uint8_t* imY, uint8_t* imBY, BackgroundConfig* config) {
  const int size = config->size;
  const int slices = config->bgNumSlices > 0 ? config->bgNumSlices : 1;
  const int begin = static_cast<int>(static_cast<int64_t>(config->bgSliceNum) * size / slices);
  const int end = static_cast<int>(static_cast<int64_t>(config->bgSliceNum + 1) * size / slices);
  config->bgSliceNum = (config->bgSliceNum + 1) % slices;

  uint32_t* mean[3] = {config->bgIntImage[kIntGmmY1], config->bgIntImage[kIntGmmY2],
                       config->bgIntImage[kIntGmmY3]};
  uint32_t* count[3] = {config->bgIntImage[kIntGmmCount1], config->bgIntImage[kIntGmmCount2],
                        config->bgIntImage[kIntGmmCount3]};
  const uint32_t merge_distance = static_cast<uint32_t>(config->minSdist / 2);
  const int min_sdist = config->minSdist;

  for (int p = begin; p < end; ++p) {
    uint32_t y[3] = {mean[0][p], mean[1][p], mean[2][p]};
    uint32_t c[3] = {count[0][p], count[1][p], count[2][p]};

    // Components that came close merge into the later one.
    for (int i = 0; i < 2; ++i) {
      if (c[i] == 0) {
        continue;
      }
      for (int j = i + 1; j < 3; ++j) {
        const uint32_t distance = y[i] > y[j] ? y[i] - y[j] : y[j] - y[i];
        if (c[j] != 0 && distance < merge_distance) {
          y[j] = (y[i] + y[j]) / 2;
          c[j] += c[i];
          c[i] = 0;
          y[i] = 0;
          break;
        }
      }
    }

    int best = 0;
    if (c[1] > c[0])
      best = 1;
    if (c[2] > c[best])
      best = 2;
    imBY[p] = static_cast<uint8_t>(y[best] / 16);

    const int x = imY[p];
    int nearest = 0;
    int nearest_distance = std::abs(x - static_cast<int>(y[0] / 16));
    for (int k = 1; k < 3; ++k) {
      const int distance = std::abs(x - static_cast<int>(y[k] / 16));
      if (distance < nearest_distance) {
        nearest_distance = distance;
        nearest = k;
      }
    }
    int taker = nearest;
    if (nearest_distance >= min_sdist) {
      taker = 0;
      if (c[1] < c[taker])
        taker = 1;
      if (c[2] < c[taker])
        taker = 2;
      c[taker] = 1;
      y[taker] = static_cast<uint32_t>(x) * 16;
    } else {
      // A running sum with weight 1/16.
      y[taker] = y[taker] + static_cast<uint32_t>(x) - y[taker] / 16;
      c[taker] += 1;
    }
    for (int k = 0; k < 3; ++k) {
      if (k != taker && c[k] != 0) {
        c[k] -= 1;
      }
    }
    for (int k = 0; k < 3; ++k) {
      mean[k][p] = y[k];
      count[k][p] = c[k];
    }
  }
}
