#include "YuvConverters.h"

#include <cstddef>
#include <cstring>

namespace analytics {
namespace {

using Byte = unsigned char;

// Interleaved 4:2:2, every two pixels four bytes; `y0`, `y1` the luma
// positions and `c0`, `c1` the two chroma positions within them.
int ConvertInterleaved422(const Byte* src, Byte* dst, int width, int height, int y0, int c0,
                          int y1, int c1) {
  const size_t w = static_cast<size_t>(width);
  const size_t pitch = w * 2;
  Byte* chroma = dst + w * static_cast<size_t>(height);
  for (int j = 0; j + 1 < height; j += 2) {
    const Byte* row0 = src + static_cast<size_t>(j) * pitch;
    const Byte* row1 = row0 + pitch;
    Byte* luma0 = dst + static_cast<size_t>(j) * w;
    Byte* luma1 = luma0 + w;
    Byte* pairs = chroma + static_cast<size_t>(j / 2) * w;
    for (size_t i = 0; i + 4 <= pitch; i += 4) {
      const size_t x = i / 2;
      luma0[x] = row0[i + y0];
      luma0[x + 1] = row0[i + y1];
      luma1[x] = row1[i + y0];
      luma1[x + 1] = row1[i + y1];
      pairs[x] = static_cast<Byte>((row0[i + c0] + row1[i + c0]) >> 1);
      pairs[x + 1] = static_cast<Byte>((row0[i + c1] + row1[i + c1]) >> 1);
    }
  }
  return 0;
}

int ConvertIYCY422_YCC420SP(char* src, char* dst, int width, int height) {
  return ConvertInterleaved422(reinterpret_cast<const Byte*>(src), reinterpret_cast<Byte*>(dst),
                               width, height, 0, 1, 2, 3);
}

int ConvertICYC422_YCC420SP(char* src, char* dst, int width, int height) {
  return ConvertInterleaved422(reinterpret_cast<const Byte*>(src), reinterpret_cast<Byte*>(dst),
                               width, height, 1, 0, 3, 2);
}

int ConvertDYCC420_YCC420SP(char* src, char* dst, int width, int height) {
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::memcpy(dst, src, pixels);
  const Byte* u = reinterpret_cast<const Byte*>(src) + pixels;
  const Byte* v = u + pixels / 4;
  Byte* pairs = reinterpret_cast<Byte*>(dst) + pixels;
  for (size_t i = 0; i < pixels / 4; ++i) {
    pairs[2 * i] = u[i];
    pairs[2 * i + 1] = v[i];
  }
  return 0;
}

int ConvertDYCC422_YCC420SP(char* src, char* dst, int width, int height) {
  const size_t w = static_cast<size_t>(width);
  const size_t pixels = w * static_cast<size_t>(height);
  std::memcpy(dst, src, pixels);
  const size_t half = w / 2;
  const Byte* u = reinterpret_cast<const Byte*>(src) + pixels;
  const Byte* v = u + half * static_cast<size_t>(height);
  Byte* chroma = reinterpret_cast<Byte*>(dst) + pixels;
  for (int j = 0; j + 1 < height; j += 2) {
    const size_t r0 = static_cast<size_t>(j) * half;
    const size_t r1 = r0 + half;
    Byte* pairs = chroma + static_cast<size_t>(j / 2) * w;
    for (size_t i = 0; i < half; ++i) {
      pairs[2 * i] = static_cast<Byte>((u[r0 + i] + u[r1 + i]) >> 1);
      pairs[2 * i + 1] = static_cast<Byte>((v[r0 + i] + v[r1 + i]) >> 1);
    }
  }
  return 0;
}

}  // namespace

int ConvertDYCC444_YCC420SP(char* src, char* dst, int width, int height) {
  const size_t w = static_cast<size_t>(width);
  const size_t pixels = w * static_cast<size_t>(height);
  std::memcpy(dst, src, pixels);
  const Byte* u = reinterpret_cast<const Byte*>(src) + pixels;
  const Byte* v = u + pixels;
  Byte* chroma = reinterpret_cast<Byte*>(dst) + pixels;
  for (int j = 0; j + 1 < height; j += 2) {
    const size_t r0 = static_cast<size_t>(j) * w;
    const size_t r1 = r0 + w;
    Byte* pairs = chroma + static_cast<size_t>(j / 2) * w;
    for (size_t i = 0; i + 1 < w; i += 2) {
      pairs[i] = static_cast<Byte>((u[r0 + i] + u[r0 + i + 1] + u[r1 + i] + u[r1 + i + 1]) >> 2);
      pairs[i + 1] =
          static_cast<Byte>((v[r0 + i] + v[r0 + i + 1] + v[r1 + i] + v[r1 + i + 1]) >> 2);
    }
  }
  return 0;
}

YCC420SP_Converter GetYUVConverter(MediaType sourceType, bool& supported) {
  supported = true;
  switch (sourceType) {
    case kYCC420SP:
      return nullptr;
    case kDYCC420:
      return ConvertDYCC420_YCC420SP;
    case kDYCC422:
      return ConvertDYCC422_YCC420SP;
    case kDYCC444:
      return ConvertDYCC444_YCC420SP;
    case kICYC422:
      return ConvertICYC422_YCC420SP;
    case kIYCY422:
      return ConvertIYCY422_YCC420SP;
    default:
      supported = false;
      return nullptr;
  }
}

}  // namespace analytics
