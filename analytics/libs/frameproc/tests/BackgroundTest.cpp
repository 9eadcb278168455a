#include "analytics/Background.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Image = std::vector<std::uint8_t>;

class Model {
 public:
  Model(int width, int height) { bytes = AlgBackgroundAllo(width, height, &config); }
  ~Model() { AlgBackgroundDeallo(&config); }
  BackgroundConfig config;
  int bytes = 0;
};

TEST(BackgroundTest, AllocatesFortyOneBytesPerPixelWithTheDefaults) {
  Model model(320, 240);
  EXPECT_EQ(model.bytes, 320 * 240 * 41);
  const BackgroundConfig& c = model.config;
  EXPECT_EQ(c.size, 320 * 240);
  EXPECT_EQ(c.motionNumSlices, 8);
  EXPECT_EQ(c.bgNumSlices, 4);
  EXPECT_EQ(c.sensitivity, 5);
  EXPECT_EQ(c.subperiod, 1);
  EXPECT_EQ(c.minSdist, 30);
  EXPECT_EQ(c.bgBits, 11);
  EXPECT_EQ(c.minVar, 5);
  EXPECT_EQ(c.learnTime, 20u);
  EXPECT_EQ(c.buildFinished, 0);
  ASSERT_NE(c.bgImage[kImageBGYVar], nullptr);
  for (int k = 0; k < kIntBGIndexMax; ++k) {
    ASSERT_NE(c.bgIntImage[k], nullptr);
    EXPECT_EQ(c.bgIntImage[k][c.size - 1], 0u);
  }

  Model empty(0, 5);
  EXPECT_EQ(empty.config.width, 1);
  EXPECT_EQ(empty.config.size, 5);
  EXPECT_EQ(empty.bytes, 5 * 41);
  AlgBackgroundDeallo(&empty.config);
  EXPECT_EQ(empty.config.bgImage[0], nullptr);
  EXPECT_EQ(empty.config.bgIntImage[9], nullptr);
  AlgBackgroundDeallo(&empty.config);  // safe twice
}

TEST(BackgroundTest, FieldLayoutIsTheOneEnginesRead) {
  EXPECT_EQ(offsetof(BackgroundConfig, bgImage), 16u);
  EXPECT_EQ(offsetof(BackgroundConfig, bgIntImage), 24u);
  EXPECT_EQ(offsetof(BackgroundConfig, motionFrameNum), 104u);
  EXPECT_EQ(offsetof(BackgroundConfig, bgBits), 136u);
  EXPECT_EQ(offsetof(BackgroundConfig, buildFinished), 152u);
}

TEST(BackgroundTest, ReadyExactlyAtTheLearningTime) {
  const std::uint32_t start = 4'000'000'000u;
  const struct {
    std::uint32_t now;
    int ready;
  } kCases[] = {{start, 0}, {start + 1999, 0}, {start + 2000, 1}, {start - 1, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.now - start);
    Model model(8, 2);
    StartBackgroundBuilding(&model.config, 2, start, 5, 5, 1, 11, 30);
    EXPECT_EQ(model.config.learnTime, 2000u);
    Image y(16, 100), bgy(16, 77);
    EXPECT_EQ(IsBackgroundReady(&model.config, y.data(), bgy.data(), c.now), c.ready);
    if (c.ready) {
      // The learned background becomes the short-term one, deviation 2 x minVar.
      EXPECT_EQ(model.config.bgIntImage[kIntBGYPmt][3], 77u << 11);
      EXPECT_EQ(model.config.bgIntImage[kIntBGYVarPmt][3], 10u << 11);
      EXPECT_EQ(model.config.bgImage[kImageBGYVar][15], 10);
      EXPECT_EQ(IsBackgroundReady(&model.config, y.data(), bgy.data(), start), 1);
    }
  }
}

// Runs the learning step on one pixel (one slice) and returns the outputs.
std::vector<int> Learn(const std::vector<int>& samples) {
  Model model(1, 1);
  StartBackgroundBuilding(&model.config, 10, 0, 5, 5, 1, 11, 30);
  model.config.bgNumSlices = 1;
  std::vector<int> out;
  for (int x : samples) {
    std::uint8_t y = static_cast<std::uint8_t>(x), bgy = 99;
    AlgGmmEstBackground(&y, &bgy, &model.config);
    out.push_back(bgy);
  }
  return out;
}

