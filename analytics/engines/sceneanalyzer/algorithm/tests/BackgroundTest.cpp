#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CoreTestSupport.h"

namespace sceneanalyzer {
namespace {

using analytics::testing::Box;
using analytics::testing::Edge;
using analytics::testing::SceneFrame;
using analytics::testing::SceneObject;
using analytics::testing::SyntheticScene;
using testing::CoreState;
using testing::DefaultSceneConfig;

// Runs the background step frame by frame as the frame driver does.
class BackgroundTest : public ::testing::Test {
 protected:
  explicit BackgroundTest(ConfigList cfg = DefaultSceneConfig(320, 240))
      : s_(cfg), scene_(320, 240, 11) {
    scene_.SetFrameInterval(100);
    scene_.SetNoise(3);
  }

  int Step(const SceneFrame& f) {
    s_.LoadFrame(f);
    s_->timeStampMsec = static_cast<std::uint32_t>(f.time_ms);
    ++s_->nFrame;
    s_.Out().numMetadataEvents = 0;
    return BgSceneAnalyzerMotionSegMdnSab(s_->imU8, s_->imUInt, &s_->cLst, s_.get());
  }
  // Builds the background over the first 51 frames.
  void Build() {
    for (int i = 0; i < 51; ++i) ASSERT_EQ(Step(scene_.Next()), 0);
  }
  int Moving(const Box& b) {
    int n = 0;
    for (int y = std::max(b.y, 0); y < std::min(b.y + b.height, 240); ++y) {
      for (int x = std::max(b.x, 0); x < std::min(b.x + b.width, 320); ++x) {
        n += s_.Pixel(kImageLMotion, x, y) != 0;
      }
    }
    return n;
  }
  int MovingAll() { return Moving(Box{0, 0, 320, 240}); }
  std::vector<int> Events() {
    std::vector<int> e;
    for (int i = 0; i < s_.Out().numMetadataEvents; ++i) e.push_back(s_.Out().events[i].eventname);
    return e;
  }

