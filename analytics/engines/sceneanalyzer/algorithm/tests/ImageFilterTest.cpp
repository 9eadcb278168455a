#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CoreTestSupport.h"

namespace sceneanalyzer {
namespace {

using testing::CoreState;

TEST(ImageFilterTest, SmoothingSpreadsAPixelByTheBinomialKernel) {
  CoreState s(64, 48);
  std::memset(s.Image(kImageY), 0, 64 * 48);
  s.Pixel(kImageY, 10, 10) = 160;
  std::uint8_t* before = s.Image(kImageY);
  ImageYSmoothing(s.get(), s->imU8);
  EXPECT_EQ(s.Image(kImageTmp), before);  // the unsmoothed luma moved aside
  EXPECT_EQ(s.Pixel(kImageTmp, 10, 10), 160);
  EXPECT_EQ(s.Pixel(kImageY, 10, 10), 40);
  EXPECT_EQ(s.Pixel(kImageY, 11, 10), 20);
  EXPECT_EQ(s.Pixel(kImageY, 10, 9), 20);
  EXPECT_EQ(s.Pixel(kImageY, 9, 11), 10);
  EXPECT_EQ(s.Pixel(kImageY, 12, 10), 0);

  std::memset(s.Image(kImageY), 93, 64 * 48);
  ImageYSmoothing(s.get(), s->imU8);
  for (int i = 0; i < 64 * 48; ++i) ASSERT_EQ(s.Image(kImageY)[i], 93);
}

TEST(ImageFilterTest, SmoothingKeepsBorderPixels) {
  CoreState s(64, 48);
  for (int i = 0; i < 64 * 48; ++i) s.Image(kImageY)[i] = static_cast<std::uint8_t>(i * 37);
  std::vector<std::uint8_t> src(s.Image(kImageY), s.Image(kImageY) + 64 * 48);
  ImageYSmoothing(s.get(), s->imU8);
  for (int x = 0; x < 64; ++x) {
    EXPECT_EQ(s.Pixel(kImageY, x, 0), src[x]);
    EXPECT_EQ(s.Pixel(kImageY, x, 47), src[47 * 64 + x]);
  }
  for (int y = 0; y < 48; ++y) {
    EXPECT_EQ(s.Pixel(kImageY, 0, y), src[y * 64]);
    EXPECT_EQ(s.Pixel(kImageY, 63, y), src[y * 64 + 63]);
  }
}

TEST(ImageFilterTest, ErosionKeepsPixelsWithEnoughMovingNeighbours) {
  CoreState s(64, 48);
  for (int r = 0; r < 48; ++r) s->nErosion[r] = 510;
  std::uint8_t* m = s.Image(kImageLMotion);
  std::memset(m, 0, 64 * 48);
  s.Pixel(kImageLMotion, 5, 5) = 255;  // isolated
  s.Pixel(kImageLMotion, 20, 5) = 255;  // a pair
  s.Pixel(kImageLMotion, 21, 5) = 255;
  for (int y = 30; y < 33; ++y) {
    for (int x = 30; x < 33; ++x) s.Pixel(kImageLMotion, x, y) = 255;
  }
  for (int x = 0; x < 64; ++x) s.Pixel(kImageLMotion, x, 0) = 255;  // top row
  ImageSceneAnalyzerErosion(s.get(), s->imU8);
  EXPECT_EQ(s.Image(kImageTmp), m);  // the 0/255 mask moved aside
  EXPECT_EQ(s.Pixel(kImageLMotion, 5, 5), 0);
  EXPECT_EQ(s.Pixel(kImageLMotion, 20, 5), 0);
  EXPECT_EQ(s.Pixel(kImageLMotion, 31, 31), 1);
  EXPECT_EQ(s.Pixel(kImageLMotion, 30, 30), 1);  // a corner has 3 neighbours
  EXPECT_EQ(s.Pixel(kImageLMotion, 10, 0), 0);
  EXPECT_EQ(s.Pixel(kImageLMotion, 10, 1), 0);
}

TEST(ImageFilterTest, UpsamplingReplicatesGridCells) {
  const std::uint8_t grid[2] = {7, 9};
  std::uint8_t label[8 * 5];
  std::memset(label, 0xee, sizeof label);
  ImSetLabelUpsampling(grid, label, 2, 1, 24, 8);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 8; ++c) EXPECT_EQ(label[r * 8 + c], c < 4 ? 7 : 9);
  }
  EXPECT_EQ(label[32], 0xee);
}

