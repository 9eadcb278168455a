#pragma once

#include <cstdint>

#include "tavik/cutil/chull.h"

namespace tavik::cutil::chull {

#if defined(__SIZEOF_INT128__)
__extension__ typedef __int128 Wide;
#else
typedef int64_t Wide;
#endif

// Six times the signed volume of (face, p), exact for any int query point:
// the triple product (v0 - p) . ((v1 - v0) x (v2 - v0)) equals the determinant
// of the three corner differences.
inline Wide VolumeWide(const chull_face* f, const int p[3]) {
  const int* v0 = f->vert[0]->coords;
  const int* v1 = f->vert[1]->coords;
  const int* v2 = f->vert[2]->coords;
  const int64_t bx = int64_t{v1[0]} - v0[0], by = int64_t{v1[1]} - v0[1],
                bz = int64_t{v1[2]} - v0[2];
  const int64_t cx = int64_t{v2[0]} - v0[0], cy = int64_t{v2[1]} - v0[1],
                cz = int64_t{v2[2]} - v0[2];
  const Wide nx = static_cast<Wide>(by) * cz - static_cast<Wide>(bz) * cy;
  const Wide ny = static_cast<Wide>(bz) * cx - static_cast<Wide>(bx) * cz;
  const Wide nz = static_cast<Wide>(bx) * cy - static_cast<Wide>(by) * cx;
  const int64_t ax = int64_t{v0[0]} - p[0], ay = int64_t{v0[1]} - p[1], az = int64_t{v0[2]} - p[2];
  return ax * nx + ay * ny + az * nz;
}

}  // namespace tavik::cutil::chull
