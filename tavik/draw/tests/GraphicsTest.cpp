#include "tavik/draw/Graphics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tavik/draw/IYCY422FrameBuffer.h"
#include "tavik/draw/RegionFrameBuffer.h"

namespace tavik::draw {
namespace {

using P = tavik::stl::Point<short>;
using Rect = tavik::stl::Rectangle<short>;
using Pixels = std::set<std::pair<int, int>>;

// A region surface on which drawn pixels carry label 1.
class Surface {
 public:
  Surface(short w, short h) : fb_(Color::kRegion, {w, h}), g_(&fb_) {}
  Graphics& g() { return g_; }
  Pixels Set() {
    Pixels out;
    for (int y = 0; y < fb_.Size().Height(); ++y) {
      for (int x = 0; x < fb_.Size().Width(); ++x) {
        Color c;
        g_.GetPixel(c, P(static_cast<short>(x), static_cast<short>(y)));
        if (c.R() != 0) {
          out.insert({x, y});
        }
      }
    }
    return out;
  }
  static Pen pen() { return Pen(Color(0xff010000u)); }
  static Brush brush() { return Brush(Color(0xff010000u)); }

 private:
  RegionFrameBuffer fb_;
  Graphics g_;
};

Pixels Box(int x0, int x1, int y0, int y1) {
  Pixels out;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      out.insert({x, y});
    }
  }
  return out;
}

TEST(GraphicsTest, LinesFollowBresenhamWithBothEnds) {
  Surface s(8, 8);
  s.g().DrawLine(Surface::pen(), P(0, 0), P(5, 2));
  EXPECT_EQ(s.Set(), (Pixels{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}));
  Surface dot(4, 4);
  dot.g().DrawLine(Surface::pen(), P(2, 2), P(2, 2));
  EXPECT_EQ(dot.Set(), (Pixels{{2, 2}}));
}

TEST(GraphicsTest, OutlineIsOneLargerThanFill) {
  Surface outline(10, 10);
  outline.g().DrawRectangle(Surface::pen(), Rect(2, 3, 4, 5));
  Pixels ring = Box(2, 6, 3, 8);
  for (const auto& p : Box(3, 5, 4, 7)) {
    ring.erase(p);
  }
  EXPECT_EQ(outline.Set(), ring);
  Surface fill(10, 10);
  fill.g().FillRectangle(Surface::brush(), Rect(2, 3, 4, 5));
  EXPECT_EQ(fill.Set(), Box(2, 5, 3, 7));
}

TEST(GraphicsTest, TriangleFillSetsStrictlyInsideClockwiseOnly) {
  Surface cw(6, 6);
  cw.g().FillTriangle(Surface::brush(), P(0, 0), P(4, 0), P(0, 4));
  EXPECT_EQ(cw.Set(), (Pixels{{1, 1}, {2, 1}, {1, 2}}));
  Surface ccw(6, 6);
  ccw.g().FillTriangle(Surface::brush(), P(0, 0), P(0, 4), P(4, 0));
  EXPECT_TRUE(ccw.Set().empty());
}

TEST(GraphicsTest, PolygonFillUsesEvenOddSpansAndClips) {
  const struct {
    std::vector<P> points;
    Pixels expected;
  } kCases[] = {
      {{P(0, 0), P(4, 0), P(4, 4), P(0, 4)}, Box(0, 3, 0, 3)},
      {{P(0, 0), P(4, 4), P(0, 4)}, Pixels{{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}}},
      {{P(-3, -3), P(2, -3), P(2, 2), P(-3, 2)}, Box(0, 1, 0, 1)},
      {{P(1, 1)}, Pixels{}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.points.size());
    Surface s(6, 6);
    s.g().FillPolygon(Surface::brush(), k.points);
    EXPECT_EQ(s.Set(), k.expected);
  }
}

TEST(GraphicsTest, PolygonFillSurvivesMoreCrossingsThanItsList) {
  std::vector<P> zigzag;
  for (short i = 0; i < 100; ++i) {
    zigzag.push_back(P(static_cast<short>(2 * i), static_cast<short>(i % 2 == 0 ? 0 : 10)));
  }
  zigzag.push_back(P(198, 20));
  zigzag.push_back(P(0, 20));
  Surface s(200, 21);
  s.g().FillPolygon(Surface::brush(), zigzag);
  EXPECT_FALSE(s.Set().empty());
}

TEST(GraphicsTest, PolygonFillRequiresRegionBuffer) {
  IYCY422FrameBuffer fb(Color::kYcc601, {4, 4});
  Graphics g(&fb);
  EXPECT_DEATH(g.FillPolygon(Surface::brush(), {P(0, 0), P(3, 0), P(3, 3)}), "kRegion");
}

TEST(GraphicsTest, PolygonOutlineIsClosed) {
  Surface s(6, 6);
  s.g().DrawPolygon(Surface::pen(), {P(0, 0), P(4, 0), P(0, 4)});
  EXPECT_TRUE(s.Set().count({0, 2}));
  EXPECT_TRUE(s.Set().count({2, 2}));
  EXPECT_TRUE(s.Set().count({2, 0}));
}

TEST(GraphicsTest, WritesPpmThatStandardReaderAccepts) {
  RegionFrameBuffer fb(Color::kRegion, {2, 1});
  Graphics g(&fb);
  Color five;
  five.SetR(5);
  Color nine;
  nine.SetR(9);
  g.SetPixel(five, P(0, 0));
  g.SetPixel(nine, P(1, 0));
  const auto path = std::filesystem::path(::testing::TempDir()) / "surface.ppm";
  g.WriteToPPM(path.c_str());
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, std::string("P6\n2 1\n255\n\x05\x00\x00\x09\x00\x00", 17));

  // netpbm's reader turns it into the plain form with the same values.
  const std::string cmd = "pnmtoplainpnm " + path.string() + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string plain;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p) != nullptr) {
    plain += buf;
  }
  ASSERT_EQ(pclose(p), 0);
  std::istringstream words(plain);
  std::vector<std::string> tokens;
  for (std::string t; words >> t;) {
    tokens.push_back(t);
  }
  EXPECT_EQ(tokens,
            (std::vector<std::string>{"P3", "2", "1", "255", "5", "0", "0", "9", "0", "0"}));
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace tavik::draw
