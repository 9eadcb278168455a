#include "tavik/cutil/spheremap.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

namespace {

constexpr int32_t kDeg90 = 90 << 10;
constexpr int32_t kDeg180 = 180 << 10;
constexpr int32_t kDeg360 = 360 << 10;
constexpr int32_t kBehindDepth = -16384;  // -1/1024 in Q24

int32_t Cos(int32_t angle) {
  return sinQ10inQ12out(static_cast<int32_t>(static_cast<int64_t>(kDeg90) - angle));
}

// The arcsine table is indexed by a Q10 sine plus 1024; truncations keep the
// index inside the table for every direction in front of the camera, and the
// clamp only guards the table's bounds.
int64_t Asin(int64_t q10) {
  if (q10 < -1024) {
    q10 = -1024;
  } else if (q10 > 1024) {
    q10 = 1024;
  }
  return asinDegQ10inQ10out_table[q10 + 1024];
}

// Brings an angle difference into one turn without changing its sine.
int32_t WrapTurn(int64_t angle) {
  return static_cast<int32_t>(angle % kDeg360);
}

// Tilt brought into -180 .. 180 degrees by whole turns.
int32_t WrapTilt(int32_t tilt) {
  while (tilt < -kDeg180) {
    tilt += kDeg360;
  }
  while (tilt > kDeg180) {
    tilt -= kDeg360;
  }
  return tilt;
}

// Pan brought into 0 .. 360 degrees (360 excluded) by whole turns.
int32_t WrapPan(int64_t pan) {
  int32_t wrapped = WrapTurn(pan);
  return wrapped < 0 ? wrapped + kDeg360 : wrapped;
}

double Q10ToRadians(double q10) {
  return q10 * M_PI / (180.0 * 1024.0);
}

int64_t RadiansToQ10(double radians) {
  return static_cast<int64_t>(radians * (180.0 * 1024.0) / M_PI);
}

}  // namespace

