#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "objectremoval/ObjectRemovalMasks.h"

namespace objectremoval {
namespace {

int Count(const std::vector<uint32_t>& mask, uint32_t bit) {
  int n = 0;
  for (uint32_t w : mask) n += (w & bit) != 0;
  return n;
}

TEST(ObjectRemovalMasksTest, ASquareZoneCoversItsBoundary) {
  const int w = 32, h = 32;
  std::vector<uint32_t> mask(w * h, 0x10u);
  const Point square[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  ASSERT_EQ(PolygonToMask(square, 4, 2, mask.data(), w, h), 1);
  EXPECT_EQ(Count(mask, 4u), 11 * 11);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool inside = x >= 10 && x <= 20 && y >= 10 && y <= 20;
      ASSERT_EQ((mask[y * w + x] & 4u) != 0, inside) << x << "," << y;
      ASSERT_EQ(mask[y * w + x] & 0x10u, 0x10u);  // other zones untouched
    }
  }
}

TEST(ObjectRemovalMasksTest, FewPointsNullMasksAndTheEdgeOfThePlane) {
  const int w = 16, h = 12;
  std::vector<uint32_t> mask(w * h, 1u);
  const Point two[] = {{1, 1}, {5, 5}};
  EXPECT_EQ(PolygonToMask(two, 2, 0, mask.data(), w, h), 0);
  EXPECT_EQ(Count(mask, 1u), 0);
  EXPECT_EQ(PolygonToMask(two, 3, 0, nullptr, w, h), 0);
  // A triangle turning at the last column and reaching past the plane:
  // nothing is written outside it, and the row after stays clear there.
  std::vector<uint32_t> guarded(w * h + 8, 0);
  const Point triangle[] = {{15, 2}, {8, 6}, {15, 11}};  // turns at (15, 2)
  ASSERT_EQ(PolygonToMask(triangle, 3, 1, guarded.data(), w, h), 1);
  EXPECT_EQ(guarded[3 * w + 0] & 2u, 0u);  // not the pixel right of (15, 2)
  for (int i = w * h; i < w * h + 8; ++i) {
    EXPECT_EQ(guarded[i], 0u);
  }
  EXPECT_NE(guarded[2 * w + 15] & 2u, 0u);
  EXPECT_NE(guarded[6 * w + 8] & 2u, 0u);
  EXPECT_NE(guarded[6 * w + 12] & 2u, 0u);
  const Point far[] = {{-100, -100}, {1000, -50}, {500, 900}};
  std::vector<uint32_t> big(w * h, 0);
  EXPECT_EQ(PolygonToMask(far, 3, 3, big.data(), w, h), 1);
  EXPECT_EQ(PolygonToMask(triangle, 3, 32, big.data(), w, h), 0);
}

}  // namespace
}  // namespace objectremoval