  CoreState s_;
  SyntheticScene scene_;
};

TEST_F(BackgroundTest, BuildTakesBgLearnSeconds) {
  for (int i = 1; i <= 50; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(Step(scene_.Next()), 0);
    if (i == 1) {
      EXPECT_EQ(Events(), std::vector<int>{3});
      EXPECT_EQ(s_->cLst.bgBuild, 0);
    } else {
      EXPECT_TRUE(Events().empty());
    }
  }
  EXPECT_EQ(Step(scene_.Next()), 0);
  EXPECT_EQ(Events(), std::vector<int>{17});
  EXPECT_EQ(s_->BuildingBGTimerStart, 0u);
  EXPECT_EQ(s_.Pixel(kImageBGYVar, 17, 33), 12);
  EXPECT_EQ(reinterpret_cast<std::uint16_t*>(s_->imUInt[kIntBGYVarPmt])[500], 12 << 4);
  EXPECT_EQ(std::memcmp(s_.Image(kImageRef), s_.Image(kImageY), 320 * 240), 0);
  EXPECT_GT(s_->iEdgePixles_BG, 0);
  // The built background is the scene's texture.
  int off = 0;
  for (int i = 0; i < 320 * 240; ++i) off += std::abs(s_.Image(kImageBGY)[i] - scene_.Background()[i]) > 4;
  EXPECT_LT(off, 320 * 240 / 100);
  EXPECT_EQ(Step(scene_.Next()), 1);
}

TEST_F(BackgroundTest, StaticNoisySceneHardlyMovesAndAnObjectDoes) {
  Build();
  for (int i = 0; i < 30; ++i) ASSERT_EQ(Step(scene_.Next()), 1);
  EXPECT_LT(MovingAll(), 320 * 240 / 200);

  SceneObject walker;
  walker.edge = Edge::kLeft;
  walker.offset = 100;
  walker.width = 24;
  walker.height = 60;
  walker.speed = 30;
  walker.appear_ms = 8500;
  scene_.AddObject(walker);
  SceneFrame f;
  for (int i = 0; i < 40; ++i) {
    f = scene_.Next();
    Step(f);
  }
  ASSERT_EQ(f.truth.size(), 1u);
  const Box b = f.truth[0];
  ASSERT_GT(b.width, 20);
  EXPECT_GT(Moving(b) * 2, b.width * b.height);
  EXPECT_LT(MovingAll() - Moving(b), 320 * 240 / 200);
}

TEST_F(BackgroundTest, BuildModesFollowTheRules) {
  // Three grey levels 10 apart: each new value replaces the weakest mode.
  std::int32_t** in = s_->imUInt;
  std::uint8_t** im = s_->imU8;
  int seq = 0;
  const int values[] = {100, 100, 100, 110, 120};
  for (int v : values) {
    std::memset(im[kImageY], v, 320 * 240);
    for (int k = 0; k < 8; ++k) GmmEstBackgroundOptimized(im, in, &s_->cLst, 320 * 240, &seq);
  }
  const auto w = [&](int mode) { return static_cast<int>(in[kIntGmmC1 + 2 * mode][77]); };
  const auto m = [&](int mode) { return static_cast<int>(in[kIntGmmY1 + 2 * mode][77]); };
  EXPECT_EQ(m(0), 1600);
  EXPECT_EQ(w(0), 5 + 5 + 5 - 1 - 1);
  EXPECT_EQ(m(1), 110 * 16);
  EXPECT_EQ(w(1), 5 - 1);
  EXPECT_EQ(m(2), 120 * 16);
  EXPECT_EQ(w(2), 5);
  EXPECT_EQ(im[kImageBGY][77], 100);
  // 120 was 10 away from the nearest mode when it came: foreground.
  EXPECT_EQ(im[kImageLMotion][77], 255);
  // A fourth value replaces the weakest, mode 2.
  std::memset(im[kImageY], 140, 320 * 240);
  for (int k = 0; k < 8; ++k) GmmEstBackgroundOptimized(im, in, &s_->cLst, 320 * 240, &seq);
  EXPECT_EQ(m(1), 140 * 16);
  EXPECT_EQ(w(1), 5);
}

TEST_F(BackgroundTest, DeviationFloorIsLowerForDarkPixels) {
  Build();
  // Two pixels settle on a constant value: one dark, one bright.
  std::uint8_t* bgy = s_.Image(kImageBGY);
  auto* bs = reinterpret_cast<std::uint16_t*>(s_->imUInt[kIntBGYPmt]);
  bgy[10] = 50;
  bgy[20] = 200;
  bs[10] = 50 << 4;
  bs[20] = 200 << 4;
  for (int i = 0; i < 400; ++i) {
    SceneFrame f = scene_.Next();
    f.data[10] = 50;
    f.data[20] = 200;
    Step(f);
  }
  EXPECT_EQ(s_.Image(kImageBGYVar)[10], 3);
  EXPECT_EQ(s_.Image(kImageBGYVar)[20], 5);
}

TEST_F(BackgroundTest, SensitivityScalesTheMotionTest) {
  const std::uint8_t y[2] = {120, 121}, bg[2] = {100, 100}, var[2] = {5, 5}, roi[2] = {255, 255},
                     sens[2] = {40, 40};
  std::uint8_t motion[2] = {};
  // 4 x 20 = 80 is not above 5 x 40 = 200; 4 x 51 is.
  MotionFromBackground(y, bg, var, roi, sens, motion, 0, 2);
  EXPECT_EQ(motion[0], 0);
  const std::uint8_t y2[2] = {150, 151};
  MotionFromBackground(y2, bg, var, roi, sens, motion, 0, 2);
  EXPECT_EQ(motion[0], 0);
  EXPECT_EQ(motion[1], 255);
}

TEST_F(BackgroundTest, ParkedObjectJoinsTheBackgroundAfterStay) {
  s_->cLst.stay = 4;
  Build();
  SceneObject car;
  car.edge = Edge::kLeft;
  car.offset = 120;
  car.width = 40;
  car.height = 30;
  car.speed = 100;
  car.contrast = 80;
  // Once the deviations have settled after the build.
  car.appear_ms = 15000;
  car.move_ms = 1500;  // stops at scene time 16500 ms
  car.stop_ms = 1000000;
  scene_.AddObject(car);
  const Box parked = scene_.ObjectBox(car, 17000);
  SceneFrame f;
  auto run_to = [&](std::int64_t elapsed) {
    while (true) {
      f = scene_.Next();
      Step(f);
      if (static_cast<std::int64_t>(f.time_ms - SyntheticScene::kDefaultStartMs) >= elapsed) break;
    }
  };
  const int area = parked.width * parked.height;
  run_to(20400);  // stopped for 3.9 s
  EXPECT_GT(Moving(parked) * 2, area);
  run_to(23500);  // stopped for 7 s: absorbed within two visits of the slice
  EXPECT_LT(Moving(parked) * 10, area);
  int off = 0;
  for (int y = parked.y; y < parked.y + parked.height; ++y) {
    for (int x = parked.x; x < parked.x + parked.width; ++x) {
      off += std::abs(s_.Pixel(kImageBGY, x, y) - f.data[y * 320 + x]) > 10;
    }
  }
  EXPECT_LT(off * 10, area);
}

TEST_F(BackgroundTest, FlickerUpToFiveFramesKeepsTheAbsorptionTimer) {
  s_->cLst.stay = 4;
  Build();
  // A foreground patch appears and stays, interrupted once.
  const Box patch{100, 100, 32, 32};
  auto frame = [&](bool shown) {
    SceneFrame f = scene_.Next();
    if (shown) {
      for (int y = patch.y; y < patch.y + patch.height; ++y) {
        for (int x = patch.x; x < patch.x + patch.width; ++x) f.data[y * 320 + x] = 250;
      }
    }
    return f;
  };
  const struct {
    int gap;
    bool absorbed_at_5s;
  } kCases[] = {{5, true}, {60, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.gap);
    s_->cLst.bgBuild = 1;
    Build();
    // Shown 2 s, hidden for the gap, shown 4.5 s more: 4 s of stay fit in
    // the whole time but not after a restart at the end of the gap.
    for (int i = 0; i < 20; ++i) Step(frame(true));
    for (int i = 0; i < c.gap; ++i) Step(frame(false));
    for (int i = 0; i < 45; ++i) Step(frame(true));
    EXPECT_EQ(Moving(patch) * 10 < patch.width * patch.height, c.absorbed_at_5s);
  }
}

TEST_F(BackgroundTest, SlowLightingRampRaisesNoMotion) {
  scene_.SetLighting(6000, 36000, 30);
  Build();
  int worst = 0;
  for (int i = 0; i < 320; ++i) {
    Step(scene_.Next());
    worst = std::max(worst, MovingAll());
  }
  EXPECT_LT(worst, 320 * 240 / 100);
}

TEST_F(BackgroundTest, ExcludedPixelsNeverMoveWhenZonesCoverMuch) {
  ROI& z = s_->zone[0];
  z.id = 0;
  z.roiMode = ROI_BOX;
  z.boxMode = 1;
  z.nvertices = 4;
  z.vertices[0] = {-1, -1};
  z.vertices[1] = {159, -1};
  z.vertices[2] = {159, 239};
  z.vertices[3] = {-1, 239};
  s_.Reconfigure();
  ASSERT_EQ(s_->nexzone, 160 * 240);
  Build();
  const std::vector<std::uint8_t> bg(s_.Image(kImageBGY), s_.Image(kImageBGY) + 320 * 240);
  SceneObject o;
  o.edge = Edge::kLeft;
  o.offset = 80;
  o.width = 40;
  o.height = 60;
  o.speed = 60;
  o.appear_ms = 5500;
  scene_.AddObject(o);
  for (int i = 0; i < 60; ++i) {
    Step(scene_.Next());
    ASSERT_EQ(Moving(Box{0, 0, 160, 240}), 0);
  }
  for (int y = 0; y < 240; y += 7) {
    for (int x = 0; x < 160; x += 5) ASSERT_EQ(s_.Pixel(kImageBGY, x, y), bg[y * 320 + x]);
  }
  EXPECT_GT(Moving(Box{160, 0, 160, 240}), 0);  // the object crossed into the watched half
}

TEST(BackgroundSizeTest, StepsCoverOddPictureSizes) {
  for (auto [w, h] : {std::pair{8, 1}, {8, 8}, {64, 48}, {176, 144}, {328, 241}, {640, 480}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    ConfigList cfg = DefaultSceneConfig(w, h);
    cfg.bgLearn = 2;  // every slice of the build is visited at least twice
    CoreState s(cfg);
    std::uint32_t now = 5000;
    int ready = 0;
    for (int i = 0; i < 30; ++i, now += 100) {
      std::memset(s.Image(kImageY), 90 + (i & 1), static_cast<std::size_t>(w) * h);
      s->timeStampMsec = now;
      ready += BgSceneAnalyzerMotionSegMdnSab(s->imU8, s->imUInt, &s->cLst, s.get());
    }
    EXPECT_EQ(ready, 30 - 21);
    EXPECT_EQ(s.Pixel(kImageLMotion, w - 1, h - 1), 0);
  }
}

}  // namespace
}  // namespace sceneanalyzer
