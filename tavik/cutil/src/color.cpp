#include "tavik/cutil/color.h"

#include <cstring>

namespace {

// Standard coefficients times 4096, truncated towards zero.
constexpr int32_t kRgbToYccFull[9] = {1224, 2404, 466, -691, -1356, 2048, 2048, -1714, -333};
constexpr int32_t kYccToRgbFull[9] = {4096, 0, 5742, 4096, -1409, -2925, 4096, 7258, 0};
constexpr int32_t kRgbToYcc601[9] = {1051, 2064, 401, -607, -1191, 1799, 1799, -1506, -292};
constexpr int32_t kYccToRgb601[9] = {4769, 0, 6537, 4769, -1604, -3329, 4769, 8262, 0};
constexpr int32_t kRgbToYcc709[9] = {747, 2515, 253, -412, -1386, 1799, 1799, -1634, -164};
constexpr int32_t kYccToRgb709[9] = {4769, 0, 7343, 4769, -873, -2182, 4769, 8652, 0};

constexpr int32_t kHalf = 2048;

// Rounds a Q12 sum to the nearest integer; >> on a negative value is an
// arithmetic shift (division towards minus infinity).
constexpr int32_t Round(int32_t q12) {
  return (q12 + kHalf) >> 12;
}

constexpr uint8_t Clamp(int32_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Forward conversion; Y gains y_offset, Cb and Cr gain 128. Only the full
// range can exceed a byte (Cb or Cr of 256), so the limit is harmless for
// the studio ranges.
void Forward(const int32_t* m, int32_t y_offset, const uint8_t* in, uint8_t* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i, in += 3, out += 3) {
    int32_t r = in[0], g = in[1], b = in[2];
    int32_t y = Round(m[0] * r + m[1] * g + m[2] * b) + y_offset;
    int32_t cb = Round(m[3] * r + m[4] * g + m[5] * b) + 128;
    int32_t cr = Round(m[6] * r + m[7] * g + m[8] * b) + 128;
    out[0] = Clamp(y);
    out[1] = Clamp(cb);
    out[2] = Clamp(cr);
  }
}

// Inverse conversion: the luma term is m[0] * (Y - y_offset) for every row.
inline void InversePixel(const int32_t* m, int32_t y_offset, int32_t y_in, int32_t cb_in,
                         int32_t cr_in, uint8_t* out) {
  int32_t y = m[0] * (y_in - y_offset) + kHalf;
  int32_t cb = cb_in - 128;
  int32_t cr = cr_in - 128;
  out[0] = Clamp((y + m[1] * cb + m[2] * cr) >> 12);
  out[1] = Clamp((y + m[4] * cb + m[5] * cr) >> 12);
  out[2] = Clamp((y + m[7] * cb + m[8] * cr) >> 12);
}

void Inverse(const int32_t* m, int32_t y_offset, const uint8_t* in, uint8_t* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i, in += 3, out += 3) {
    InversePixel(m, y_offset, in[0], in[1], in[2], out);
  }
}

}  // namespace

extern "C" {

void get_rgb_to_ycc(int32_t m[9]) {
  std::memcpy(m, kRgbToYccFull, sizeof kRgbToYccFull);
}
void get_ycc_to_rgb(int32_t m[9]) {
  std::memcpy(m, kYccToRgbFull, sizeof kYccToRgbFull);
}
void get_rgb_to_ycc601(int32_t m[9]) {
  std::memcpy(m, kRgbToYcc601, sizeof kRgbToYcc601);
}
void get_ycc_to_rgb601(int32_t m[9]) {
  std::memcpy(m, kYccToRgb601, sizeof kYccToRgb601);
}
void get_rgb_to_ycc709(int32_t m[9]) {
  std::memcpy(m, kRgbToYcc709, sizeof kRgbToYcc709);
}
void get_ycc_to_rgb709(int32_t m[9]) {
  std::memcpy(m, kYccToRgb709, sizeof kYccToRgb709);
}

void srgb_to_yccfull(const uint8_t* in, uint8_t* out, uint32_t n) {
  Forward(kRgbToYccFull, 0, in, out, n);
}
void srgb_to_yccbt601(const uint8_t* in, uint8_t* out, uint32_t n) {
  Forward(kRgbToYcc601, 16, in, out, n);
}
void srgb_to_yccbt709(const uint8_t* in, uint8_t* out, uint32_t n) {
  Forward(kRgbToYcc709, 16, in, out, n);
}

void yccfull_to_srgb(const uint8_t* in, uint8_t* out, uint32_t n) {
  Inverse(kYccToRgbFull, 0, in, out, n);
}
void yccbt601_to_srgb(const uint8_t* in, uint8_t* out, uint32_t n) {
  Inverse(kYccToRgb601, 16, in, out, n);
}
void yccbt709_to_srgb(const uint8_t* in, uint8_t* out, uint32_t n) {
  Inverse(kYccToRgb709, 16, in, out, n);
}

void cyc422_to_srgb(const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride,
                    uint8_t* dst) {
  // Rows are counted in 32 bits: a narrower counter would never reach a
  // large height and run past the output.
  for (uint32_t row = 0; row < height; ++row) {
    const uint8_t* s = src + static_cast<size_t>(row) * stride;
    uint8_t* d = dst + static_cast<size_t>(row) * width * 3;
    uint32_t x = 0;
    for (; x + 1 < width; x += 2, s += 4, d += 6) {
      InversePixel(kYccToRgbFull, 0, s[1], s[0], s[2], d);
      InversePixel(kYccToRgbFull, 0, s[3], s[0], s[2], d + 3);
    }
    if (x < width) {
      InversePixel(kYccToRgbFull, 0, s[1], s[0], s[2], d);
    }
  }
}

}  // extern "C"
