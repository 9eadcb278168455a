#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "analytics/Background.h"
#include "analytics/testing/SyntheticScene.h"

namespace {

using analytics::testing::Box;
using analytics::testing::Edge;
using analytics::testing::SceneFrame;
using analytics::testing::SceneObject;
using analytics::testing::SyntheticScene;
using Image = std::vector<std::uint8_t>;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kSize = kWidth * kHeight;
constexpr int kLearnSeconds = 12;

// An engine's use of the model: learn, then segment motion frame by frame.
class Engine {
 public:
  explicit Engine(SyntheticScene& scene, int sensitivity = 3, int bgBits = 4)
      : scene_(scene), bgy_(kSize), roi_(kSize, 255), motion_(kSize), big_(kSize, 0) {
    AlgBackgroundAllo(kWidth, kHeight, &config_);
    start_ = scene_.At(0).time_ms;
    StartBackgroundBuilding(&config_, kLearnSeconds, Ms(start_), sensitivity, 5, 1, bgBits, 30);
  }
  ~Engine() { AlgBackgroundDeallo(&config_); }

  static std::uint32_t Ms(std::uint64_t t) { return static_cast<std::uint32_t>(t); }

  // Frames until the background is ready; the number of frames it took.
  int Learn() {
    for (int n = 1;; ++n) {
      const SceneFrame f = scene_.Next();
      if (IsBackgroundReady(&config_, f.Luma(), bgy_.data(), Ms(f.time_ms)))
        return n;
    }
  }
  SceneFrame Step() {
    SceneFrame f = scene_.Next();
    GetMotionWithUpdate(f.Luma(), bgy_.data(), roi_.data(), motion_.data(), big_.data(), &config_);
    return f;
  }

