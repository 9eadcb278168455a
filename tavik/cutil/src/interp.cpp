#include "tavik/cutil/interp.h"

#include <assert.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr int64_t kPi = 102944;
constexpr int64_t kTwoPi = 205888;

#if defined(__SIZEOF_INT128__)
__extension__ typedef __int128 Wide;
#else
typedef int64_t Wide;
#endif

// Scratch memory is tiny; not getting it leaves no sensible result, so the
// process stops the way the other internal invariants of this file do.
[[noreturn]] void AssertFail(const char* expr, int line, const char* func) {
  __assert_fail(expr, "source/interp", static_cast<unsigned>(line), func);
}

// A scratch array of n values; stops the process when it cannot be had, the
// assertion naming the array (expr) and the caller.
template <typename T>
T* Scratch(int n, const char* expr, int line, const char* func) {
  auto* p = static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(n)));
  if (p == nullptr) {
    AssertFail(expr, line, func);
  }
  return p;
}

// Brings an angle into [-pi, pi] exactly as repeated subtraction or addition of
// 2 pi would, without looping or overflowing for far angles.
int32_t WrapAngle(int64_t x) {
  if (x > kPi) {
    x -= ((x - kPi + kTwoPi - 1) / kTwoPi) * kTwoPi;
  } else if (x < -kPi) {
    x += ((-kPi - x + kTwoPi - 1) / kTwoPi) * kTwoPi;
  }
  return static_cast<int32_t>(x);
}

int16_t Saturate16(int64_t v) {
  if (v > std::numeric_limits<int16_t>::max()) {
    return std::numeric_limits<int16_t>::max();
  }
  if (v < std::numeric_limits<int16_t>::min()) {
    return std::numeric_limits<int16_t>::min();
  }
  return static_cast<int16_t>(v);
}

// Number of points of a usable curve, 0 when the curve cannot be used at all.
int PointCount(const interp_curve* curve) {
  if (curve->points == nullptr || curve->npoints < 1 || curve->npoints > 32767) {
    return 0;
  }
  return curve->npoints;
}

int TableLength(const interp_curve* curve, int n) {
  return curve->points[n - 1].x - curve->points[0].x + 1;
}

// Spline curves need strictly increasing x: equal abscissae divide by zero.
bool StrictlyIncreasing(const interp_point* p, int n) {
  for (int i = 1; i < n; ++i) {
    if (p[i].x <= p[i - 1].x) {
      return false;
    }
  }
  return true;
}

// Every point must lie within the table, or a segment would be drawn outside it.
bool WithinTable(const interp_point* p, int n) {
  for (int i = 0; i < n; ++i) {
    if (p[i].x < p[0].x || p[i].x > p[n - 1].x) {
      return false;
    }
  }
  return true;
}

bool ValidSpline(const interp_curve* curve, int* n) {
  *n = PointCount(curve);
  return *n > 0 && StrictlyIncreasing(curve->points, *n);
}

}  // namespace

extern "C" {

int32_t reciprocal(int32_t a, int n) {
  if (n < 0 || n > 30) {
    return 0;
  }
  const int32_t big_n = int32_t{1} << n;
  const uint32_t abs_a = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
  int32_t acc = 0;
  int32_t q = 0;
  for (int k = n; k >= 0; --k) {
    const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(acc) + (abs_a << k));
    if (big_n >= t) {
      q += int32_t{1} << k;
      acc = t;
    }
  }
  return a < 0 ? -q : q;
}

int32_t sin_q15(int32_t x) {
  x = WrapAngle(x);
  const int32_t ax = x < 0 ? -x : x;
  const int32_t y = ((((-13279 * ax) >> 15) + 41722) * x) >> 15;
  const int32_t ay = y < 0 ? -y : y;
  const int32_t e = ((y * ay) >> 15) - y;
  return y + ((7373 * e) >> 15);
}

int32_t sinc_q15(int32_t x) {
  if (x == 0) {
    return 32768;
  }
  // pi x in Q15; kept in 64 bits so that large x wrap instead of overflowing.
  const int64_t t = (static_cast<int64_t>(x) * 6434) >> 11;
  const int64_t s = sin_q15(WrapAngle(t));
  return static_cast<int32_t>((s * 32768) / t);
}

int32_t Lanczos_q15(int32_t a, int32_t x) {
  const int64_t m = a > 8 ? 8 : a;
  const int64_t ax = x < 0 ? -static_cast<int64_t>(x) : x;
  if (ax >= m * 32768) {
    return 0;
  }
  const int64_t v = static_cast<int64_t>(sinc_q15(x)) *
                    sinc_q15(static_cast<int32_t>(x / static_cast<int32_t>(m)));
  return static_cast<int32_t>(v >> 15);
}

