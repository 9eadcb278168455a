// The motion-detection grid: box checks, mask bits, label order, whole-grid
// masks and their round trip.
#include "tavik/vorlan/RegionMap.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tavik/osa/Exception.h"

namespace tavik::vorlan {
namespace {

// A grid of the given rows as label text.
RegionMap Grid(int rows, int columns, const std::string& labels = "") {
  RegionMap map(rows, columns);
  map.SetMap(labels);
  return map;
}

TEST(RegionMapTest, OverlayMapPaintsTheBoxFromTheMaskBits) {
  const struct {
    const char* what;
    std::string before;  // 2 x 4 grid
    char label;
    int top, left, bottom, right;
    std::string mask;
    std::string after;
  } kCases[] = {
      {"whole grid, 0x66", "00000000", '1', 0, 0, 2, 4, "Zg==", "01100110"},
      {"bits run on across box rows", "00000000", '1', 0, 1, 2, 3, "Dw==", "01100110"},
      {"LSB first", "00000000", '2', 0, 0, 1, 4, "AQ==", "20000000"},
      {"empty box (top = bottom)", "00000000", '1', 1, 0, 1, 4, "/w==", "00000000"},
      {"empty box (left = right)", "00000000", '1', 0, 2, 2, 2, "/w==", "00000000"},
      {"one to three characters decode to nothing", "00000000", '1', 0, 0, 2, 4, "/w=", "00000000"},
      {"4k + 1 characters ending in =", "00000000", '1', 0, 0, 2, 4, "Zg===", "01100110"},
      {"fewer bits than cells keep the rest", "22222222", '3', 0, 0, 2, 4, "", "22222222"},
      {"a lower label never wins", "22220000", '1', 0, 0, 2, 4, "/w==", "22221111"},
      {"a higher label wins", "22220000", '3', 0, 0, 2, 4, "/w==", "33333333"},
      {"zero bits never change a cell", "12301230", '3', 0, 0, 2, 4, "AA==", "12301230"},
  };
  for (const auto& c : kCases) {
    RegionMap map = Grid(2, 4, c.before);
    map.OverlayMap(c.label, c.top, c.left, c.bottom, c.right, c.mask);
    EXPECT_EQ(map.GetMap(), c.after) << c.what;
  }
}

TEST(RegionMapTest, BoxesOutsideTheGridOrInvertedAreRefusedAndChangeNothing) {
  const struct {
    int top, left, bottom, right;
  } kBoxes[] = {{-1, 0, 1, 1}, {0, -1, 1, 1}, {0, 0, 3, 4},
                {0, 0, 2, 5},  {2, 0, 1, 4},  {0, 3, 2, 2}};
  for (const auto& b : kBoxes) {
    RegionMap map = Grid(2, 4, "01200000");
    try {
      map.OverlayMap('3', b.top, b.left, b.bottom, b.right, "/w==");
      ADD_FAILURE() << b.top << "," << b.left << "," << b.bottom << "," << b.right;
    } catch (const osa::Exception& e) {
      EXPECT_STREQ(e.what(), "Invalid bounding box");
    }
    EXPECT_EQ(map.GetMap(), "01200000");
  }
  RegionMap empty;
  EXPECT_NO_THROW(empty.OverlayMap('1', 0, 0, 0, 0, "/w=="));
  EXPECT_EQ(empty.GetMap(), "");
}

TEST(RegionMapTest, MasksCountsAndRegionIndexes) {
  const RegionMap map = Grid(2, 4, "01100110");
  EXPECT_EQ(map.GetMask('1'), "Zg==");
  EXPECT_EQ(map.GetMask('2'), "AA==");
  EXPECT_EQ(map.CountRegionLabels('1'), 4);
  EXPECT_EQ(map.CountRegionLabels('0'), 4);
  EXPECT_TRUE(map.HasRegionIdx(0));
  EXPECT_FALSE(map.HasRegionIdx(1));
  EXPECT_EQ(RegionMap().GetMask('1'), "");
  // A whole-grid mask paints back to the same cells.
  RegionMap big = Grid(45, 80);
  big.OverlayMap('2', 3, 5, 40, 77, std::string(600, '/'));
  const std::string mask = big.GetMask('2');
  EXPECT_EQ(mask.size(), 600u);
  RegionMap copy(45, 80);
  copy.OverlayMap('2', 0, 0, 45, 80, mask + "=");
  EXPECT_EQ(copy.GetMap(), big.GetMap());
  EXPECT_EQ(copy.CountRegionLabels('2'), 37 * 72);
}

TEST(RegionMapTest, SetMapDimensionsAndCopies) {
  RegionMap map(2, 2);
  map.SetMap("11");
  EXPECT_EQ(map.GetMap(), "1100");
  map.SetMap("123456");
  EXPECT_EQ(map.GetMap(), "1234");
  RegionMap copy(map);
  map.Clear();
  EXPECT_EQ(map.GetMap(), "0000");
  EXPECT_EQ(copy.GetMap(), "1234");
  copy.swap(map);
  EXPECT_EQ(map.GetMap(), "1234");
  map.ChangeDimensions(1, 3);
  EXPECT_EQ(map.GetRows(), 1);
  EXPECT_EQ(map.GetColumns(), 3);
  EXPECT_EQ(map.GetMap(), "000");
  // Sizes from the settings that no grid can have are refused, the map kept.
  for (const auto& size :
       {std::pair{-1, 4}, std::pair{4, -1}, std::pair{INT_MAX, 2}, std::pair{65536, 65536}}) {
    EXPECT_THROW(map.ChangeDimensions(size.first, size.second), osa::Exception);
    EXPECT_EQ(map.GetMap(), "000");
    EXPECT_THROW(RegionMap(size.first, size.second), osa::Exception);
  }
}

}  // namespace
}  // namespace tavik::vorlan
