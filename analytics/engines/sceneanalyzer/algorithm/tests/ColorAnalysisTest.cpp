#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "CoreTestSupport.h"

namespace sceneanalyzer {
namespace {

using testing::CoreState;

TEST(ColorAnalysisTest, QuantisationTablesAreFinerNearGrey) {
  CoreState s(64, 48);
  const struct {
    int from, to, level;
  } kLevels[] = {{0, 39, 1},     {40, 71, 2},    {72, 87, 3},    {88, 103, 4},  {104, 111, 5},
                 {112, 119, 6},  {120, 125, 7},  {126, 129, 8},  {130, 135, 9}, {136, 143, 10},
                 {144, 151, 11}, {152, 167, 12}, {168, 183, 13}, {184, 215, 14}, {216, 255, 15}};
  for (const auto& l : kLevels) {
    for (int c = l.from; c <= l.to; ++c) ASSERT_EQ(s->quantColorClusterTable[c], l.level) << c;
  }
  const int kDequant[16] = {0, 20, 56, 80, 96, 108, 116, 123, 128, 133, 140, 148, 160, 176, 200, 236};
  for (int l = 0; l < 16; ++l) EXPECT_EQ(s->dequantColorClusterTable[l], kDequant[l]) << l;
}

TEST(ColorAnalysisTest, IntegerDctIsCloseToTheExactTransform) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> pixel(0, 255);
  for (int trial = 0; trial < 200; ++trial) {
    std::int16_t block[64];
    double x[64];
    for (int i = 0; i < 64; ++i) x[i] = block[i] = static_cast<std::int16_t>(pixel(rng));
    DCT(block);
    for (int u = 0; u < 8; ++u) {
      for (int v = 0; v < 8; ++v) {
        double sum = 0;
        for (int m = 0; m < 8; ++m) {
          for (int n = 0; n < 8; ++n) {
            sum += x[8 * m + n] * std::cos((2 * m + 1) * u * M_PI / 16) *
                   std::cos((2 * n + 1) * v * M_PI / 16);
          }
        }
        const double cu = u == 0 ? std::sqrt(0.125) : 0.5, cv = v == 0 ? std::sqrt(0.125) : 0.5;
        ASSERT_NEAR(block[8 * u + v], cu * cv * sum, 2.0) << u << "," << v;
      }
    }
  }
}

TEST(ColorAnalysisTest, SortKeepsEqualNumbersInOrder) {
  std::uint32_t numbers[] = {5, 3, 5, 1, 3};
  int positions[] = {0, 1, 2, 3, 4};
  CCSort(numbers, positions, 5);
  const std::uint32_t sorted[] = {1, 3, 3, 5, 5};
  const int order[] = {3, 1, 4, 0, 2};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(numbers[i], sorted[i]);
    EXPECT_EQ(positions[i], order[i]);
  }
}

class ColorObjectTest : public ::testing::Test {
 protected:
  ColorObjectTest() : s_(64, 48) {
    std::memset(s_.Image(kImageY), 128, 64 * 48);
    std::memset(s_.Image(kImageU), 128, 64 * 48 / 2);
    std::memset(s_.Image(kImageLMotion), 0, 64 * 48);
  }
  Track Box(int x1, int y1, int x2, int y2) {
    Track t{};
    t.curr_obj.x1 = x1, t.curr_obj.y1 = y1, t.curr_obj.x2 = x2, t.curr_obj.y2 = y2;
    return t;
  }
  void Paint(int x1, int y1, int x2, int y2, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
    for (int r = y1; r <= y2; ++r) {
      for (int c = x1; c <= x2; ++c) {
        s_.Pixel(kImageY, c, r) = y;
        s_.Pixel(kImageLMotion, c, r) = 1;
        s_.Image(kImageU)[(r / 2) * 64 + 2 * (c / 2)] = u;
        s_.Image(kImageU)[(r / 2) * 64 + 2 * (c / 2) + 1] = v;
      }
    }
  }
  CoreState s_;
};

