#include "analytics/ImageUtils.h"

#include <cstring>

void ImageUpSampleDouble(const uint8_t* src, uint8_t* dst, int width, int height) {
  const int half_width = width / 2;
  if (half_width <= 0) {
    return;
  }
  for (int r = 0; r < height; ++r) {
    const int source_row = r / 2 < height / 2 ? r / 2 : height / 2 - 1;
    if (source_row < 0) {
      return;
    }
    const uint8_t* in = src + source_row * half_width;
    uint8_t* out = dst + r * width;
    for (int c = 0; c < width; ++c) {
      // An odd last column repeats the last source pixel.
      const int source = c / 2 < half_width ? c / 2 : half_width - 1;
      out[c] = in[source];
    }
  }
}

void ImUpsamplingBy4(const uint8_t* src, uint8_t* dst, int subWidth, int subHeight, int yStepScal,
                     int imageWidth) {
  const int row_step = 4 * subWidth + yStepScal;
  for (int r = 0; r < subHeight; ++r) {
    const uint8_t* in = src + r * subWidth;
    uint8_t* out = dst + static_cast<long>(r) * row_step;
    for (int c = 0; c < subWidth; ++c) {
      std::memset(out + 4 * c, in[c], 4);
    }
    for (int k = 1; k <= 3; ++k) {
      std::memcpy(out + k * imageWidth, out, static_cast<size_t>(imageWidth));
    }
  }
}

void ImageSubsamplingBy4(const uint8_t* src, uint8_t* dst, int subWidth, int subHeight,
                         int yStepScal, int imageWidth) {
  const int count = subWidth / 4 * 4;
  const int row_step = 4 * count + yStepScal;
  for (int r = 0; r < subHeight; ++r) {
    const uint8_t* in = src + static_cast<long>(r) * row_step;
    uint8_t* out = dst + r * subWidth;
    for (int c = 0; c < count; ++c) {
      unsigned sum = 0;
      for (int k = 0; k < 4; ++k) {
        const uint8_t* line = in + k * imageWidth + 4 * c;
        sum += line[0] + line[1] + line[2] + line[3];
      }
      // The sum is kept to 8 bits, as the engines' masks expect.
      const uint8_t s = static_cast<uint8_t>(sum);
      out[c] = s <= 1 ? s : 16;
    }
  }
}
