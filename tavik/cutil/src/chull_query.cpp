#include <cstdint>
#include <cstdio>
#include <limits>

#include "chull_internal.h"
#include "tavik/cutil/chull.h"

namespace {

using tavik::cutil::chull::AllOf;
using tavik::cutil::chull::CountList;
using tavik::cutil::chull::CountMarked;
using tavik::cutil::chull::ForEach;
using tavik::cutil::chull::SaturateInt;
using tavik::cutil::chull::VolumeWide;
using tavik::cutil::chull::Wide;

constexpr int kFracBits = 9;
constexpr int64_t kOne = int64_t{1} << kFracBits;  // 1.0 in the nearest-point parameters

// clamp(num * 512 / den) for den > 0, the quotient truncated toward zero.
// Testing the ends first keeps num * 512 small enough for 64 bits whatever
// the query point.
int64_t ClampedRatio(Wide num, Wide den) {
  if (num <= 0) {
    return 0;
  }
  if (num >= den) {
    return kOne;
  }
  return static_cast<int64_t>((num * kOne) / den);
}

struct Vec {
  int64_t x, y, z;
};

Vec Diff(const int* a, const int* b) {
  return {int64_t{a[0]} - b[0], int64_t{a[1]} - b[1], int64_t{a[2]} - b[2]};
}

Wide Dot(const Vec& a, const Vec& b) {
  return static_cast<Wide>(a.x) * b.x + static_cast<Wide>(a.y) * b.y + static_cast<Wide>(a.z) * b.z;
}

// Squared distance from p to base + (s * e0 + t * e1) / 512, each coordinate
// rounded to the nearest integer; saturated to 32 bits.
uint32_t DistanceToParam(const int* base, const Vec& e0, const Vec& e1, int64_t s, int64_t t,
                         const int* p) {
  const int64_t b[3] = {base[0], base[1], base[2]};
  const int64_t d0[3] = {e0.x, e0.y, e0.z};
  const int64_t d1[3] = {e1.x, e1.y, e1.z};
  uint64_t sum = 0;
  for (int k = 0; k < 3; ++k) {
    const int64_t q = (b[k] * kOne + s * d0[k] + t * d1[k] + kOne / 2) >> kFracBits;
    const int64_t diff = q - p[k];
    if (diff > 0xFFFF || diff < -0xFFFF) {
      return std::numeric_limits<uint32_t>::max();
    }
    sum += static_cast<uint64_t>(diff * diff);
  }
  return sum > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                    : static_cast<uint32_t>(sum);
}

// Nearest point of the segment from a to b, for triangles that have collapsed
// to a segment or a point.
uint32_t DistanceToSegment(const int* a, const int* b, const int* p) {
  const Vec e = Diff(b, a);
  const Vec zero{0, 0, 0};
  const Wide len2 = Dot(e, e);
  const int64_t t = len2 == 0 ? 0 : ClampedRatio(-Dot(e, Diff(a, p)), len2);
  return DistanceToParam(a, e, zero, t, 0, p);
}

}  // namespace