TEST_F(ColorObjectTest, PatternsOfUniformAndEmptyBoxes) {
  ColorPattern p{};
  Track grey = Box(10, 10, 17, 17);  // 8 x 8: sampled, foreground or not
  SceneAnalyzerGetColorPattern(&grey, &p, kColorPatternWhole, s_.get());
  EXPECT_EQ(p.Y[0], 192);
  EXPECT_EQ(p.Cb[0], 192);
  EXPECT_EQ(p.Cr[0], 192);
  for (int i = 1; i < 6; ++i) EXPECT_EQ(p.Y[i], 128);
  EXPECT_EQ(p.Cb[1], 128);
  EXPECT_EQ(p.Cr[2], 128);

  Track empty = Box(10, 10, 18, 18);  // 9 x 9 without foreground: all zero
  SceneAnalyzerGetColorPattern(&empty, &p, kColorPatternWhole, s_.get());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p.Y[i], 128);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p.Cb[i], 128);

  // Parts of the box and every mode at least run inside the picture.
  Paint(20, 20, 39, 39, 200, 100, 160);
  Track big = Box(20, 20, 39, 39);
  SceneAnalyzerGetColorPattern(&big, &p, kColorPatternTop, s_.get());
  EXPECT_EQ(p.Y[0], 200 / 2 + 128);
  for (int mode = 0; mode <= 7; ++mode) SceneAnalyzerGetColorPattern(&big, &p, mode, s_.get());
  Track outside = Box(60, 40, 90, 90);
  SceneAnalyzerGetColorPattern(&outside, &p, kColorPatternWhole, s_.get());
}

TEST_F(ColorObjectTest, ClustersOfOneColourAndOfNeighbouringLevels) {
  Paint(10, 10, 29, 29, 200, 60, 200);
  Track t = Box(10, 10, 29, 29);
  ColorCluster c[8] = {};
  int n = 0;
  SceneAnalyzerGetColorClusters(&t, c, &n, s_.get());
  ASSERT_EQ(n, 1);
  EXPECT_FLOAT_EQ(c[0].Weight, 1.0f);
  EXPECT_EQ(c[0].XYZ[0], (200 >> 4) * 16);
  EXPECT_EQ(c[0].XYZ[1], 56);   // 60 is level 2
  EXPECT_EQ(c[0].XYZ[2], 200);  // 200 is level 14

  // Chroma one level apart in both Cb and Cr: distance 2, two clusters.
  Paint(10, 10, 29, 19, 200, 140, 140);  // levels 10, 10
  Paint(10, 20, 29, 29, 200, 148, 148);  // levels 11, 11
  SceneAnalyzerGetColorClusters(&t, c, &n, s_.get());
  EXPECT_EQ(n, 2);
  // One level apart in Cb only: absorbed.
  Paint(10, 20, 29, 29, 200, 148, 140);
  SceneAnalyzerGetColorClusters(&t, c, &n, s_.get());
  EXPECT_EQ(n, 1);
}

TEST_F(ColorObjectTest, ThresholdZeroNeverOverrunsTheCandidateLists) {
  s_->cLst.colorClusterThreshold = 0;
  std::mt19937 rng(3);
  for (int r = 0; r < 48; ++r) {
    for (int c = 0; c < 64; ++c) {
      s_.Pixel(kImageY, c, r) = static_cast<std::uint8_t>(rng());
      s_.Pixel(kImageLMotion, c, r) = 1;
    }
  }
  for (int i = 0; i < 64 * 24; ++i) s_.Image(kImageU)[i] = static_cast<std::uint8_t>(rng());
  Track t = Box(0, 0, 63, 47);
  ColorCluster c[8] = {};
  int n = 0;
  SceneAnalyzerGetColorClusters(&t, c, &n, s_.get());
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 8);
  for (int i = 1; i < n; ++i) EXPECT_GE(c[i - 1].Weight, c[i].Weight);
}

TEST_F(ColorObjectTest, GreyMeanNeedsEnoughGreyBackground) {
  OutData& out = s_.Out();
  std::memset(s_.Image(kImageY), 50, 64 * 48);  // too dark everywhere
  GetSceneAnalyzerGreyMean(s_.get());
  EXPECT_EQ(out.sceneCharacteristics.CbGrayMean, 128);
  for (int i = 0; i < 64 * 24; i += 2) {
    s_.Image(kImageU)[i] = 120;
    s_.Image(kImageU)[i + 1] = 140;
  }
  std::memset(s_.Image(kImageY), 150, 64 * 48);
  GetSceneAnalyzerGreyMean(s_.get());
  EXPECT_EQ(out.sceneCharacteristics.CbGrayMean, 120);
  EXPECT_EQ(out.sceneCharacteristics.CrGrayMean, 140);
}

}  // namespace
}  // namespace sceneanalyzer
