#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "stoppedvehicle/StoppedVehicleCore.h"

namespace {

struct HandleDeleter {
  void operator()(StoppedVehicleAlgHandle* h) const { StoppedVehicle_delete(h); }
};

// A configured 64 x 48 core whose planes the tests paint.
class Colours {
 public:
  Colours() : core_(StoppedVehicle_create(nullptr)) {
    ConfigList c{};
    c.imageWidth = 64;
    c.imageHeight = 48;
    c.colorClusterThreshold = 1;
    c.colorClusterIntensity = 3;
    EXPECT_EQ(StoppedVehicle_control(core_.get(), PA_SET_CONFIG, &c, sizeof(c)), 0);
    s = core_->config;
  }
  void Fill(int x1, int x2, int y1, int y2, uint8_t y, uint8_t cb, uint8_t cr, bool dwell) {
    for (int yy = y1; yy <= y2; ++yy) {
      for (int x = x1; x <= x2; ++x) {
        s->imU8[IMAGE_Y][yy * 64 + x] = y;
        s->imU8[IMAGE_U][(yy / 2) * 64 + (x & ~1)] = cb;
        s->imU8[IMAGE_U][(yy / 2) * 64 + (x & ~1) + 1] = cr;
        s->imU8[IMAGE_DWELLMOTION][yy * 64 + x] = dwell ? 255 : 0;
      }
    }
  }
  static Object Box(int x1, int x2, int y1, int y2) {
    Object o{};
    o.x1 = x1;
    o.x2 = x2;
    o.y1 = y1;
    o.y2 = y2;
    o.m = 1;
    return o;
  }
  SVConfig* s;

 private:
  std::unique_ptr<StoppedVehicleAlgHandle, HandleDeleter> core_;
};

TEST(ColorAnalysisTest, FixedPointDctFollowsTheOrthonormalTransform) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> value(0, 255);
  for (int round = 0; round < 200; ++round) {
    int16_t block[64];
    for (auto& b : block) {
      b = static_cast<int16_t>(round == 0 ? 255 : value(random));
    }
    double exact[64];
    for (int u = 0; u < 8; ++u) {
      for (int v = 0; v < 8; ++v) {
        double sum = 0;
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) {
            sum += block[8 * y + x] * std::cos((2 * y + 1) * u * M_PI / 16) *
                   std::cos((2 * x + 1) * v * M_PI / 16);
          }
        }
        const double cu = u == 0 ? std::sqrt(0.125) : 0.5;
        const double cv = v == 0 ? std::sqrt(0.125) : 0.5;
        exact[8 * u + v] = cu * cv * sum;
      }
    }
    DCT(block);
    for (int i = 0; i < 64; ++i) {
      ASSERT_NEAR(block[i], exact[i], 1.0) << round << " " << i;
    }
  }
}

TEST(ColorAnalysisTest, QuantisationTables) {
  Colours c;
  const int kLevelStarts[] = {0,   40,  72,  88,  104, 112, 120, 126,
                              130, 136, 144, 152, 168, 184, 216, 256};
  for (int level = 1; level <= 15; ++level) {
    for (int b = kLevelStarts[level - 1]; b < kLevelStarts[level]; ++b) {
      ASSERT_EQ(c.s->quantColorClusterTable[b], level) << b;
    }
  }
  const int kDequant[] = {0, 20, 56, 80, 96, 108, 116, 123, 128, 133, 140, 148, 160, 176, 200, 236};
  for (int b = 0; b < 16; ++b) {
    EXPECT_EQ(c.s->dequantColorClusterTable[b], kDequant[b]) << b;
  }
  ColorCluster clusters[2]{};
  clusters[0].XYZ[0] = 6;
  clusters[0].XYZ[1] = 8;
  clusters[0].XYZ[2] = 1;
  DequantizeColorClusters(clusters, 1, c.s);
  EXPECT_EQ(clusters[0].XYZ[0], 96);
  EXPECT_EQ(clusters[0].XYZ[1], 128);
  EXPECT_EQ(clusters[0].XYZ[2], 20);
  DequantizeColorClusters(clusters, 9, c.s);  // out of range: unchanged
  EXPECT_EQ(clusters[0].XYZ[0], 96);
}

