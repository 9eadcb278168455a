#include <gtest/gtest.h>

#include <cstring>

#include "CoreTestSupport.h"

namespace sceneanalyzer {
namespace {

using analytics::testing::Box;
using analytics::testing::SyntheticScene;
using testing::CoreState;

ROI Polygon(int id, std::initializer_list<Point> points) {
  ROI z{};
  z.id = id;
  z.roiMode = points.size() < 3 ? ROI_LINE : ROI_BOX;
  z.boxMode = 1;
  z.nvertices = static_cast<int>(points.size());
  int i = 0;
  for (const Point& p : points) z.vertices[i++] = p;
  return z;
}

// A rectangle zone: with the half-open rule it covers columns x0+1..x1 and
// rows y0+1..y1.
ROI Rectangle(int id, int x0, int y0, int x1, int y1) {
  return Polygon(id, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

void Rebuild(CoreState& s) {
  SetSceneAnalyzerRegionMap32(s->zone, reinterpret_cast<std::uint32_t*>(s->imUInt[kIntRegionMask]),
                              s.Image(kImageROI), s.Image(kImageRegion), s.get());
}

int CountExcluded(const CoreState& s) {
  int n = 0;
  for (int i = 0; i < s.W() * s.H(); ++i) n += s.Image(kImageROI)[i] == 0;
  return n;
}

TEST(RegionMaskTest, NoZonesExcludeNothing) {
  CoreState s(64, 48);
  s->zone[3] = Polygon(3, {{0, 0}, {60, 40}});  // a line zone is never masked
  s->zone[4] = Rectangle(4, 0, 0, 30, 30);
  s->zone[4].boxMode = 0;
  Rebuild(s);
  EXPECT_EQ(CountExcluded(s), 0);
  EXPECT_EQ(s->nexzone, 0);
  for (int i = 0; i < 64 * 48; ++i) ASSERT_EQ(s.Image(kImageRegion)[i], 0);
}

TEST(RegionMaskTest, TriangleFollowsTheHalfOpenRule) {
  CoreState s(64, 48);
  s->zone[0] = Polygon(0, {{10, 10}, {30, 10}, {10, 30}});
  Rebuild(s);
  const struct {
    int x, y;
    bool excluded;
  } kPixels[] = {
      {15, 10, false}, {10, 20, false}, {11, 20, true}, {20, 20, true}, {21, 20, false},
      {11, 11, true},  {28, 11, true},  {29, 11, true},  {30, 11, false}, {11, 30, false}, {11, 29, true},
      {12, 29, false},
  };
  for (const auto& p : kPixels) {
    SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(s.Pixel(kImageROI, p.x, p.y), p.excluded ? 0 : 255);
    EXPECT_EQ(s.Pixel(kImageRegion, p.x, p.y), p.excluded ? 128 : 0);
  }
  EXPECT_EQ(s->nexzone, CountExcluded(s));
  // The scratch map ends cleared.
  for (int i = 0; i < 64 * 48; ++i) ASSERT_EQ(s->imUInt[kIntRegionMask][i], 0);
}

TEST(RegionMaskTest, OverlapsCountTwiceWithoutBlankingAndOnceWithIt) {
  CoreState s(64, 48);
  s->zone[0] = Rectangle(0, 0, 0, 10, 10);
  s->zone[1] = Rectangle(1, 8, 0, 18, 10);
  Rebuild(s);
  EXPECT_EQ(s->nexzone, 200);
  EXPECT_EQ(CountExcluded(s), 180);

  // A blanked half-resolution pixel outside the zones adds its 2 x 2 block.
  s->bWindowBlank = 1;
  s.Image(kImageWindowBlack)[20 * 32 + 20] = 255;
  s.Image(kImageWindowBlack)[20 * 32 + 21] = 128;  // the ring adds nothing
  s.Pixel(kImageLMotion, 41, 41) = 255;
  Rebuild(s);
  EXPECT_EQ(s->nexzone, 184);
  EXPECT_EQ(s.Pixel(kImageROI, 41, 41), 0);
  EXPECT_EQ(s.Pixel(kImageRegion, 40, 40), 128);
  EXPECT_EQ(s.Pixel(kImageLMotion, 41, 41), 0);
  EXPECT_EQ(s.Pixel(kImageROI, 42, 40), 255);
}

TEST(RegionMaskTest, MotionIsClearedOnlyAboveFifteenPercent) {
  const struct {
    int rows;
    bool cleared;
  } kCases[] = {{120, false}, {128, true}};  // 96 columns: 15 % and 16 % of 320 x 240
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rows);
    CoreState s(320, 240);
    std::memset(s.Image(kImageLMotion), 255, 320 * 240);
    s->zone[0] = Rectangle(0, 0, 0, 96, c.rows);
    Rebuild(s);
    EXPECT_EQ(s->nexzone, 96 * c.rows);
    EXPECT_EQ(s.Pixel(kImageLMotion, 5, 5), c.cleared ? 0 : 255);
    EXPECT_EQ(s.Pixel(kImageLMotion, 200, 200), 255);
  }
}

TEST(RegionMaskTest, ZoneVertexCountOutsideItsArrayIsBounded) {
  CoreState s(64, 48);
  s->zone[0] = Rectangle(0, 0, 0, 10, 10);
  s->zone[0].nvertices = 1000;
  Rebuild(s);
  s->zone[0].nvertices = -3;
  Rebuild(s);
  EXPECT_EQ(s->nexzone, 0);
}

class BlankingTest : public ::testing::Test {
 protected:
  BlankingTest() : s_(320, 240), scene_(320, 240, 7) {}