TEST(BackgroundTest, LearningKeepsTheMostPersistentIntensity) {
  const struct {
    const char* what;
    std::vector<int> samples;
    std::vector<int> expected;
  } kCases[] = {
      {"bright pixel starts a component at once", {120, 120, 120}, {0, 120, 120}},
      // Absorbed by component 1 as a running sum from 0: 20, then 20 + 20 - 1...
      {"dark pixel rises slowly", {20, 20, 20, 20}, {0, 1, 2, 3}},
      {"two values, the more frequent wins",
       {50, 50, 50, 150, 50, 50, 150, 50},
       {0, 50, 50, 50, 50, 50, 50, 50}},
      {"a passing value leaves no trace",
       {100, 100, 100, 100, 100, 100, 200, 200, 100},
       {0, 100, 100, 100, 100, 100, 100, 100, 100}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Learn(c.samples), c.expected);
  }
}

TEST(BackgroundTest, LearningRefreshesOneQuarterPerFrame) {
  Model model(8, 2);
  StartBackgroundBuilding(&model.config, 10, 0, 5, 5, 1, 11, 30);
  Image y(16, 200), bgy(16, 0);
  for (int frame = 0; frame < 5; ++frame) {
    ASSERT_EQ(IsBackgroundReady(&model.config, y.data(), bgy.data(), 1000), 0);
  }
  // Frames 1 to 4 started every pixel; frame 5 outputs the first quarter.
  EXPECT_EQ(bgy, (Image{200, 200, 200, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(model.config.bgSliceNum, 1);
}

TEST(BackgroundTest, MotionMasksWithinTheRegionOfInterest) {
  const Image y = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  const Image bg = {10, 21, 25, 40, 80, 60, 70, 80, 0};
  const Image var = {1, 1, 1, 0, 5, 0, 0, 0, 0};
  const Image roi = {255, 255, 255, 255, 255, 255, 255, 0, 7};
  const struct {
    int sens;
    Image expected;
  } kCases[] = {
      {0, {0, 255, 255, 0, 255, 0, 0, 0, 7}},
      {2, {0, 0, 255, 0, 255, 0, 0, 0, 7}},
      {6, {0, 0, 0, 0, 0, 0, 0, 0, 7}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sens);
    Image motion(9, 1);
    MotionFromBackground(y.data(), bg.data(), var.data(), roi.data(), motion.data(), 9, c.sens);
    EXPECT_EQ(motion, c.expected);
  }
  Image motion(9, 1);
  MotionFromBackgroundLongTerm(y.data(), bg.data(), roi.data(), motion.data(), 9, 9);
  EXPECT_EQ(motion, (Image{0, 0, 0, 0, 255, 0, 0, 0, 7}));
}

TEST(BackgroundTest, UpdateFollowsStillPixelsOnly) {
  const int bits = 4;
  Image y = {110, 200, 90, 110};
  Image bg = {100, 100, 100, 100};
  Image var = {10, 10, 5, 10};
  const Image roi(4, 255);
  const Image big = {0, 0, 0, 1};
  Image motion = {9, 9, 9, 9};
  std::vector<std::uint32_t> bgS = {100u << bits, 100u << bits, 100u << bits, 100u << bits};
  std::vector<std::uint32_t> varS = {10u << bits, 10u << bits, 5u << bits, 10u << bits};
  MotionFromBackgroundUpdate(y.data(), bg.data(), var.data(), roi.data(), motion.data(), big.data(),
                             bgS.data(), varS.data(), 4, 1, 5, bits);
  EXPECT_EQ(motion, (Image{0, 255, 255, 9}));
  // Pixel 0: +10/16 of a level; deviation + (10 - 10).
  EXPECT_EQ(bgS[0], (100u << bits) + 10);
  EXPECT_EQ(varS[0], 10u << bits);
  // Moving (1, 2) and under a big object (3): unchanged.
  EXPECT_EQ(bgS[1], 100u << bits);
  EXPECT_EQ(bgS[2], 100u << bits);
  EXPECT_EQ(bgS[3], 100u << bits);

  // The deviation stays between minVar and 30 levels.
  Image y2 = {100, 140};
  Image bg2 = {100, 100};
  Image var2 = {5, 29};
  Image motion2(2, 0);
  std::vector<std::uint32_t> bgS2 = {100u << bits, 100u << bits};
  std::vector<std::uint32_t> varS2 = {5u << bits, (29u << bits) + 15};
  MotionFromBackgroundUpdate(y2.data(), bg2.data(), var2.data(), Image(2, 255).data(),
                             motion2.data(), Image(2, 0).data(), bgS2.data(), varS2.data(), 2, 2, 5,
                             bits);
  EXPECT_EQ(varS2[0], 5u << bits);
  EXPECT_EQ(varS2[1], 30u << bits);
  EXPECT_EQ(var2[1], 30);
}

// Which pixels each frame's update touched, by slice of 8 pixels.
std::vector<int> UpdatedSlices(BackgroundConfig& config, int frames) {
  std::vector<int> slices;
  const int size = config.size;
  Image y(size, 101), bgy(size, 100), roi(size, 255), motion(size), big(size, 0);
  for (int frame = 0; frame < frames; ++frame) {
    std::vector<std::uint32_t> before(config.bgIntImage[kIntBGYPmt],
                                      config.bgIntImage[kIntBGYPmt] + size);
    GetMotionWithUpdate(y.data(), bgy.data(), roi.data(), motion.data(), big.data(), &config);
    int touched = -1;
    for (int i = 0; i < size; ++i) {
      if (config.bgIntImage[kIntBGYPmt][i] != before[i]) {
        touched = i / (size / 8);
        break;
      }
    }
    slices.push_back(touched);
  }
  return slices;
}

TEST(BackgroundTest, UpdatesOneEighthPerStepFromTheSecondStep) {
  const struct {
    int subperiod;
    std::vector<int> expected;
  } kCases[] = {
      {1, {-1, 1, 2, 3, 4, 5, 6, 7, 0, 1}},
      {2, {-1, -1, -1, 1, -1, 2, -1, 3, -1, 4}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.subperiod);
    Model model(8, 8);
    StartBackgroundBuilding(&model.config, 0, 0, 5, 5, c.subperiod, 11, 30);
    Image y(64, 100), bgy(64, 100);
    ASSERT_EQ(IsBackgroundReady(&model.config, y.data(), bgy.data(), 0), 1);
    EXPECT_EQ(UpdatedSlices(model.config, 10), c.expected);
  }
}

TEST(BackgroundTest, LongTermUsesEightTimesTheSensitivityAndItsOwnCounters) {
  const int size = 16;
  Image y(size, 100), lbgy(size, 90), motion(size, 0), roi(size, 255);
  std::vector<std::uint32_t> lbgyS(size);
  AlgGmmToBackgroundLongterm(lbgy.data(), lbgy.data(), lbgyS.data(), size, 3);
  EXPECT_EQ(lbgyS[0], 90u << 3);
  y[0] = 200;
  int slice = 0, frame = 0;
  // Threshold 8: 10 levels off moves, 108 levels off moves.
  GetLongTermMotionWithUpdate(y.data(), lbgy.data(), lbgyS.data(), motion.data(), roi.data(), size,
                              1, 8, 1, 3, &slice, &frame);
  EXPECT_EQ(frame, 1);
  EXPECT_EQ(slice, 1);
  EXPECT_EQ(motion, Image(size, 255));
  // Threshold 16: only pixel 0 moves; frame 2 updates slice 1 (pixels 2, 3).
  GetLongTermMotionWithUpdate(y.data(), lbgy.data(), lbgyS.data(), motion.data(), roi.data(), size,
                              1, 8, 2, 3, &slice, &frame);
  EXPECT_EQ(motion[0], 255);
  EXPECT_EQ(motion[1], 0);
  EXPECT_EQ(lbgyS[2], (90u << 3) + 10);
  EXPECT_EQ(lbgyS[4], 90u << 3);
  EXPECT_EQ(lbgy[2], 91);
  EXPECT_EQ(slice, 2);
}

}  // namespace
