#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CoreTestSupport.h"

namespace sceneanalyzer {
namespace {

using analytics::testing::Box;
using analytics::testing::SceneFrame;
using analytics::testing::SceneObject;
using analytics::testing::SyntheticScene;
using testing::CoreState;

TEST(FailsafeTest, ChainsAreKeptAboveTwentyPixelsAndASpanOfTen) {
  CoreState s(128, 96);  // a 64 x 48 half-resolution edge map
  const int w = 64, h = 48;
  std::vector<std::uint8_t> map(w * h, 0);
  auto set = [&](int x, int y) { map[y * w + x] = 1; };
  // 21 pixels spanning 10: two rows of 10 and one more below.
  for (int x = 5; x < 15; ++x) set(x, 5), set(x, 6);
  set(5, 7);
  // 21 pixels spanning 11: a row of 11 and a row of 10.
  for (int x = 5; x < 16; ++x) set(x, 20);
  for (int x = 5; x < 15; ++x) set(x, 21);
  // 20 pixels in a line spanning 20, found last.
  for (int x = 5; x < 25; ++x) set(x, 40);
  // Pixels on the border rows and columns are never reached.
  set(2, 30);
  FilterEdgeMap(s.get(), map.data(), w, h, 0);
  EXPECT_EQ(s->iEdgePixles, 21);
  for (int i = 0; i < s->iEdgePixles; ++i) {
    EXPECT_TRUE(s->yEdgePixles[i] == 20 || s->yEdgePixles[i] == 21);
  }
  EXPECT_EQ(map[20 * w + 5], 0);  // the map is consumed
  EXPECT_EQ(map[30 * w + 2], 1);
}

TEST(FailsafeTest, SimilarityOfEdgeLists) {
  CoreState s(320, 240);
  // 300 background edge pixels, all frame edges too.
  for (int i = 0; i < 300; ++i) {
    s->xEdgePixles[i] = s->xEdgePixles_BG[i] = static_cast<std::uint16_t>(10 + i % 100);
    s->yEdgePixles[i] = s->yEdgePixles_BG[i] = static_cast<std::uint16_t>(10 + i / 100);
  }
  s->iEdgePixles = s->iEdgePixles_BG = 300;
  EXPECT_EQ(GetEdgeSimY(s.get()), 101);
  s->iEdgePixles = 150;  // half of them
  EXPECT_EQ(GetEdgeSimY(s.get()), 51);
  // Too few background edges: not measurable.
  s->iEdgePixles_BG = 280;  // (320 + 240) / 2
  EXPECT_EQ(GetEdgeSimY(s.get()), 0);
  // Blanked background edges count neither in the sum nor in the count.
  s->iEdgePixles_BG = 300;
  s->iEdgePixles = 300;
  s->bWindowBlank = 1;
  for (int x = 10; x < 110; ++x) s.Image(kImageWindowBlack)[10 * 160 + x] = 255;
  EXPECT_EQ(GetEdgeSimY(s.get()), 101);
  for (int x = 10; x < 110; ++x) s.Image(kImageWindowBlack)[11 * 160 + x] = 255;
  EXPECT_EQ(GetEdgeSimY(s.get()), 0);  // 100 left, not above (320 + 240) / 4
}

TEST(FailsafeTest, ContrastOfBlocks) {
  std::vector<std::uint8_t> im(64 * 48, 90);
  EXPECT_EQ(VideoQualityDS(im.data(), 64, 48), 0);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) im[y * 64 + x] = 10;
  }
  // Blocks of 16 x 10 and 16 x 90: (1440 - 160) x 100 / 1601.
  EXPECT_EQ(VideoQualityDS(im.data(), 64, 48), 128000 / 1601);
  EXPECT_EQ(VideoQualityDS(im.data(), 64, 7), 0);  // no whole block
}

TEST(FailsafeTest, FrameBecomesTheBackground) {
  CoreState s(64, 48);
  for (int i = 0; i < 64 * 48; ++i) s.Image(kImageY)[i] = static_cast<std::uint8_t>(i);
  SceneAnalyzerYToBackground(s->imU8, s->imUInt, &s->cLst, 64 * 48);
  const auto* bg = reinterpret_cast<const std::uint16_t*>(s->imUInt[kIntBGYPmt]);
  const auto* var = reinterpret_cast<const std::uint16_t*>(s->imUInt[kIntBGYVarPmt]);
  for (int i : {0, 17, 64 * 48 - 1}) {
    EXPECT_EQ(bg[i], static_cast<std::uint8_t>(i) << 4);  // bgUB 7: shift 4
    EXPECT_EQ(var[i], 12 << 4);
    EXPECT_EQ(s.Image(kImageBGYVar)[i], 12);
    EXPECT_EQ(s.Image(kImageBGY)[i], static_cast<std::uint8_t>(i));
  }
}

// Drives the fail-safe as the frame driver does, one segmented frame at a
// time, over frames of a scene and a background the test prepares.
class FailsafeSceneTest : public ::testing::Test {
 protected:
  FailsafeSceneTest() : s_(320, 240), scene_(320, 240, 21), other_(320, 240, 99) {
    scene_.SetFrameInterval(100);
    scene_.SetNoise(2);
    other_.SetFrameInterval(100);
    other_.SetNoise(2);
    SetBackground(scene_.At(0));
  }

  void SetBackground(const SceneFrame& frame) {
    std::memcpy(s_.Image(kImageBGY), frame.Luma(), 320 * 240);
    UpdateSceneAnalyzerBgEdge(s_.get(), s_->imU8);
  }

