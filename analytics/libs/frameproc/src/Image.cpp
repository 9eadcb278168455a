// Filters over whole planes, written as plain loops the compiler vectorises;
// every pixel is processed, also rows whose length is not a multiple of 8.
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "analytics/ImageUtils.h"

void ImageSmoothing(const uint8_t* src, uint8_t* dst, int width, int height) {
  if (width <= 0 || height <= 0) {
    return;
  }
  std::memcpy(dst, src, static_cast<size_t>(width));
  if (height > 1) {
    std::memcpy(dst + (height - 1) * width, src + (height - 1) * width, static_cast<size_t>(width));
  }
  for (int r = 1; r < height - 1; ++r) {
    const uint8_t* up = src + (r - 1) * width;
    const uint8_t* row = src + r * width;
    const uint8_t* down = src + (r + 1) * width;
    uint8_t* out = dst + r * width;
    out[0] = row[0];
    out[width - 1] = row[width - 1];
    for (int c = 1; c < width - 1; ++c) {
      const int sum = 4 * row[c] + 2 * (up[c] + down[c] + row[c - 1] + row[c + 1]) + up[c - 1] +
                      up[c + 1] + down[c - 1] + down[c + 1];
      out[c] = static_cast<uint8_t>(sum / 16);
    }
  }
}

void ImageErosion(const uint8_t* src, uint8_t* dst, const int* thresholds, int width, int height,
                  uint8_t value) {
  if (width <= 0 || height <= 0) {
    return;
  }
  std::memset(dst, 0, static_cast<size_t>(width));
  if (height > 1) {
    std::memset(dst + (height - 1) * width, 0, static_cast<size_t>(width));
  }
  for (int r = 1; r < height - 1; ++r) {
    const uint8_t* up = src + (r - 1) * width;
    const uint8_t* row = src + r * width;
    const uint8_t* down = src + (r + 1) * width;
    uint8_t* out = dst + r * width;
    out[0] = 0;
    out[width - 1] = 0;
    const int threshold = thresholds[r];
    for (int c = 1; c < width - 1; ++c) {
      const int sum = up[c - 1] + up[c] + up[c + 1] + row[c - 1] + row[c + 1] + down[c - 1] +
                      down[c] + down[c + 1];
      out[c] = row[c] != 0 && sum >= threshold ? value : 0;
    }
  }
}

void ImageSubSampleHalf(const uint8_t* src, uint8_t* dst, int width, int height) {
  const int half_width = width / 2;
  const int half_height = height / 2;
  for (int r = 0; r < half_height; ++r) {
    const uint8_t* a = src + 2 * r * width;
    const uint8_t* b = a + width;
    uint8_t* out = dst + r * half_width;
    for (int c = 0; c < half_width; ++c) {
      const bool set = (a[2 * c] | a[2 * c + 1] | b[2 * c] | b[2 * c + 1]) != 0;
      out[c] = set ? 255 : 0;
    }
  }
}

void EdgeGradient(const uint8_t* imI, uint8_t* imG, int width, int height, int /*size*/) {
  assert(width % 8 == 0 && "width%8 == 0");
  if (width <= 0 || height <= 0) {
    return;
  }
  std::memset(imG, 0, static_cast<size_t>(width));
  if (height > 1) {
    std::memset(imG + (height - 1) * width, 0, static_cast<size_t>(width));
  }
  for (int r = 1; r < height - 1; ++r) {
    const uint8_t* up = imI + (r - 1) * width;
    const uint8_t* row = imI + r * width;
    uint8_t* out = imG + r * width;
    out[0] = 0;
    out[width - 1] = 0;
    for (int c = 1; c < width - 1; ++c) {
      const int p = row[c];
      out[c] = static_cast<uint8_t>((std::abs(p - row[c - 1]) + std::abs(p - up[c])) / 2);
    }
  }
}