TEST(ImageFilterTest, QuadImageHasFourHalfSizePanels) {
  CoreState s(320, 240);
  for (int i = 0; i < 320 * 240; ++i) {
    s.Image(kImageRef2)[i] = 10;
    s.Image(kImageBGY)[i] = 30;
  }
  s.Pixel(kImageLMotion, 100, 100) = 1;
  std::vector<std::uint8_t> quad(320 * 240, 0xee);
  SceneAnalyzerDDisplay(quad.data(), s.get());
  EXPECT_EQ(quad[0], 10);
  EXPECT_EQ(quad[119 * 320 + 159], 10);
  EXPECT_EQ(quad[120 * 320 + 0], 30);
  EXPECT_EQ(quad[239 * 320 + 159], 30);
  EXPECT_EQ(quad[50 * 320 + 160 + 50], 255);  // motion scaled back to 255
  EXPECT_EQ(quad[170 * 320 + 210], 255);
  EXPECT_EQ(quad[0 * 320 + 160], 0);
}

TEST(ImageFilterTest, LinesAreTwoPixelsThick) {
  CoreState s(64, 48);
  std::uint8_t* im = s.Image(kImageTmp);
  std::memset(im, 0, 64 * 48);
  DLine(s.get(), 2, 3, 12, 3, im, 0x1ff);
  EXPECT_EQ(s.Pixel(kImageTmp, 2, 3), 255);
  EXPECT_EQ(s.Pixel(kImageTmp, 2, 4), 0);  // the first pixel stands alone
  EXPECT_EQ(s.Pixel(kImageTmp, 12, 3), 255);
  EXPECT_EQ(s.Pixel(kImageTmp, 13, 3), 255);
  EXPECT_EQ(s.Pixel(kImageTmp, 7, 4), 255);
  EXPECT_EQ(s.Pixel(kImageTmp, 14, 3), 0);
  // Ends at the picture's edge stay inside it.
  DLine(s.get(), 60, 47, 200, 47, im, 9);
  EXPECT_EQ(s.Pixel(kImageTmp, 63, 47), 9);
  WriteNum(s.get(), im, nullptr, 63, 40, 1234);
}

TEST(ImageFilterTest, FiltersRunAtEveryWorkingSize) {
  for (auto [w, h] : {std::pair{8, 1}, {8, 8}, {64, 48}, {176, 144}, {320, 240}, {640, 480}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    CoreState s(w, h);
    std::memset(s.Image(kImageY), 77, static_cast<std::size_t>(w) * h);
    std::memset(s.Image(kImageLMotion), 255, static_cast<std::size_t>(w) * h);
    ImageYSmoothing(s.get(), s->imU8);
    ImageSceneAnalyzerErosion(s.get(), s->imU8);
    EXPECT_EQ(s.Pixel(kImageY, w - 1, h - 1), 77);
    EXPECT_EQ(s.Pixel(kImageLMotion, w - 1, h - 1), 0);
    if (h >= 3) {
      EXPECT_EQ(s.Pixel(kImageLMotion, 1, 1), 1);
    }
    std::vector<std::uint8_t> quad(static_cast<std::size_t>(w) * h);
    SceneAnalyzerDDisplay(quad.data(), s.get());
  }
}

}  // namespace
}  // namespace sceneanalyzer
