#pragma once

#include <cstdint>
#include <limits>

#include "tavik/cutil/chull.h"

namespace tavik::cutil::chull {

#if defined(__SIZEOF_INT128__)
__extension__ typedef __int128 Wide;
#else
typedef int64_t Wide;
#endif

// Calls fn on every record of a circular list, from its head on. The
// successor is read before fn runs, so fn may append records (they come
// before the head and are visited too) but must not remove any.
template <typename T, typename Fn>
void ForEach(T* head, Fn fn) {
  if (head == nullptr) {
    return;
  }
  T* r = head;
  do {
    T* next = r->next;
    fn(r);
    r = next;
  } while (r != head);
}

// True when pred holds for every record (also for an empty list); stops at
// the first record for which it does not.
template <typename T, typename Pred>
bool AllOf(T* head, Pred pred) {
  if (head == nullptr) {
    return true;
  }
  T* r = head;
  do {
    if (!pred(r)) {
      return false;
    }
    r = r->next;
  } while (r != head);
  return true;
}

template <typename T>
int CountList(const T* head) {
  int count = 0;
  ForEach(head, [&count](const T*) { ++count; });
  return count;
}

// Vertices that have been processed, the ones that make up the hull.
inline int CountMarked(const chull_vertex* head) {
  int count = 0;
  ForEach(head, [&count](const chull_vertex* v) { count += v->mark ? 1 : 0; });
  return count;
}

inline int SaturateInt(Wide v) {
  if (v > std::numeric_limits<int>::max()) {
    return std::numeric_limits<int>::max();
  }
  if (v < std::numeric_limits<int>::min()) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(v);
}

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