  // One step on `frame`; `boxes` and `mass` are the header sums object
  // extraction would leave, in per cent of the picture. Returns the events.
  std::vector<int> Step(const SceneFrame& frame, int boxes = 0, int mass = 0) {
    std::memcpy(s_.Image(kImageRef2), s_.Image(kImageY), 320 * 240);
    s_.LoadFrame(frame);
    s_->timeStampMsec = static_cast<std::uint32_t>(frame.time_ms);
    ++s_->nFrame;
    s_->oLst[0].szBB = 320 * 240 * boxes / 100;
    s_->oLst[0].mean = 320 * 240 * mass / 100;
    s_.Out().numMetadataEvents = 0;
    FunVqSabotageR(s_.get());
    s_->sbVar.bRetMoSegLast = 1;
    std::vector<int> events;
    for (int i = 0; i < s_.Out().numMetadataEvents; ++i) {
      events.push_back(s_.Out().events[i].eventname);
    }
    return events;
  }

  CoreState s_;
  SyntheticScene scene_;
  SyntheticScene other_;
};

TEST_F(FailsafeSceneTest, StaticSceneRaisesNothing) {
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(Step(scene_.Next()).empty()) << "frame " << i;
  }
  EXPECT_GT(s_->sbVar.simEdge, 75);
  EXPECT_EQ(s_->sbVar.nEdgePersis, 1);
}

TEST_F(FailsafeSceneTest, CoveredLensLosesContrastUntilUncovered) {
  scene_.CoverLens(5000, 10000, 40);
  std::vector<std::pair<int, int>> seen;  // frame, event
  for (int i = 0; i < 150; ++i) {
    for (int e : Step(scene_.Next())) seen.emplace_back(i, e);
  }
  // Decisions fall on every tenth step (9, 19, ...): covered from frame 50
  // to 99.
  std::vector<std::pair<int, int>> expected;
  for (int f = 59; f < 100; f += 10) expected.emplace_back(f, 10);
  expected.emplace_back(109, 11);
  EXPECT_EQ(seen, expected);
  EXPECT_NE(s_->videoQualityLowTimerStart, 0u);
}

TEST_F(FailsafeSceneTest, LargeForeignMotionChangesTheScene) {
  SceneObject big;
  big.edge = analytics::testing::Edge::kLeft;
  big.offset = 10;
  big.width = 260;
  big.height = 220;
  big.speed = 40;
  big.appear_ms = 0;
  big.contrast = 50;
  big.texture_seed = 77;
  scene_.AddObject(big);
  std::vector<int> seen;
  for (int i = 0; i < 200; ++i) {
    const SceneFrame f = scene_.Next();
    int area = 0;
    for (const Box& b : f.truth) area += b.width * b.height;
    const int percent = area * 100 / (320 * 240);
    for (int e : Step(f, percent, percent / 2)) seen.push_back(e);
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 12);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 13), 1);
  EXPECT_EQ(seen.back(), 13);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 10), 0);
}

TEST_F(FailsafeSceneTest, ViewChangedForGoodBecomesTheBackground) {
  // The camera now sees another, static view; extraction reports a large
  // area (45 % boxes, 30 % mass) that does not change.
  other_.SetNoise(0);
  int i = 0;
  for (; i < 70; ++i) {
    const std::vector<int> events = Step(other_.Next(), 45, 30);
    ASSERT_TRUE(events.empty()) << "frame " << i << " event " << events[0] << " sim "
                                << s_->sbVar.simEdge;
  }
  EXPECT_LE(s_->sbVar.simEdge, 75);
  EXPECT_NE(s_->sbVar.largeBoundingBox2TimerStart, 0u);
  EXPECT_NE(s_->sbVar.successiveFrameNoChangeTimerStart, 0u);
  EXPECT_EQ(s_->sbVar.edgePersistency2TimerStart, 0u);
  // The running background has taken the new view on; its edges follow
  // within a background cycle and the similarity jumps.
  std::memcpy(s_.Image(kImageBGY), other_.Background().data(), 320 * 240);
  bool reset = false;
  for (; i < 120 && !reset; ++i) {
    Step(other_.Next(), 45, 30);
    reset = s_->sbVar.largeBoundingBox2TimerStart == 0;
  }
  ASSERT_TRUE(reset);
  EXPECT_EQ(std::memcmp(s_.Image(kImageBGY), s_.Image(kImageY), 320 * 240), 0);
  EXPECT_EQ(s_.Image(kImageBGYVar)[1000], 12);
  EXPECT_EQ(s_->sbVar.successiveFrameNoChangeTimerStart, 0u);
  EXPECT_EQ(s_->sbVar.edgePersistency2TimerStart, 0u);
  EXPECT_EQ(s_->sbVar.largeObject2TimerStart, 0u);
  EXPECT_GT(s_->iEdgePixles_BG, 0);
}

TEST(FailsafeSizeTest, StepsRunAtEveryWorkingSize) {
  for (auto [w, h] : {std::pair{8, 1}, {8, 8}, {64, 48}, {176, 144}, {320, 240}, {640, 480}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    CoreState s(w, h);
    SyntheticScene scene(w, (h + 1) & ~1, 3);
    scene.SetFrameInterval(100);
    const SceneFrame f = scene.At(0);
    std::memcpy(s.Image(kImageY), f.Luma(), static_cast<std::size_t>(w) * h);
    std::memcpy(s.Image(kImageBGY), f.Luma(), static_cast<std::size_t>(w) * h);
    UpdateSceneAnalyzerBgEdge(s.get(), s->imU8);
    for (int i = 0; i < 40; ++i) {
      s->timeStampMsec = 1000 + 100 * i;
      FunVqSabotageR(s.get());
      s->sbVar.bRetMoSegLast = 1;
    }
    EXPECT_EQ(s->sbVar.iToken, 0);
    EXPECT_EQ(s->sbVar.iTokenBG, 0);
  }
}

}  // namespace
}  // namespace sceneanalyzer