extern "C" {

int32_t sinQ10inQ12out(int32_t angle) {
  int32_t a = angle;
  while (a > kDeg180) {
    a -= kDeg360;
  }
  while (a < -kDeg180) {
    a += kDeg360;
  }
  bool negative = a < 0;
  int32_t m = negative ? -a : a;
  if (m > kDeg90) {
    m = kDeg180 - m;
  }
  int32_t s = sinDegQ4inQ12out_table[m >> 6];
  return negative ? -s : s;
}

int32_t sqrtQ20_to_Q10(int32_t x) {
  if (x == 0) {
    return 0;
  }
  int32_t lo = 0;
  int32_t hi = 2048;
  int32_t r = 1024;
  for (int i = 0; i < 20; ++i) {
    if (static_cast<int64_t>(r) * r - x < 0) {
      lo = r;
    } else {
      hi = r;
    }
    r = (lo + hi + 1) / 2;
    if (hi - lo < 2) {
      break;
    }
  }
  return r;
}

uint32_t int_sqrt(uint32_t x) {
  uint32_t root = 0;
  uint32_t rem = 0;
  for (int i = 0; i < 16; ++i) {
    root <<= 1;
    rem = (rem << 2) | (x >> 30);
    x <<= 2;
    if (root + 1 <= rem) {
      rem -= root + 1;
      root += 2;
    }
  }
  return root >> 1;
}

void smap_clip_pan_tilt(int32_t* pan_io, int32_t* tilt_io) {
  int32_t tilt = WrapTilt(*tilt_io);
  // Over a pole the direction continues on the far side.
  int64_t wide_pan = *pan_io;
  if (tilt > kDeg90) {
    tilt = kDeg180 - tilt;
    wide_pan += kDeg180;
  } else if (tilt < -kDeg90) {
    tilt = -kDeg180 - tilt;
    wide_pan += kDeg180;
  }
  const int32_t pan = WrapPan(wide_pan);
  // clang-format off
  assert(( 0 <= pan) && (pan < (360 << 10)));
  assert((-( 90 << 10) <= tilt) && (tilt <= ( 90 << 10) ));
  // clang-format on
  *pan_io = pan;
  *tilt_io = tilt;
}

void smap_clip_pan_tilt_bounds(int32_t* pan_io, int32_t* tilt_io) {
  const int32_t tilt = WrapTilt(*tilt_io);
  const int32_t pan = WrapPan(*pan_io);
  // clang-format off
  assert(( 0 <= pan) && (pan < (360 << 10)));
  assert((-(180 << 10) <= tilt) && (tilt <= (180 << 10) ));
  // clang-format on
  *pan_io = pan;
  *tilt_io = tilt;
}

bool smap_sphere_pt_to_screen_pt(const smap_sphere_pt_t* p, const smap_view_t* view,
                                 smap_screen_pt_t* s) {
  if (view->fov == 0) {
    return false;
  }
  int32_t d = WrapTurn(static_cast<int64_t>(p->pan) - view->pan);
  int32_t t = p->tilt;
  int32_t c = view->tilt;
  int64_t sin_d = sinQ10inQ12out(d);
  int64_t cos_d = Cos(d);
  int64_t sin_t = sinQ10inQ12out(t);
  int64_t cos_t = Cos(t);
  int64_t sin_c = sinQ10inQ12out(c);
  int64_t cos_c = Cos(c);

  // Components of the direction in the camera's frame: depth along the
  // optical axis (Q24), then horizontal and vertical (Q10).
  int64_t cos_d_cos_t = (cos_d * cos_t) / 64;
  int64_t z = (cos_c * cos_d_cos_t) / 64 + sin_t * sin_c;
  if (z <= kBehindDepth) {
    s->x = SMAP_BEHIND_X;
    s->y = SMAP_BEHIND_Y;
    return false;
  }
  int64_t k = (static_cast<int64_t>(view->width) * 32768) / view->fov;
  int64_t u = (sin_d * cos_t) / 16384;
  int64_t v = (cos_c * sin_t - (sin_c * cos_d_cos_t) / 64) / 16384;
  s->x = static_cast<int32_t>((Asin(u) * k) / 32768 + (view->width >> 1));
  s->y = static_cast<int32_t>((view->height >> 1) - (Asin(v) * k) / 32768);
  return true;
}

void smap_screen_pt_to_sphere_pt(const smap_screen_pt_t* s, const smap_view_t* view,
                                 smap_sphere_pt_t* p) {
  double a = 0.0;
  double b = 0.0;
  if (view->width > 0) {
    double fov = Q10ToRadians(view->fov);
    a = static_cast<double>(s->x - (view->width >> 1)) * fov / view->width;
    b = static_cast<double>((view->height >> 1) - s->y) * fov / view->width;
  }
  double sx = std::sin(a);
  double sy = std::sin(b);
  // Far outside the image there is no direction; such points go to the
  // edge of the visible hemisphere.
  double zc = std::sqrt(std::fmax(0.0, 1.0 - sx * sx - sy * sy));
  double c = Q10ToRadians(view->tilt);
  double pan = Q10ToRadians(view->pan) + std::atan2(sx, std::cos(c) * zc - std::sin(c) * sy);
  double tilt = std::asin(std::fmax(-1.0, std::fmin(1.0, std::cos(c) * sy + std::sin(c) * zc)));
  int32_t pan_q10 = WrapTurn(RadiansToQ10(pan));
  int32_t tilt_q10 = static_cast<int32_t>(RadiansToQ10(tilt));
  smap_clip_pan_tilt(&pan_q10, &tilt_q10);
  p->pan = pan_q10;
  p->tilt = tilt_q10;
}

bool smap_sphere_to_screen(const smap_sphere_list_t* in, const smap_view_t* view,
                           smap_screen_list_t* out) {
  if (out->count < in->count) {
    return false;
  }
  out->count = in->count;
  bool all_in_front = true;
  for (uint32_t i = 0; i < in->count; ++i) {
    all_in_front &= smap_sphere_pt_to_screen_pt(&in->pts[i], view, &out->pts[i]);
  }
  return all_in_front;
}

bool smap_screen_to_sphere(const smap_screen_list_t* in, const smap_view_t* view,
                           smap_sphere_list_t* out) {
  if (out->count < in->count) {
    return false;
  }
  out->count = in->count;
  for (uint32_t i = 0; i < in->count; ++i) {
    smap_screen_pt_to_sphere_pt(&in->pts[i], view, &out->pts[i]);
  }
  return true;
}

bool smap_polygon_on_screen(const smap_screen_list_t* list, const smap_view_t* view) {
  if (list->count == 0) {
    return false;
  }
  int32_t min_x = list->pts[0].x;
  int32_t max_x = min_x;
  int32_t min_y = list->pts[0].y;
  int32_t max_y = min_y;
  for (uint32_t i = 1; i < list->count; ++i) {
    min_x = std::min(min_x, list->pts[i].x);
    max_x = std::max(max_x, list->pts[i].x);
    min_y = std::min(min_y, list->pts[i].y);
    max_y = std::max(max_y, list->pts[i].y);
  }
  return !(min_x >= view->width || max_x < 0 || max_y < 0 || min_y >= view->height);
}

void smap_print_screen_poly(const smap_screen_list_t* list) {
  std::printf("\n");
  for (uint32_t i = 0; i < list->count; ++i) {
    std::printf("i = %2d, x = %4d, y = %4d\n", static_cast<int>(i), list->pts[i].x, list->pts[i].y);
  }
}

void smap_print_sphere_poly(const smap_sphere_list_t* list) {
  std::printf("\n");
  for (uint32_t i = 0; i < list->count; ++i) {
    float pan = static_cast<float>(list->pts[i].pan) / 1024.0f;
    float tilt = static_cast<float>(list->pts[i].tilt) / 1024.0f;
    std::printf("i = %2d, pan = %6.6f, tilt = %6.6f\n", static_cast<int>(i),
                static_cast<double>(pan), static_cast<double>(tilt));
  }
}

}  // extern "C"
