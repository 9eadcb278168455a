#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tavik/cutil/chull.h"

namespace tavik::cutil::testing {

using Point = std::array<int, 3>;

// Owns a hull context: its records, then the context record itself.
struct HullDeleter {
  void operator()(chull_ctx* h) const {
    free_chull(h);
    std::free(h);
  }
};
using Hull = std::unique_ptr<chull_ctx, HullDeleter>;

inline Hull NewHull() {
  chull_ctx* h = nullptr;
  EXPECT_EQ(alloc_chull(&h), 0);
  EXPECT_NE(h, nullptr);
  return Hull(h);
}

// Adds the points to the hull with get_chull and returns its result.
inline int Build(chull_ctx* h, const std::vector<Point>& pts) {
  std::vector<uint8_t> x, y, z;
  for (const auto& p : pts) {
    x.push_back(static_cast<uint8_t>(p[0]));
    y.push_back(static_cast<uint8_t>(p[1]));
    z.push_back(static_cast<uint8_t>(p[2]));
  }
  return get_chull(x.data(), y.data(), z.data(), static_cast<int>(pts.size()), h);
}

// A new hull of the points, which must build.
inline Hull BuildHull(const std::vector<Point>& pts) {
  Hull h = NewHull();
  EXPECT_EQ(Build(h.get(), pts), 0);
  return h;
}

// The records of a circular list, from its head on.
template <typename T>
std::vector<const T*> Records(const T* head) {
  std::vector<const T*> out;
  if (head != nullptr) {
    const T* r = head;
    do {
      out.push_back(r);
      r = r->next;
    } while (r != head);
  }
  return out;
}

// The tetrahedron of the corner (0, 0, 0) and the points 10 along each axis,
// with one interior point.
inline const std::vector<Point> kTetra = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}, {2, 2, 2}};

}  // namespace tavik::cutil::testing
