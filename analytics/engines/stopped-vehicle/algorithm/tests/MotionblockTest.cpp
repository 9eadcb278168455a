#include "stoppedvehicle/Motionblock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "analytics/testing/SyntheticScene.h"

namespace {

using analytics::testing::Box;
using analytics::testing::Edge;
using analytics::testing::SceneFrame;
using analytics::testing::SceneObject;
using analytics::testing::SyntheticScene;

ConfigList Config() {
  ConfigList c{};
  c.frameRate = 10;
  c.bgBits = 4;
  c.senstbl = ParametersTbl{0, 10, 1, 0, 10, 0, 99, 1200, 10, 5, 3, 3, 50, 10, 5};
  return c;
}

class State {
 public:
  State(int w, int h) {
    std::memset(&s_, 0, sizeof s_);
    EXPECT_EQ(SvStateAllocate(&s_, w, h), 0);
    s_.cLst = Config();
    s_.minDwelltime = 10;
  }
  ~State() { SvStateFree(&s_); }
  SVConfig* operator->() { return &s_; }
  SVConfig* get() { return &s_; }
  std::uint8_t* Image(int i) { return s_.imU8[i]; }
  MB& Layer(int k, int i, int j) { return s_.mb[k][j + i * (s_.imageWidth / 8)]; }
  void Fill(int image, int value) {
    std::memset(s_.imU8[image], value, static_cast<std::size_t>(s_.imageSize));
  }
  void SetBackground(const std::uint8_t* bg) {
    std::memcpy(Image(IMAGE_BGY), bg, s_.imageSize);
    std::memcpy(Image(IMAGE_LBGY), bg, s_.imageSize);
    for (int p = 0; p < s_.imageSize; ++p) {
      s_.bgConfig.bgIntImage[kIntBGYPmt][p] = static_cast<std::uint32_t>(bg[p]) << 4;
    }
    ResetDwellImage(s_.imU8, s_.imInt, &s_.cLst, s_.imageSize);
  }
  void Process(std::int32_t now) {
    ProcessMacroBlock(s_.imU8, s_.imInt, &s_.cLst, now, s_.mb, &s_);
  }
  void Objects(std::int32_t now) {
    UpdateObjectFromMacroBlock(s_.oLst, &s_.cLst, s_.imU8, s_.imInt, s_.mb, now, s_.imageWidth,
                               &s_, s_.bgConfig.bgIntImage[kIntBGYPmt]);
  }