TEST(ColorAnalysisTest, PatternsOfUniformAndEmptyBoxes) {
  Colours c;
  c.Fill(10, 29, 10, 29, 100, 128, 128, true);
  ColorPattern p{};
  Object o = Colours::Box(10, 29, 10, 29);
  StoppedVehicleGetColorPattern(&o, &p, 0, c.s);
  EXPECT_EQ(p.Y[0], 178);
  EXPECT_EQ(p.Cb[0], 192);
  EXPECT_EQ(p.Cr[0], 192);
  for (int k = 1; k < 6; ++k) {
    EXPECT_EQ(p.Y[k], 128) << k;
  }
  EXPECT_EQ(p.Cb[1], 128);
  EXPECT_EQ(p.Cr[2], 128);
  // Nothing dwelling: every cell 0.
  c.Fill(10, 29, 10, 29, 100, 128, 128, false);
  StoppedVehicleGetColorPattern(&o, &p, 0, c.s);
  EXPECT_EQ(p.Y[0], 128);
  EXPECT_EQ(p.Cb[0], 128);
  EXPECT_EQ(p.Cr[0], 128);
  // Small boxes are sampled whatever dwells: a 4 x 4 and a 40 x 6 box.
  const struct {
    int x1, x2, y1, y2;
  } kSmall[] = {{20, 23, 20, 23}, {10, 49, 20, 25}, {20, 25, 5, 40}};
  for (const auto& k : kSmall) {
    c.Fill(k.x1, k.x2, k.y1, k.y2, 60, 90, 200, false);
    Object small = Colours::Box(k.x1, k.x2, k.y1, k.y2);
    StoppedVehicleGetColorPattern(&small, &p, 0, c.s);
    EXPECT_EQ(p.Y[0], 60 / 2 + 128);
    EXPECT_EQ(p.Cb[0], 90 / 2 + 128);
    EXPECT_EQ(p.Cr[0], 200 / 2 + 128);
  }
  // Halves: the top half of a box whose lower half is bright.
  c.Fill(10, 29, 10, 29, 100, 128, 128, true);
  c.Fill(10, 29, 20, 29, 200, 128, 128, true);
  Object half = Colours::Box(10, 29, 10, 29);
  StoppedVehicleGetColorPattern(&half, &p, 1, c.s);
  EXPECT_EQ(p.Y[0], 178);
  StoppedVehicleGetColorPattern(&half, &p, 2, c.s);
  EXPECT_GT(p.Y[0], 220);  // one row of 100 among ten of 200
}

TEST(ColorAnalysisTest, ClustersJoinCloseColoursAndSortHeaviestFirst) {
  const struct {
    int y2;  // luma of the second colour
    int clusters;
  } kCases[] = {{100 + 3 * 16, 1}, {100 + 4 * 16, 2}};
  for (const auto& k : kCases) {
    Colours c;
    // 20 x 20 box: 300 pixels of one colour, 100 of another whose Cr level
    // is one step up.
    c.Fill(10, 29, 10, 24, 100, 128, 128, true);
    c.Fill(10, 29, 25, 29, static_cast<uint8_t>(k.y2), 128, 131, true);
    ColorCluster out[8]{};
    int count = 0;
    Object o = Colours::Box(10, 29, 10, 29);
    StoppedVehicleGetColorClusters(&o, out, &count, c.s);
    ASSERT_EQ(count, k.clusters) << k.y2;
    EXPECT_EQ(out[0].XYZ[0], 96);
    EXPECT_EQ(out[0].XYZ[1], 128);
    EXPECT_EQ(out[0].XYZ[2], 128);
    if (k.clusters == 1) {
      EXPECT_FLOAT_EQ(out[0].Weight, 1.0f);
    } else {
      EXPECT_FLOAT_EQ(out[0].Weight, 0.75f);
      EXPECT_FLOAT_EQ(out[1].Weight, 0.25f);
      EXPECT_EQ(out[1].XYZ[2], 133);
    }
  }
  // Every bin at or under the threshold (1 % of 400 = 4): no cluster.
  Colours c;
  c.Fill(10, 29, 10, 29, 0, 128, 128, false);
  for (int i = 0; i < 4; ++i) {
    c.Fill(10 + 2 * i, 10 + 2 * i, 10, 13, static_cast<uint8_t>(16 * i), 128, 128, true);
  }
  ColorCluster out[8]{};
  int count = 7;
  Object o = Colours::Box(10, 29, 10, 29);
  StoppedVehicleGetColorClusters(&o, out, &count, c.s);
  EXPECT_EQ(count, 0);
}

TEST(ColorAnalysisTest, CCSortIsStable) {
  uint32_t numbers[] = {5, 3, 5, 1, 3};
  int positions[] = {0, 1, 2, 3, 4};
  CCSort(numbers, positions, 5);
  const uint32_t kSorted[] = {1, 3, 3, 5, 5};
  const int kPositions[] = {3, 1, 4, 0, 2};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(numbers[i], kSorted[i]);
    EXPECT_EQ(positions[i], kPositions[i]);
  }
}

}  // namespace