  BackgroundConfig config_;
  SyntheticScene& scene_;
  std::uint64_t start_;
  Image bgy_, roi_, motion_, big_;
};

int CountIn(const Image& motion, const Box& b) {
  int n = 0;
  for (int y = b.y; y < b.y + b.height; ++y)
    for (int x = b.x; x < b.x + b.width; ++x)
      n += motion[y * kWidth + x] != 0;
  return n;
}

int CountAll(const Image& motion) {
  int n = 0;
  for (auto v : motion)
    n += v != 0;
  return n;
}

// How far the learned background is from the clean texture.
void ExpectNearTexture(const Image& bgy, const SyntheticScene& scene) {
  int off = 0, worst = 0;
  for (int i = 0; i < kSize; ++i) {
    const int d = std::abs(bgy[i] - scene.Background()[i]);
    off += d > 2;
    worst = std::max(worst, d);
  }
  EXPECT_EQ(off, 0) << "worst " << worst;
}

TEST(BackgroundSceneTest, LearnsAStaticTexturedSceneThroughNoise) {
  SyntheticScene scene(kWidth, kHeight, 11);
  scene.SetNoise(4);
  Engine engine(scene);
  // 40 ms frames: ready on the frame exactly kLearnSeconds after the start.
  EXPECT_EQ(engine.Learn(), kLearnSeconds * 25 + 1);
  ExpectNearTexture(engine.bgy_, scene);
  // Nothing moves on a static scene.
  for (int i = 0; i < 100; ++i)
    engine.Step();
  EXPECT_EQ(CountAll(engine.motion_), 0);
}

TEST(BackgroundSceneTest, AnObjectCrossingDuringLearningLeavesNoTrace) {
  SyntheticScene scene(kWidth, kHeight, 12);
  scene.SetNoise(4);
  SceneObject walker;
  walker.edge = Edge::kLeft;
  walker.offset = 40;
  walker.width = 20;
  walker.height = 30;
  walker.speed = 60;
  walker.appear_ms = 1000;
  scene.AddObject(walker);
  Engine engine(scene);
  engine.Learn();
  ExpectNearTexture(engine.bgy_, scene);
}

TEST(BackgroundSceneTest, MarksAMovingObjectAndNothingElse) {
  SyntheticScene scene(kWidth, kHeight, 13);
  scene.SetNoise(4);
  SceneObject car;
  car.edge = Edge::kRight;
  car.offset = 50;
  car.width = 24;
  car.height = 16;
  car.speed = 40;
  car.contrast = 90;
  car.appear_ms = kLearnSeconds * 1000 + 2000;
  scene.AddObject(car);
  Engine engine(scene);
  engine.Learn();
  int checked = 0;
  for (int i = 0; i < 150; ++i) {
    const SceneFrame f = engine.Step();
    if (f.truth.empty() || f.truth[0].width < car.width)
      continue;
    const Box b = f.truth[0];
    const int inside = CountIn(engine.motion_, b);
    const int outside = CountAll(engine.motion_) - inside;
    EXPECT_GT(inside, b.width * b.height * 7 / 10) << "frame " << i;
    EXPECT_LT(outside, kSize / 200) << "frame " << i;
    ++checked;
  }
  EXPECT_GT(checked, 50);
}

TEST(BackgroundSceneTest, FollowsASlowLightingRampWithoutMarkingIt) {
  SyntheticScene scene(kWidth, kHeight, 14);
  scene.SetNoise(3);
  scene.SetLighting(kLearnSeconds * 1000 + 1000, kLearnSeconds * 1000 + 31000, 30);
  Engine engine(scene);
  engine.Learn();
  int worst = 0;
  for (int i = 0; i < 900; ++i) {
    engine.Step();
    worst = std::max(worst, CountAll(engine.motion_));
  }
  EXPECT_LT(worst, kSize / 1000);
  // The background went up with the light.
  int mean_shift = 0;
  for (int i = 0; i < kSize; ++i)
    mean_shift += engine.bgy_[i] - scene.Background()[i];
  EXPECT_GT(mean_shift / kSize, 25);
}

TEST(BackgroundSceneTest, MarksOnlyInsideTheRegionOfInterestWithItsValue) {
  SyntheticScene scene(kWidth, kHeight, 15);
  SceneObject block;
  block.edge = Edge::kTop;
  block.offset = 60;
  block.width = 40;
  block.height = 40;
  block.speed = 1000;
  block.move_ms = 40;  // in view, then standing still
  block.stop_ms = 1LL << 40;
  block.contrast = 100;
  block.appear_ms = kLearnSeconds * 1000 + 400;
  scene.AddObject(block);
  Engine engine(scene);
  engine.Learn();
  // Left of column 80 outside the region (0), right of it inside (200).
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      engine.roi_[y * kWidth + x] = x < 80 ? 0 : 200;
  for (int i = 0; i < 60; ++i)
    engine.Step();
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool block_right = y < 40 && x >= 80 && x < 100;
      ASSERT_EQ(engine.motion_[y * kWidth + x], block_right ? 200 : 0) << x << "," << y;
    }
  }
}

TEST(BackgroundSceneTest, BigObjectsKeepTheirMotionAndFreezeTheBackground) {
  SyntheticScene scene(kWidth, kHeight, 16);
  // A small light step the background follows where it may.
  scene.SetLighting(kLearnSeconds * 1000 + 100, kLearnSeconds * 1000 + 100, 8);
  Engine engine(scene);
  engine.Learn();
  const int big_rows = 40;
  for (int i = 0; i < big_rows * kWidth; ++i)
    engine.big_[i] = 255;
  int kept = 0;
  for (int i = 0; i < 400; ++i) {
    std::fill(engine.motion_.begin(), engine.motion_.end(), 7);
    engine.Step();
    for (int p = 0; p < big_rows * kWidth; ++p)
      kept += engine.motion_[p] == 7;
    // Only pixels under the big object keep the buffer's value.
    for (int p = big_rows * kWidth; p < kSize; ++p)
      ASSERT_NE(engine.motion_[p], 7) << p;
  }
  long under = 0, elsewhere = 0;
  for (int i = 0; i < kSize; ++i) {
    const int shift = engine.bgy_[i] - scene.Background()[i];
    (i < big_rows * kWidth ? under : elsewhere) += shift;
  }
  EXPECT_EQ(under, 0);
  EXPECT_GT(elsewhere / (kSize - big_rows * kWidth), 4);
  EXPECT_GT(kept, 0);
}

}  // namespace