 private:
  SVConfig s_;
};

// Frames that move everywhere against a flat dark background.
void Moving(State& s, int value) {
  s.Fill(IMAGE_BGY, 0);
  s.Fill(IMAGE_Y, value);
  s.Fill(IMAGE_SMOTION, 255);
}

TEST(MotionblockTest, DwellDelayFollowsTheShortestDwellTime) {
  const std::pair<int, int> kCases[] = {{0, 3}, {5, 3}, {6, 4}, {10, 6}, {29, 19}, {30, 20}, {600, 20}};
  for (auto [m, t] : kCases) EXPECT_EQ(DwellDelay(m), t) << m;
}

TEST(MotionblockTest, OuterRingIsNeverProcessed) {
  for (auto [h, rows] : {std::pair{24, 1}, {16, 0}}) {
    State s(64, h);
    Moving(s, 200);
    s.Process(100);
    int created = 0;
    for (int i = 0; i < h / 8; ++i) {
      for (int j = 0; j < 8; ++j) created += s.Layer(0, i, j).match != 0;
    }
    EXPECT_EQ(created, rows * 6) << h;
    if (rows) {
      EXPECT_EQ(s.Layer(0, 1, 1).match, 10);
      EXPECT_EQ(s.Layer(0, 1, 0).match, 0);
      EXPECT_EQ(s.Layer(0, 1, 7).match, 0);
    }
  }
}

TEST(MotionblockTest, ScoresRiseByThreeThenByTenAfterAGap) {
  State s(64, 48);
  Moving(s, 200);
  std::vector<int> scores;
  for (int f = 0; f < 3; ++f) {
    s.Process(100);
    scores.push_back(s.Layer(0, 2, 2).match);
  }
  EXPECT_EQ(scores, (std::vector<int>{10, 13, 16}));
  s.Fill(IMAGE_SMOTION, 0);  // no block motion: every layer loses 3
  s.Process(100);
  EXPECT_EQ(s.Layer(0, 2, 2).match, 13);
  EXPECT_EQ(s.Layer(0, 2, 2).find, 0);
  s.Fill(IMAGE_SMOTION, 255);
  s.Process(100);
  EXPECT_EQ(s.Layer(0, 2, 2).match, 23);
  // Capped at 100 x frame rate.
  for (int f = 0; f < 400; ++f) s.Process(100);
  EXPECT_EQ(s.Layer(0, 2, 2).match, 1000);
}

TEST(MotionblockTest, EqualCostsGoToTheLowerLayerAndNewLayersReplaceTheWeakest) {
  State s(64, 48);
  Moving(s, 200);
  s.Process(100);  // layer 0 from the frame
  s.Fill(IMAGE_Y, 100);
  s.Process(101);  // too different: layer 1
  EXPECT_EQ(s.Layer(1, 2, 2).match, 10);
  EXPECT_EQ(s.Layer(0, 2, 2).match, 9);  // another layer won: -1
  s.Fill(IMAGE_Y, 30);
  s.Process(102);  // layer 2
  EXPECT_EQ(s.Layer(2, 2, 2).start, 102);
  // Layer 0's mask copied into layer 1: equal costs, layer 0 is taken.
  std::memcpy(s.Image(IMAGE_MASKY1), s.Image(IMAGE_MASKY0), 64 * 48);
  s.Fill(IMAGE_Y, 200);
  const int before0 = s.Layer(0, 2, 2).match;
  s.Process(103);
  EXPECT_EQ(s.Layer(0, 2, 2).match, before0 + 10);
  // All full (scores 18, 8, 9): a new appearance replaces the smallest.
  EXPECT_EQ(s.Layer(1, 2, 2).match, 8);
  s.Fill(IMAGE_Y, 120);
  s.Process(104);
  EXPECT_EQ(s.Layer(1, 2, 2).start, 104);
  EXPECT_EQ(s.Layer(1, 2, 2).match, 10);
}

TEST(MotionblockTest, BlockDwellsOnceItsLayerIsOlderThanTheDelay) {
  State s(64, 48);
  Moving(s, 200);
  for (int now = 100; now <= 106; ++now) {
    s.Process(now);
    EXPECT_EQ(s.Layer(0, 2, 2).dwell, 0) << now;
  }
  s.Process(107);
  EXPECT_EQ(s.Layer(0, 2, 2).dwell, 107);
  EXPECT_EQ(s.Image(IMAGE_DWELLMOTION)[16 * 64 + 16], 255);
  EXPECT_EQ(s.Image(IMAGE_DWELL)[16 * 64 + 16], s.Image(IMAGE_MASKY0)[16 * 64 + 16]);
}

class VehicleTest : public ::testing::Test {
 protected:
  VehicleTest() : s_(320, 240), scene_(320, 240, 13) {
    scene_.SetFrameInterval(100);
    scene_.SetNoise(2);
    s_.SetBackground(scene_.Background().data());
  }
  // One frame of the engine: motion masks against the backgrounds, the
  // macroblock step, and the object update over `box` (the engine's
  // extraction would find it).
  void Step(const SceneFrame& f, const Box* box, int mass = 0) {
    std::memcpy(s_.Image(IMAGE_Y), f.Luma(), 320 * 240);
    for (int p = 0; p < 320 * 240; ++p) {
      s_.Image(IMAGE_SMOTION)[p] = std::abs(f.data[p] - s_.Image(IMAGE_BGY)[p]) > 20 ? 255 : 0;
      s_.Image(IMAGE_LMOTION)[p] = std::abs(f.data[p] - s_.Image(IMAGE_LBGY)[p]) > 20 ? 255 : 0;
    }
    now_ = static_cast<std::int32_t>((f.time_ms - SyntheticScene::kDefaultStartMs) / 1000);
    s_.Process(now_);
    s_->oLst[1] = Object{};
    if (box != nullptr) {
      Object& o = s_->oLst[1];
      o.x1 = box->x, o.x2 = box->x + box->width - 1, o.y1 = box->y, o.y2 = box->y + box->height - 1;
      o.m = mass != 0 ? mass : box->width * box->height;
    }
    s_.Objects(now_);
  }
  int Dwelling(const Box& b) {
    int n = 0;
    for (int i = b.y / 8; i <= (b.y + b.height - 1) / 8; ++i) {
      for (int j = b.x / 8; j <= (b.x + b.width - 1) / 8; ++j) {
        for (int k = 0; k < 3; ++k) n += s_.Layer(k, i, j).dwell != 0;
      }
    }
    return n;
  }
  SceneObject Car(double speed, std::int64_t move_ms, std::int64_t stop_ms) {
    SceneObject car;
    car.edge = Edge::kLeft;
    car.offset = 100;
    car.width = 64;
    car.height = 40;
    car.speed = speed;
    car.appear_ms = 1000;
    car.move_ms = move_ms;
    car.stop_ms = stop_ms;
    car.contrast = 70;
    return car;
  }
  State s_;
  SyntheticScene scene_;
  std::int32_t now_ = 0;
};

TEST_F(VehicleTest, StoppingVehicleViolatesThenJoinsTheBackground) {
  const SceneObject car = Car(80, 2500, 1000000);  // stops at 3.5 s, x = 136
  scene_.AddObject(car);
  const Box parked = scene_.ObjectBox(car, 5000);
  int first_dwell = -1, first_violation = -1, long_at = -1;
  for (int f = 0; f < 300 && long_at < 0; ++f) {
    const SceneFrame frame = scene_.Next();
    const bool stopped = frame.time_ms - SyntheticScene::kDefaultStartMs >= 3500;
    Step(frame, stopped ? &parked : nullptr);
    if (first_dwell < 0 && Dwelling(parked) > 0) first_dwell = now_;
    const int status = s_->oLst[1].status;
    if (stopped && status == STATUS_VIOLATION && first_violation < 0) first_violation = now_;
    if (stopped && status == STATUS_LONG) long_at = now_;
  }
  // t = 6 s after the layers began (3.5 s), d = 4, T2 = 9.
  EXPECT_GE(first_dwell, 3 + 6);
  EXPECT_LE(first_dwell, 3 + 8);
  ASSERT_GT(first_violation, 0);
  EXPECT_GT(first_violation - first_dwell, 4 - 1);
  ASSERT_GT(long_at, 0);
  EXPECT_GE(long_at - first_dwell, 9);
  // The background now holds the vehicle: nothing moves there.
  const SceneFrame after = scene_.Next();
  Step(after, nullptr);
  int moving = 0;
  for (int y = parked.y + 8; y < parked.y + parked.height - 8; ++y) {
    for (int x = parked.x + 8; x < parked.x + parked.width - 8; ++x) {
      moving += s_.Image(IMAGE_SMOTION)[y * 320 + x] != 0;
    }
  }
  EXPECT_LT(moving, (parked.width - 16) * (parked.height - 16) / 10);
}

TEST_F(VehicleTest, PassingVehicleNeverDwellsAndAStaticSceneStaysEmpty) {
  const SceneObject car = Car(80, 1LL << 40, 0);
  scene_.AddObject(car);
  for (int f = 0; f < 100; ++f) {
    Step(scene_.Next(), nullptr);
    ASSERT_EQ(Dwelling(Box{8, 8, 304, 224}), 0) << f;
  }
  SyntheticScene quiet(320, 240, 13);
  quiet.SetFrameInterval(100);
  quiet.SetNoise(2);
  State s(320, 240);
  s.SetBackground(quiet.Background().data());
  for (int f = 0; f < 50; ++f) {
    const SceneFrame frame = quiet.Next();
    std::memcpy(s.Image(IMAGE_Y), frame.Luma(), 320 * 240);
    for (int p = 0; p < 320 * 240; ++p) {
      s.Image(IMAGE_SMOTION)[p] = std::abs(frame.data[p] - s.Image(IMAGE_BGY)[p]) > 20 ? 255 : 0;
    }
    s.Process(100 + f / 10);
  }
  int used = 0;
  for (int k = 0; k < 3; ++k) {
    for (int b = 0; b < 40 * 30; ++b) used += s->mb[k][b].match != 0;
  }
  EXPECT_EQ(used, 0);
}

TEST_F(VehicleTest, BigObjectPushesItsDwellBack) {
  const SceneObject car = Car(80, 2500, 1000000);
  scene_.AddObject(car);
  const Box parked = scene_.ObjectBox(car, 5000);
  for (int f = 0; f < 110; ++f) {
    const SceneFrame frame = scene_.Next();
    Step(frame, nullptr);
  }
  ASSERT_GT(Dwelling(parked), 0);
  std::int32_t before = 0;
  for (int k = 0; k < 3; ++k) before = std::max(before, s_.Layer(k, (parked.y + 16) / 8, (parked.x + 16) / 8).dwell);
  Step(scene_.Next(), &parked, -1);
  EXPECT_EQ(s_->oLst[1].status, STATUS_NORM);
  EXPECT_EQ(s_.Image(IMAGE_BIGOBJ)[(parked.y + 5) * 320 + parked.x + 5], 255);
  std::int32_t after = 0;
  int qualified = 0;
  for (int k = 0; k < 3; ++k) {
    const MB& m = s_.Layer(k, (parked.y + 16) / 8, (parked.x + 16) / 8);
    if (m.dwell != 0) {
      after = m.dwell;
      qualified += m.qualify;
    }
  }
  EXPECT_EQ(after, before - (10 - 6 + 5 + 300));  // pushed back by T3
  EXPECT_EQ(qualified, 0);
}

}  // namespace