extern "C" {

int dot(const int a[3], const int b[3]) {
  return SaturateInt(static_cast<Wide>(int64_t{a[0]} * b[0]) + int64_t{a[1]} * b[1] +
                     int64_t{a[2]} * b[2]);
}

int chull_num_vertices(const chull_ctx* hull) {
  return hull == nullptr ? 0 : CountMarked(hull->vertices);
}

int chull_num_edges(const chull_ctx* hull) {
  return hull == nullptr ? 0 : CountList(hull->edges);
}

int chull_num_faces(const chull_ctx* hull) {
  return hull == nullptr ? 0 : CountList(hull->faces);
}

int chull_volume6(const chull_ctx* hull) {
  if (hull == nullptr || hull->faces == nullptr) {
    return 0;
  }
  // The faces close an outward-oriented surface, so the sum is six times the
  // volume whatever the reference point; the vertex mean keeps terms small.
  int64_t sum[3] = {0, 0, 0};
  ForEach(hull->vertices, [&sum](const chull_vertex* v) {
    if (v->mark) {
      for (int k = 0; k < 3; ++k) {
        sum[k] += v->coords[k];
      }
    }
  });
  const int64_t count = CountMarked(hull->vertices);
  int ref[3] = {0, 0, 0};
  if (count > 0) {
    for (int k = 0; k < 3; ++k) {
      ref[k] = static_cast<int>(sum[k] / count);
    }
  }
  Wide total = 0;
  ForEach(hull->faces, [&](const chull_face* f) { total += VolumeWide(f, ref); });
  return SaturateInt(total);
}

int is_in_chull(const chull_ctx* hull, int x, int y, int z) {
  if (hull == nullptr || hull->faces == nullptr) {
    return 0;
  }
  const int p[3] = {x, y, z};
  return AllOf(hull->faces, [&p](const chull_face* f) { return VolumeWide(f, p) >= 0; }) ? 1 : 0;
}

unsigned int pt_to_tri_dist_sq(const chull_face* f, const int p[3]) {
  const int* v0 = f->vert[0]->coords;
  const int* v1 = f->vert[1]->coords;
  const int* v2 = f->vert[2]->coords;
  const Vec e0 = Diff(v1, v0);
  const Vec e1 = Diff(v2, v0);
  const Vec d = Diff(v0, p);
  const Wide a = Dot(e0, e0);
  const Wide b = Dot(e0, e1);
  const Wide c = Dot(e1, e1);
  const Wide dd = Dot(e0, d);
  const Wide e = Dot(e1, d);
  const Wide det = a * c - b * b;
  if (det <= 0) {
    // Two equal corners or three collinear ones: the nearest point lies on one
    // of the sides.
    uint32_t best = DistanceToSegment(v0, v1, p);
    const uint32_t d12 = DistanceToSegment(v1, v2, p);
    const uint32_t d20 = DistanceToSegment(v2, v0, p);
    best = d12 < best ? d12 : best;
    return d20 < best ? d20 : best;
  }
  const Wide s = b * e - c * dd;
  const Wide t = b * dd - a * e;

  int64_t S = 0;
  int64_t T = 0;
  // The side from vert[1] to vert[2].
  auto edge12 = [&] {
    const Wide numer = c + e - b - dd;
    const Wide denom = a - 2 * b + c;
    if (numer >= denom) {
      S = kOne;
      T = 0;
    } else {
      S = ClampedRatio(numer, denom);
      T = kOne - S;
    }
  };

  if (s + t <= det) {
    if (s >= 0 && t >= 0) {
      S = ClampedRatio(s, det);
      T = ClampedRatio(t, det);
    } else if (s < 0 && t >= 0) {
      S = 0;
      T = ClampedRatio(-e, c);
    } else if (s >= 0) {
      T = 0;
      S = ClampedRatio(-dd, a);
    } else if (dd < 0) {
      T = 0;
      S = ClampedRatio(-dd, a);
    } else {
      S = 0;
      T = ClampedRatio(-e, c);
    }
  } else if (s < 0) {
    if (b + dd >= c + e) {
      S = 0;
      T = ClampedRatio(-e, c);
    } else {
      edge12();
    }
  } else if (t < 0) {
    if (b + e >= a + dd) {
      T = 0;
      S = ClampedRatio(-dd, a);
    } else {
      edge12();
    }
  } else if (c + e - b - dd <= 0) {
    S = 0;
    T = kOne;
  } else {
    edge12();
  }
  return DistanceToParam(v0, e0, e1, S, T, p);
}

int dist_to_chull(const chull_ctx* hull, int x, int y, int z, unsigned int* min_d2,
                  unsigned int* max_d2) {
  if (hull == nullptr) {
    std::fprintf(stderr, "%s: pHull == NULL\n", __func__);
    return 1;
  }
  if (hull->faces == nullptr) {
    std::fprintf(stderr, "%s: pCtx->faces == NULL\n", __func__);
    return 1;
  }
  const int p[3] = {x, y, z};
  unsigned int lo = std::numeric_limits<unsigned int>::max();
  unsigned int hi = 0;
  ForEach(hull->faces, [&](const chull_face* f) {
    const unsigned int d2 = pt_to_tri_dist_sq(f, p);
    lo = d2 < lo ? d2 : lo;
    hi = d2 > hi ? d2 : hi;
  });
  if (min_d2 != nullptr) {
    *min_d2 = lo;
  }
  if (max_d2 != nullptr) {
    *max_d2 = hi;
  }
  return 0;
}

int EdgeOrderOnFaces(chull_ctx* hull) {
  if (hull == nullptr || hull->faces == nullptr) {
    return 0;
  }
  auto joins = [](const chull_edge* e, const chull_vertex* a, const chull_vertex* b) {
    return (e->endpts[0] == a && e->endpts[1] == b) || (e->endpts[0] == b && e->endpts[1] == a);
  };
  ForEach(hull->faces, [&](chull_face* f) {
    for (int i = 0; i < 3; ++i) {
      const chull_vertex* a = f->vert[i];
      const chull_vertex* b = f->vert[(i + 1) % 3];
      if (joins(f->edge[i], a, b)) {
        continue;
      }
      for (int j = 0; j < 3; ++j) {
        if (joins(f->edge[j], a, b)) {
          if (hull->debug) {
            std::fprintf(stderr,
                         "Making a swap in EdgeOrderOnFaces: F(%d,%d,%d): e[%d] and e[%d]\n",
                         f->vert[0]->vnum, f->vert[1]->vnum, f->vert[2]->vnum, i, j);
          }
          chull_edge* t = f->edge[i];
          f->edge[i] = f->edge[j];
          f->edge[j] = t;
        }
      }
    }
  });
  return 0;
}

int chull_to_file(chull_ctx* hull, const char* path) {
  if (hull == nullptr || path == nullptr) {
    return 1;
  }
  FILE* fp = std::fopen(path, "w");
  if (fp == nullptr) {
    return 1;
  }
  int V = 0;
  ForEach(hull->vertices, [&V](chull_vertex* v) {
    if (v->mark) {
      v->vnum = V++;
    }
  });
  const int F = CountList(hull->faces);
  const int E = CountList(hull->edges);
  if (F > 0) {
    CheckEuler(V, E, F);
  }

  bool ok = std::fprintf(fp, "OFF\n") >= 0 && std::fprintf(fp, "%d %d %d\n", V, F, E) >= 0;
  ForEach(hull->vertices, [&](const chull_vertex* v) {
    if (ok && v->mark) {
      ok = std::fprintf(fp, "%d %d %d\n", v->coords[0], v->coords[1], v->coords[2]) >= 0;
    }
  });
  ForEach(hull->faces, [&](const chull_face* f) {
    if (ok) {
      ok = std::fprintf(fp, "3 %d %d %d\n", f->vert[0]->vnum, f->vert[1]->vnum, f->vert[2]->vnum) >=
           0;
    }
  });
  // A short write (full disk) must not be reported as a written file.
  ok = !std::ferror(fp) && ok;
  if (std::fclose(fp) != 0) {
    ok = false;
  }
  return ok ? 0 : 1;
}

}  // extern "C"