int ceil_log2(uint32_t v) {
  int bits = 0;
  while (v != 0) {
    v >>= 1;
    ++bits;
  }
  return bits;
}

int spline_c(const interp_curve* curve, int32_t* y2) {
  if (curve == nullptr || y2 == nullptr) {
    return 0;
  }
  int n = 0;
  if (!ValidSpline(curve, &n)) {
    return -1;
  }
  const interp_point* pt = curve->points;
  auto* u = Scratch<int32_t>(n, "u != ((void *)0)", __LINE__, __func__);
  // Q8 throughout, every quotient truncated toward zero. Products are formed
  // in 64 bits so that steep curves do not wrap.
  u[0] = 0;
  y2[0] = 0;
  for (int i = 1; i < n - 1; ++i) {
    const int64_t dx_prev = pt[i].x - pt[i - 1].x;
    const int64_t dx_next = pt[i + 1].x - pt[i].x;
    const int64_t dx_span = pt[i + 1].x - pt[i - 1].x;
    const int64_t sig = (dx_prev * 256) / dx_span;
    const int64_t p = ((sig * y2[i - 1]) >> 8) + 512;
    y2[i] = static_cast<int32_t>(((sig - 256) * 256) / p);
    const int64_t d = (static_cast<int64_t>(pt[i + 1].y - pt[i].y) * 256) / dx_next -
                      (static_cast<int64_t>(pt[i].y - pt[i - 1].y) * 256) / dx_prev;
    const int64_t r = (6 * d) / dx_span - ((static_cast<int64_t>(u[i - 1]) * sig) >> 8);
    u[i] = static_cast<int32_t>((r * 256) / p);
  }
  y2[n - 1] = 0;
  for (int k = n - 2; k >= 0; --k) {
    const int64_t v = u[k] + ((static_cast<int64_t>(y2[k]) * y2[k + 1]) >> 8);
    y2[k] = static_cast<int32_t>(v);
  }
  std::free(u);
  return 0;
}

void spline_float(const interp_curve* curve, float* y2) {
  if (curve == nullptr || y2 == nullptr) {
    return;
  }
  int n = 0;
  if (!ValidSpline(curve, &n)) {
    return;
  }
  const interp_point* pt = curve->points;
  auto* u = Scratch<float>(n, "u != ((void *)0)", __LINE__, __func__);
  u[0] = 0.0f;
  y2[0] = 0.0f;
  for (int i = 1; i < n - 1; ++i) {
    const float dx_prev = static_cast<float>(pt[i].x - pt[i - 1].x);
    const float dx_next = static_cast<float>(pt[i + 1].x - pt[i].x);
    const float dx_span = static_cast<float>(pt[i + 1].x - pt[i - 1].x);
    const float sig = dx_prev / dx_span;
    const float p = 2.0f + sig * y2[i - 1];
    y2[i] = (sig - 1.0f) / p;
    const float d = static_cast<float>(pt[i + 1].y - pt[i].y) / dx_next -
                    static_cast<float>(pt[i].y - pt[i - 1].y) / dx_prev;
    u[i] = (6.0f * d / dx_span - sig * u[i - 1]) / p;
  }
  y2[n - 1] = 0.0f;
  for (int k = n - 2; k >= 0; --k) {
    y2[k] = y2[k] * y2[k + 1] + u[k];
  }
  std::free(u);
}

void spline_interpolate_float(const interp_curve* curve, float* out) {
  if (curve == nullptr || out == nullptr) {
    return;
  }
  int n = 0;
  if (!ValidSpline(curve, &n)) {
    return;
  }
  const int len = TableLength(curve, n);
  const interp_point* pt = curve->points;
  for (int k = 0; k < len; ++k) {
    out[k] = 0.0f;
  }
  auto* y2 = Scratch<float>(n, "y2 != ((void *)0)", __LINE__, __func__);
  spline_float(curve, y2);
  for (int i = 0; i < n - 1; ++i) {
    const int hi = pt[i + 1].x - pt[i].x;
    const float h = static_cast<float>(hi);
    const float y0 = pt[i].y;
    const float y1 = pt[i + 1].y;
    float* row = out + (pt[i].x - pt[0].x);
    for (int j = 0; j <= hi; ++j) {
      const float b = static_cast<float>(j) / h;
      const float a = static_cast<float>(hi - j) / h;
      const float cubic = ((b * b) * b - b) * y2[i + 1] + ((a * a) * a - a) * y2[i];
      row[j] = (b * y1 + a * y0) + ((cubic * h) * h) / 6.0f;
    }
  }
  std::free(y2);
}

