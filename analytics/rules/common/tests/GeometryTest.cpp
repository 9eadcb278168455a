#include "regionrules/Geometry.h"

#include <gtest/gtest.h>

#include <string>

namespace regionrules {
namespace {

using namespace analytics::userdata;

TEST(GeometryTest, PointInPolygonClassifiesEdgesByItsComparisons) {
  const Points square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const struct {
    int x, y;
    bool inside;
  } kCases[] = {
      {5, 5, true},   {15, 5, false}, {10, 5, true},  {5, 0, true},
      {0, 5, false},  {5, 10, false}, {-1, 5, false},  // -1 compares as a huge unsigned x
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(inpoly(square, 4, static_cast<unsigned>(c.x), static_cast<unsigned>(c.y)), c.inside);
  }
  EXPECT_FALSE(inpoly({{0, 0}, {10, 0}}, 2, 5, 0));
}

TEST(GeometryTest, SegmentsCrossAndTellTheSide) {
  const struct {
    const char* name;
    Point a1, a2, b1, b2;
    bool meet;
    bool askSide;
    bool side;
  } kCases[] = {
      {"upwards across horizontal", {0, 5000}, {10000, 5000}, {5000, 6000}, {5000, 4000}, true, true, true},
      {"downwards across horizontal", {0, 5000}, {10000, 5000}, {5000, 4000}, {5000, 6000}, true, true, false},
      {"rightwards across vertical", {5000, 0}, {5000, 10000}, {4000, 5}, {6000, 5}, true, true, true},
      {"leftwards across vertical", {5000, 0}, {5000, 10000}, {6000, 5}, {4000, 5}, true, true, false},
      {"collinear apart", {0, 0}, {10, 0}, {20, 0}, {30, 0}, true, false, false},
      {"parallel", {0, 0}, {10, 0}, {0, 5}, {10, 5}, false, false, false},
      {"short of it", {0, 5000}, {10000, 5000}, {5000, 6000}, {5000, 5500}, false, true, true},
      // Slanted line y = x (y downwards): across it from its upper side and back.
      {"slanted", {0, 0}, {100, 100}, {60, 40}, {40, 60}, true, true, false},
      {"slanted back", {0, 0}, {100, 100}, {40, 60}, {60, 40}, true, true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bool side = c.askSide;
    EXPECT_EQ(LineSegment(c.a1, c.a2).Cross(LineSegment(c.b1, c.b2), side), c.meet);
    EXPECT_EQ(side, c.side);
  }
}

TEST(GeometryTest, DirectionCodesAndMovement) {
  EXPECT_EQ(ConvertDirection(8), SouthEast);
  EXPECT_EQ(ConvertDirection(0), Any);
  EXPECT_EQ(ConvertDirection(3), North);
  EXPECT_EQ(ConvertDirection(42), Any);
  const struct {
    int dx, dy;
    Direction dir;
    bool violated;
  } kCases[] = {
      {0, 5, South, true},     {0, 5, North, false},   {0, -5, North, true},
      {10, -10, North, true},  {-10, 10, South, true}, {10, 0, East, true},
      {10, 0, Any, false},     {10, -10, NorthEast, true}, {-10, -10, NorthWest, true},
      {-10, 10, SouthWest, true}, {-10, 0, West, true}, {10, 20, SouthEast, true},
      {-10, -20, North, true},  {-10, -5, North, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy) + " dir " +
                 std::to_string(c.dir));
    EXPECT_EQ(IsDirectionViolated(c.dx, c.dy, c.dir), c.violated);
  }
}

TEST(GeometryTest, CrossingDirectionOfALine) {
  const struct {
    int dx, dy;
    Direction dir;
    LineCrossingDirection crossing;
  } kCases[] = {
      {8000, 0, North, kLeftToRight},      {8000, 0, South, kRightToLeft},
      {8000, 0, East, kInvalidDirection},  {0, 5000, North, kInvalidDirection},
      {0, 5000, NorthEast, kLeftToRight},  {0, 5000, West, kRightToLeft},
      {0, 0, East, kInvalidDirection},     {100, 50, Any, kAnyDirection},
      {100, 50, East, kLeftToRight},       {100, 50, West, kRightToLeft},
      {100, 50, North, kLeftToRight},      // column 2
      {100, -50, North, kRightToLeft},     // column 1
      {50, 100, SouthEast, kLeftToRight},  // column 3
      {-100, -200, NorthWest, kRightToLeft},  // a = 63.4: column 3
      // Diagonals: the rules' constant makes |a| 45.00000005.
      {100, 100, NorthEast, kLeftToRight},   // column 3
      {100, -100, SouthEast, kLeftToRight},  // column 0
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy) + " dir " +
                 std::to_string(c.dir));
    EXPECT_EQ(CalculateCrossingDirection(c.dx, c.dy, c.dir), c.crossing);
  }
}

TEST(GeometryTest, BandsBesideLinesAreClamped) {
  const struct {
    const char* name;
    Point s, e;
    LineCrossingDirection crossing;
    Points corners;
  } kCases[] = {
      {"horizontal, left to right", {1000, 5000}, {9000, 5000}, kLeftToRight,
       {{1000, 5000}, {9000, 5000}, {9000, 4500}, {1000, 4500}}},
      {"horizontal, right to left", {1000, 5000}, {9000, 5000}, kRightToLeft,
       {{1000, 5000}, {9000, 5000}, {9000, 5500}, {1000, 5500}}},
      {"vertical any near 0", {200, 0}, {200, 10000}, kAnyDirection,
       {{450, 0}, {450, 10000}, {0, 10000}, {0, 0}}},
      {"vertical any near 10000", {9900, 0}, {9900, 10000}, kAnyDirection,
       {{10000, 0}, {10000, 10000}, {9650, 10000}, {9650, 0}}},
      {"vertical left to right", {5000, 0}, {5000, 10000}, kLeftToRight,
       {{5000, 0}, {5000, 10000}, {5500, 10000}, {5500, 0}}},
      {"horizontal any at the top", {0, 100}, {10000, 100}, kAnyDirection,
       {{0, 0}, {10000, 0}, {10000, 350}, {0, 350}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BandCorners(c.s, c.e, c.crossing, 5), c.corners);
  }
}

TEST(GeometryTest, EntryAndExitIndexIsTheFirstEdgeCrossed) {
  const Points square = {{1000, 1000}, {9000, 1000}, {9000, 9000}, {1000, 9000}};
  EXPECT_EQ(EntryExitIndex(square, LineSegment({5000, 0}, {5000, 2000})), 0);
  EXPECT_EQ(EntryExitIndex(square, LineSegment({9500, 5000}, {8500, 5000})), 1);
  EXPECT_EQ(EntryExitIndex(square, LineSegment({5000, 9500}, {5000, 8500})), 2);
  EXPECT_EQ(EntryExitIndex(square, LineSegment({500, 5000}, {1500, 5000})), 3);
  EXPECT_EQ(EntryExitIndex(square, LineSegment({4000, 4000}, {6000, 6000})), -1);
}

}  // namespace
}  // namespace regionrules
