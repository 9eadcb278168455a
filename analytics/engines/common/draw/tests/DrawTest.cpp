#include "analytics/engines/Draw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The set pixels of a plane as rows of '#' and '.'.
std::vector<std::string> Picture(const std::vector<uint8_t>& plane, int width) {
  std::vector<std::string> rows;
  for (size_t r = 0; r * width < plane.size(); ++r) {
    std::string row;
    for (int c = 0; c < width; ++c) {
      row += plane[r * width + c] ? '#' : '.';
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(DrawTest, LinesCarryTheirRightAndLowerNeighbours) {
  std::vector<uint8_t> plane(6 * 5, 0);
  DrawLine(0, 0, 3, 0, plane.data(), 9, 6, static_cast<int>(plane.size()));
  EXPECT_EQ(Picture(plane, 6), (std::vector<std::string>{
                                   "#####.",
                                   ".###..",
                                   "......",
                                   "......",
                                   "......",
                               }));
  std::vector<uint8_t> diagonal(5 * 4, 0);
  DrawLine(0, 0, 4, 3, diagonal.data(), 255, 5, static_cast<int>(diagonal.size()));
  EXPECT_EQ(Picture(diagonal, 5), (std::vector<std::string>{
                                      "#....",
                                      ".##..",
                                      ".####",
                                      "..###",
                                  }));
  // Off the plane nothing is written.
  std::vector<uint8_t> small(4 * 4, 0);
  DrawLine(-3, 1, 8, 1, small.data(), 1, 4, static_cast<int>(small.size()));
  EXPECT_EQ(Picture(small, 4),
            (std::vector<std::string>{"....", "####", "####", "...."}));
}

TEST(DrawTest, ColouredLinesUseBothPlanesOrWhite) {
  std::vector<uint8_t> u(8, 0), v(8, 0);
  DrawLineC(0, 0, 1, 0, u.data(), v.data(), BLUE, 8, 8);
  EXPECT_EQ(u[0], 230);
  EXPECT_EQ(v[0], 108);
  std::vector<uint8_t> only(8, 0);
  DrawLineC(0, 0, 1, 0, only.data(), nullptr, RED, 8, 8);
  EXPECT_EQ(only[0], 255);
}

TEST(DrawTest, DigitsAndNumbersSitWhereTheirColumnsSay) {
  const int w = 64, h = 40;
  // The leftmost set column of a drawing.
  auto first_column = [&](const std::vector<uint8_t>& p) {
    for (int c = 0; c < w; ++c) {
      for (int r = 0; r < h; ++r) {
        if (p[r * w + c]) return c;
      }
    }
    return -1;
  };
  std::vector<uint8_t> plane(w * h, 0);
  WriteDigit(plane.data(), w, h, 5, 5, 7);  // glyph 7 starts with 0xff
  EXPECT_EQ(first_column(plane), 2);
  EXPECT_EQ(plane[6 * w + 2], 255);  // row 20 - 14
  EXPECT_EQ(plane[5 * w + 2], 0);
  for (const auto& [digit, x, column] : std::vector<std::tuple<int, int, int>>{
           {1, 15, 2}, {2, 30, 12}, {3, 45, 27}}) {
    std::vector<uint8_t> single(w * h, 0);
    WriteDigit(single.data(), w, h, x, 30, digit);
    std::vector<uint8_t> number(w * h, 0);
    DrawNumber(number.data(), w, h, 123);
    EXPECT_EQ(first_column(single), column) << digit;
    for (int i = 0; i < w * h; ++i) {
      if (single[i]) {
        ASSERT_EQ(number[i], 255) << digit;
      }
    }
  }
  // Several digits at once go right to left, 9 apart; null planes and
  // negative numbers draw nothing.
  std::vector<uint8_t> two(w * h, 0);
  WriteDigit(two.data(), w, h, 40, 20, 77);
  EXPECT_EQ(first_column(two), 40 - 18 - 9);
  WriteDigit(nullptr, w, h, 40, 20, 7);
  std::vector<uint8_t> none(w * h, 0);
  WriteDigit(none.data(), w, h, 40, 20, -1);
  EXPECT_EQ(first_column(none), -1);
}

TEST(DrawTest, QuadrantsTakeEverySecondPixel) {
  const int w = 8, h = 4;
  std::vector<uint8_t> plane(w * h), buffer(w * h, 0);
  for (int i = 0; i < w * h; ++i) plane[i] = static_cast<uint8_t>(i);
  ImagePutQuad(buffer.data(), 3, plane.data(), w, h);
  EXPECT_EQ(buffer[2 * w + 4], 0);
  EXPECT_EQ(buffer[2 * w + 5], 2);
  EXPECT_EQ(buffer[3 * w + 4], 16);
  EXPECT_EQ(buffer[0], 0);
  std::vector<uint8_t> flat(w, 7);
  ImagePutQuad(flat.data(), 0, plane.data(), w, 1);
  EXPECT_EQ(flat, std::vector<uint8_t>(w, 7));
  std::vector<uint8_t> dst(3 * 10, 0);
  const uint8_t src[] = {1, 2, 3, 4, 5, 6};
  PutImage(dst.data(), src, 10, 3, 2);
  EXPECT_EQ(dst[10], 4);
  EXPECT_EQ(dst[12], 6);
  EXPECT_EQ(dst[3], 0);
}

}  // namespace

namespace {

TEST(DrawTest, LinesFromFarAwayAreClippedCheaply) {
  std::vector<uint8_t> plane(8 * 6, 0);
  DrawLine(-2000000000, 2, 2000000000, 2, plane.data(), 1, 8, static_cast<int>(plane.size()));
  EXPECT_EQ(Picture(plane, 8)[2], "########");
  EXPECT_EQ(Picture(plane, 8)[3], "########");
  std::vector<uint8_t> missed(8 * 6, 0);
  DrawLine(-2000000000, -5, -10, -5, missed.data(), 1, 8, static_cast<int>(missed.size()));
  EXPECT_EQ(missed, std::vector<uint8_t>(8 * 6, 0));
}

}  // namespace