int spline_interpolate(const interp_curve* curve, int16_t* out) {
  if (curve == nullptr || out == nullptr || curve->kind != INTERP_KIND_SPLI) {
    return -1;
  }
  int n = 0;
  if (!ValidSpline(curve, &n)) {
    return -1;
  }
  const int len = TableLength(curve, n);
  const interp_point* pt = curve->points;
  std::memset(out, 0, sizeof(int16_t) * static_cast<size_t>(len));
  auto* y2 = Scratch<int32_t>(n, "y2 != ((void *)0)", __LINE__, __func__);
  spline_c(curve, y2);
  for (int i = 0; i < n - 1; ++i) {
    // Exact integer evaluation; the cubic terms are widened because segments
    // wider than about 1290 overflow 32 bits.
    const int64_t h = pt[i + 1].x - pt[i].x;
    const int64_t dy = pt[i + 1].y - pt[i].y;
    const int64_t h2 = h * h;
    const int64_t divisor = 6 * h;
    int16_t* row = out + (pt[i].x - pt[0].x);
    for (int64_t j = 0; j <= h; ++j) {
      const int64_t k = h - j;
      const Wide right = static_cast<Wide>(y2[i + 1]) * (j * j * j - j * h2);
      const Wide left = static_cast<Wide>(y2[i]) * (k * k * k - k * h2);
      const Wide sum =
          static_cast<Wide>(6 * h * pt[i].y + 3 * h + 6 * j * dy) + (right >> 8) + (left >> 8);
      const Wide q = sum / divisor;
      row[j] = q > INT16_MAX ? INT16_MAX : (q < INT16_MIN ? INT16_MIN : static_cast<int16_t>(q));
    }
  }
  std::free(y2);
  return 0;
}

int linear_interpolate(const interp_curve* curve, int16_t* out) {
  if (curve == nullptr || out == nullptr || curve->kind != INTERP_KIND_LINE) {
    return -1;
  }
  const int n = PointCount(curve);
  if (n == 0) {
    return -1;
  }
  const interp_point* pt = curve->points;
  const int len = TableLength(curve, n);
  if (len <= 0 || !WithinTable(pt, n)) {
    return -1;
  }
  std::memset(out, 0, sizeof(int16_t) * static_cast<size_t>(len));
  for (int i = 0; i < n - 1; ++i) {
    const int a = pt[i].x - pt[0].x;
    const int b = pt[i + 1].x - pt[0].x;
    const int y_end = pt[i + 1].y;
    const int dy = y_end - pt[i].y;
    const int s = dy < 0 ? -1 : 1;
    const int ddx = 2 * (b - a);
    const int ddy = 2 * (dy < 0 ? -dy : dy);
    if (ddx < 0) {
      return -1;
    }
    out[a] = pt[i].y;
    if (ddy < ddx) {
      int y = pt[i].y;
      int e = ddy - ddx / 2;
      for (int x = a + 1; x <= b; ++x) {
        if (e >= 0) {
          y += s;
          e -= ddx;
        }
        out[x] = Saturate16(y);
        e += ddy;
      }
    } else if (dy != 0) {
      int x = a;
      int e = ddx - ddy / 2;
      int y = pt[i].y + s;
      for (;;) {
        if (e >= 0 && x < b) {
          ++x;
          e -= ddy;
        }
        out[x] = Saturate16(y);
        if (y == y_end) {
          break;
        }
        y += s;
        e += ddx;
      }
    }
  }
  return 0;
}

int interpolate_c(const interp_curve* curve, int16_t* out) {
  if (curve == nullptr || out == nullptr) {
    return 0;
  }
  switch (curve->kind) {
    case INTERP_KIND_LINE:
      return linear_interpolate(curve, out);
    case INTERP_KIND_SPLI:
      return spline_interpolate(curve, out);
    default:
      return -1;
  }
}

int interpolate_float(const interp_curve* curve, float* out) {
  if (curve == nullptr || out == nullptr) {
    return 0;
  }
  if (curve->kind != INTERP_KIND_SPLI) {
    return -1;
  }
  const int n = PointCount(curve);
  if (n == 0) {
    return -1;
  }
  if (TableLength(curve, n) <= 0) {
    return 0;  // an empty table: nothing to fill
  }
  if (!StrictlyIncreasing(curve->points, n)) {
    return -1;
  }
  spline_interpolate_float(curve, out);
  return 0;
}

}  // extern "C"