  void Label(std::initializer_list<WindowBlankingColor> colours) {
    s_->wbRegions = WindowBlankingRegions{};
    for (const auto& c : colours) s_->wbRegions.color[s_->wbRegions.numberOfRegions++] = c;
    s_.LoadFrame(scene_.At(0));
    SetBlankMaskViaLabeling(s_.get());
  }
  std::uint8_t Half(int x, int y) { return s_.Image(kImageWindowBlack)[y * 160 + x]; }

  CoreState s_;
  SyntheticScene scene_;
};

TEST_F(BlankingTest, FindsAreasInColourOrderWithARing) {
  scene_.AddBlankingRegion(Box{40, 40, 20, 20}, 200, 60, 200);   // half res 20..29
  scene_.AddBlankingRegion(Box{100, 120, 20, 20}, 90, 200, 60);  // half res 50..59, 60..69
  Label({{200, 60, 200}, {90, 200, 60}});
  EXPECT_EQ(s_->bWindowBlank, 1);
  EXPECT_EQ(Half(20, 20), 255);
  EXPECT_EQ(Half(29, 29), 255);
  EXPECT_EQ(Half(19, 20), 128);
  EXPECT_EQ(Half(30, 30), 128);
  EXPECT_EQ(Half(31, 30), 0);
  EXPECT_EQ(Half(55, 65), 255);
  // The masks exclude the blocks under the areas, not the ring.
  SetSceneAnalyzerRegionMap32(s_->zone,
                              reinterpret_cast<std::uint32_t*>(s_->imUInt[kIntRegionMask]),
                              s_.Image(kImageROI), s_.Image(kImageRegion), s_.get());
  EXPECT_EQ(s_.Pixel(kImageROI, 40, 40), 0);
  EXPECT_EQ(s_.Pixel(kImageROI, 59, 59), 0);
  EXPECT_EQ(s_.Pixel(kImageROI, 38, 40), 255);
  EXPECT_EQ(s_->nexzone, 800);
}

TEST_F(BlankingTest, AnAreaAboveTheFirstIsNotFound) {
  scene_.AddBlankingRegion(Box{40, 140, 20, 20}, 200, 60, 200);
  scene_.AddBlankingRegion(Box{100, 20, 20, 20}, 90, 200, 60);
  Label({{200, 60, 200}, {90, 200, 60}});
  EXPECT_EQ(Half(25, 75), 255);
  EXPECT_EQ(Half(55, 15), 0);
}

TEST_F(BlankingTest, ALonePixelStartsNoAreaAndNoRegionsRebuildFromZones) {
  scene_.AddBlankingRegion(Box{40, 40, 2, 2}, 200, 60, 200);   // one half-res pixel
  scene_.AddBlankingRegion(Box{80, 80, 4, 2}, 200, 60, 200);   // two adjacent ones
  Label({{200, 60, 200}});
  EXPECT_EQ(Half(20, 20), 0);
  EXPECT_EQ(Half(40, 40), 255);
  EXPECT_EQ(Half(41, 40), 255);
  EXPECT_EQ(s_->bWindowBlank, 1);

  s_->zone[0] = Rectangle(0, 0, 0, 10, 10);
  Label({});
  EXPECT_EQ(s_->bWindowBlank, 0);
  EXPECT_EQ(Half(40, 40), 0);
  EXPECT_EQ(s_->nexzone, 100);
}

TEST(RegionMaskSizeTest, LabelsAndMasksAtEveryWorkingSize) {
  for (auto [w, h] : {std::pair{8, 1}, {8, 8}, {64, 48}, {176, 144}, {320, 240}, {640, 480}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    CoreState s(w, h);
    std::memset(s.Image(kImageY), 200, static_cast<std::size_t>(w) * h);
    std::memset(s.Image(kImageU), 60, static_cast<std::size_t>(w) * h / 2);
    s->zone[0] = Rectangle(0, -5, -5, w + 5, h + 5);
    s->wbRegions.numberOfRegions = 1;
    s->wbRegions.color[0] = {200, 60, 60};
    SetBlankMaskViaLabeling(s.get());
    Rebuild(s);
    EXPECT_EQ(CountExcluded(s), w * h);
  }
}

}  // namespace
}  // namespace sceneanalyzer
