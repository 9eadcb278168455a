#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "stoppedvehicle/StoppedVehicleCore.h"

namespace {

struct HandleDeleter {
  void operator()(StoppedVehicleAlgHandle* h) const { StoppedVehicle_delete(h); }
};

// A configured core of the given size whose planes the tests fill by hand:
// background 100, frame a texture far from it, everything moving.
class Blocks {
 public:
  Blocks(int width, int height) : core_(StoppedVehicle_create(nullptr)) {
    ConfigList c{};
    c.imageWidth = width;
    c.imageHeight = height;
    c.frameRate = 10000;  // 5 analysed frames per second
    c.sensitivity = 6;
    c.senstbl.blockMatch = 10;
    c.senstbl.corr = 99;
    c.senstbl.mPerc = 10;
    c.senstbl.sad = 50;
    c.senstbl.delayTime = 6;
    c.senstbl.stayTime = 6;
    c.senstbl.lStay = 900;
    EXPECT_EQ(StoppedVehicle_control(core_.get(), PA_SET_CONFIG, &c, sizeof(c)), 0);
    s = core_->config;
    std::memset(s->imU8[IMAGE_BGY], 100, s->imageSize);
    std::memset(s->imU8[IMAGE_LBGY], 100, s->imageSize);
    std::memset(s->imU8[IMAGE_SMOTION], 255, s->imageSize);
    SetFrame(0);
  }
  void SetFrame(int seed) {
    for (int p = 0; p < s->imageSize; ++p) {
      s->imU8[IMAGE_Y][p] = static_cast<uint8_t>(200 + ((p * 7 + seed * 13) % 40));
    }
  }
  MB& Layer(int k, int i, int j) { return s->mb[k][j + i * (s->imageWidth / 8)]; }
  void Process(uint32_t now) { ProcessMacroBlock(s->imU8, s->imInt, &s->cLst, now, s->mb, s); }

  SVConfig* s;

 private:
  std::unique_ptr<StoppedVehicleAlgHandle, HandleDeleter> core_;
};

TEST(MotionblockTest, OnlyInteriorBlocksOfPicturesWithThreeBlockRows) {
  Blocks tall(32, 24);
  tall.Process(100);
  EXPECT_EQ(tall.Layer(0, 1, 1).match, 10);
  EXPECT_EQ(tall.Layer(0, 1, 2).match, 10);
  EXPECT_EQ(tall.Layer(0, 0, 1).match, 0);
  EXPECT_EQ(tall.Layer(0, 1, 0).match, 0);
  EXPECT_EQ(tall.Layer(0, 1, 3).match, 0);
  Blocks flat(32, 16);
  flat.Process(100);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(flat.Layer(0, i, j).match, 0);
    }
  }
}

TEST(MotionblockTest, ScoresGrowByTenThenThreeAndTenAfterAGap) {
  Blocks b(32, 24);
  const int kExpected[] = {10, 13, 16, 19};
  for (int n = 0; n < 4; ++n) {
    b.Process(100 + n);
    EXPECT_EQ(b.Layer(0, 1, 1).match, kExpected[n]);
    EXPECT_EQ(b.Layer(0, 1, 1).start, 100);
  }
  // No motion for a frame: minus 3 and no longer found.
  std::memset(b.s->imU8[IMAGE_SMOTION], 0, b.s->imageSize);
  b.Process(104);
  EXPECT_EQ(b.Layer(0, 1, 1).match, 16);
  EXPECT_EQ(b.Layer(0, 1, 1).find, 0);
  std::memset(b.s->imU8[IMAGE_SMOTION], 255, b.s->imageSize);
  b.Process(105);
  EXPECT_EQ(b.Layer(0, 1, 1).match, 26);
}

TEST(MotionblockTest, ANewAppearanceTakesTheNextEmptyLayerAndLowersTheOthers) {
  Blocks b(32, 24);
  b.Process(100);
  b.SetFrame(1);  // a different texture: layer 0 does not match
  std::memset(b.s->imU8[IMAGE_Y], 30, b.s->imageSize);
  b.Process(101);
  EXPECT_EQ(b.Layer(0, 1, 1).match, 9);
  EXPECT_EQ(b.Layer(1, 1, 1).match, 10);
  EXPECT_EQ(b.Layer(1, 1, 1).start, 101);
  // Equal costs: the lower layer wins.
  std::memcpy(b.s->imU8[IMAGE_MASKY0], b.s->imU8[IMAGE_Y], b.s->imageSize);
  std::memcpy(b.s->imU8[IMAGE_MASKY1], b.s->imU8[IMAGE_Y], b.s->imageSize);
  b.Process(102);
  EXPECT_EQ(b.Layer(0, 1, 1).match, 19);
  EXPECT_EQ(b.Layer(1, 1, 1).match, 9);
}

TEST(MotionblockTest, FullLayersReplaceTheOldestWhenEqualElseTheWeakest) {
  Blocks b(32, 24);
  const int kStarts[] = {50, 40, 60};
  for (int k = 0; k < 3; ++k) {
    b.Layer(k, 1, 1) = MB{kStarts[k], 20, 0, 0, 0, 1};
    std::memset(b.s->imU8[IMAGE_MASKY0 + k], 0, b.s->imageSize);
  }
  b.Process(100);
  EXPECT_EQ(b.Layer(1, 1, 1).start, 100);
  EXPECT_EQ(b.Layer(1, 1, 1).match, 10);
  EXPECT_EQ(b.Layer(0, 1, 1).match, 19);
  b.Layer(0, 1, 1) = MB{50, 30, 0, 0, 0, 1};
  b.Layer(1, 1, 1) = MB{50, 25, 0, 0, 0, 1};
  b.Layer(2, 1, 1) = MB{50, 25, 0, 0, 0, 1};
  std::memset(b.s->imU8[IMAGE_MASKY1], 0, b.s->imageSize);
  std::memset(b.s->imU8[IMAGE_Y], 250, b.s->imageSize);
  b.Process(101);
  EXPECT_EQ(b.Layer(1, 1, 1).start, 101);
  EXPECT_EQ(b.Layer(2, 1, 1).match, 24);
}

TEST(MotionblockTest, AMatchBlendsAThirdOfTheFrame) {
  Blocks b(32, 24);
  std::memset(b.s->imU8[IMAGE_Y], 200, b.s->imageSize);
  b.Process(100);
  std::memset(b.s->imU8[IMAGE_Y], 206, b.s->imageSize);
  b.Process(101);
  EXPECT_EQ(b.s->imU8[IMAGE_MASKY0][8 * 32 + 8], (206 + 2 * 200) / 3);
  EXPECT_EQ(b.Layer(0, 1, 1).match, 13);
}

TEST(MotionblockTest, DwellDelayFollowsTheZoneDwellTime) {
  const struct {
    int min_dwell, age;
  } kCases[] = {{0, 3}, {5, 3}, {6, 4}, {10, 6}, {29, 19}, {30, 20}, {90, 20}};
  for (const auto& k : kCases) {
    EXPECT_EQ(SVMinAge(k.min_dwell), k.age) << k.min_dwell;
  }
  Blocks b(32, 24);
  b.s->minDwelltime = 10;
  for (uint32_t now = 100; now <= 107; ++now) {
    b.Process(now);
    EXPECT_EQ(b.Layer(0, 1, 1).dwell, now >= 107 ? 107 : 0) << now;
  }
  // The frozen motion went into the dwell planes, the appearance into
  // IMAGE_DWELL, and with no long-term dwell the background came back from
  // the long-term one.
  EXPECT_EQ(b.s->imU8[IMAGE_DWELLMOTION][8 * 32 + 8], 255);
  EXPECT_EQ(b.s->imU8[IMAGE_DWELL][8 * 32 + 8], b.s->imU8[IMAGE_MASKY0][8 * 32 + 8]);
  EXPECT_EQ(b.s->imU8[IMAGE_BGY][8 * 32 + 8], 100);
}

TEST(MotionblockTest, BlockTestsAndLongTermDwellTables) {
  const struct {
    int d, cap, threshold;
  } kDwell[] = {{5, 7, 2}, {45, 23, 18}, {4, 8, 3}, {29, 23, 18}};
  for (const auto& k : kDwell) {
    int cap = 0, threshold = 0;
    SVDwellCapThreshold(k.d, &cap, &threshold);
    EXPECT_EQ(cap, k.cap) << k.d;
    EXPECT_EQ(threshold, k.threshold) << k.d;
  }
  EXPECT_EQ(SVSubperiod(9), 4);
  EXPECT_EQ(SVSubperiod(7), 1);
  EXPECT_EQ(SVSubperiod(0), 1);

  // Counters: capped at cap x rate, down by 3 without motion, the dwell mask
  // follows from threshold x rate on. The tail past a multiple of 8 stays.
  std::vector<uint8_t> lmotion(12, 255), dwell(12, 0);
  std::vector<uint16_t> counters(12, 0);
  counters[1] = 35;
  counters[2] = 2;
  lmotion[2] = 0;
  counters[3] = 11;
  lmotion[3] = 0;
  LongTermDwellMotionImage(lmotion.data(), dwell.data(), counters.data(), 5, 12, 5);
  EXPECT_EQ(counters[0], 1);
  EXPECT_EQ(counters[1], 35);
  EXPECT_EQ(counters[2], 2);
  EXPECT_EQ(counters[3], 8);
  EXPECT_EQ(counters[10], 0);
  EXPECT_EQ(dwell[0], 0);
  EXPECT_EQ(dwell[1], 255);
  EXPECT_EQ(dwell[3], 0);

  // Motion block test: 6 of 64 moving pixels reach mPerc 10, 5 only update
  // the background; an uncorrelated block is a motion block for corr >= 0.
  const int w = 8;
  std::vector<uint8_t> luma(64, 250), bg(64, 10), motion(64, 0);
  std::vector<uint32_t> scaled(64, 10u << 11);
  ConfigList c{};
  c.senstbl.mPerc = 10;
  c.senstbl.sad = 50;
  c.senstbl.corr = 0;
  c.bgBits = 11;
  std::fill(motion.begin(), motion.begin() + 6, 255);
  EXPECT_EQ(MacroBlockCrossCorrelation(0, 0, luma.data(), bg.data(), 50, w), 0);
  EXPECT_EQ(IsMotionMacroBlock(0, 0, luma.data(), motion.data(), bg.data(), scaled.data(), &c, w),
            1);
  EXPECT_EQ(bg[0], 10);
  motion[5] = 0;
  EXPECT_EQ(IsMotionMacroBlock(0, 0, luma.data(), motion.data(), bg.data(), scaled.data(), &c, w),
            0);
  EXPECT_EQ(scaled[0], (10u << 11) + 240u);
  EXPECT_EQ(bg[0], ((10u << 11) + 240u) >> 11);
  // Equal blocks correlate at 100 percent.
  EXPECT_EQ(MacroBlockCrossCorrelation(0, 0, luma.data(), luma.data(), 50, w), 100);
}

// An object list with the given boxes (x1, x2, y1, y2) and masses.
std::vector<Object> Objects(const std::vector<std::array<int, 5>>& boxes) {
  std::vector<Object> list(SV_MAX_OBJECTS);
  for (size_t i = 0; i < boxes.size(); ++i) {
    Object& o = list[i + 1];
    o.x1 = boxes[i][0];
    o.x2 = boxes[i][1];
    o.y1 = boxes[i][2];
    o.y2 = boxes[i][3];
    o.m = boxes[i][4];
  }
  return list;
}

TEST(MotionblockTest, MergeGapsAndSizeFilter) {
  const struct {
    int merg_x, merg_y;
    bool merged;
  } kCases[] = {{2, 0, true}, {1, 0, false}, {0, 0, false}, {1, 1, false}};
  for (const auto& k : kCases) {
    ConfigList c{};
    c.senstbl.mergX = k.merg_x;
    c.senstbl.mergY = k.merg_y;
    // The right one's x1 is the left one's x2 + 10.
    auto list = Objects({{10, 30, 10, 30, 100}, {40, 60, 20, 40, 300}});
    list[1].xc = 20;
    list[2].xc = 50;
    std::vector<uint8_t> labels(64 * 64, 0);
    labels[10 * 64 + 10] = 1;
    ObjectMergeBlobs(list.data(), &c, labels.data(), 64);
    EXPECT_EQ(list[1].m == 0, k.merged) << k.merg_x;
    if (k.merged) {
      EXPECT_EQ(list[2].m, 400);
      EXPECT_EQ(list[2].xc, (20 * 100 + 50 * 300) / 400);
      EXPECT_EQ(list[2].x1, 10);
      EXPECT_EQ(list[2].y2, 40);
      EXPECT_EQ(list[2].szBB, 31 * 51);
      EXPECT_EQ(labels[10 * 64 + 10], 2);
    }
  }

  ConfigList c{};
  c.senstbl.mPerc = 10;
  c.minY = 0;
  c.maxS = 100;
  c.maxH = 100;
  c.minS = 10;
  c.caliParams.maxObjPoint[1].y = 100;
  c.caliParams.minObjPoint[1].y = 100;
  // y2 = 99: dist 99, both scales 10.
  auto list = Objects({{0, 6, 80, 99, 140},      // 7 wide: too small
                       {0, 39, 80, 99, 79},      // fill below 10 %: dropped
                       {0, 100, 80, 99, 2000},   // 101 x 10 > 1000: too large
                       {0, 19, 80, 99, 400},     // kept
                       {0, 8, 92, 99, 72}});     // 9 x 8 x 10 < 100 each: too small
  ObjectRemoveBlobs(list.data(), &c, 240);
  EXPECT_EQ(list[1].m, -2);
  EXPECT_EQ(list[2].m, 0);
  EXPECT_EQ(list[3].m, -1);
  EXPECT_EQ(list[4].m, 400);
  EXPECT_EQ(list[5].m, -2);
  EXPECT_EQ(list[4].szBB, 400);
  EXPECT_EQ(list[0].szBB, 7 * 20 + 101 * 20 + 400 + 9 * 8);
}

TEST(MotionblockTest, ObjectStatusFollowsItsBlocksDwellAge) {
  // delayTime 6, stayTime 6, minDwelltime 5: T1 3, T2 9.
  const struct {
    int age, mass, alarmset;
    int status, alarmset_after;
  } kCases[] = {
      {3, 10, 0, STATUS_NORM, 0},      {4, 10, 0, STATUS_VIOLATION, 1},
      {9, 10, 0, STATUS_VIOLATION, 1}, {9, 10, 1, STATUS_LONG, 1},
      {4, -2, 0, STATUS_LONG, 0},      {2, -2, 0, STATUS_NORM, 0},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(::testing::Message() << k.age << " " << k.mass << " " << k.alarmset);
    Blocks b(32, 24);
    b.s->minDwelltime = 5;
    b.Layer(0, 1, 1) = MB{900, 50, 1, 1000 - k.age, k.alarmset, 1};
    std::memset(b.s->imU8[IMAGE_DWELL], 77, b.s->imageSize);
    auto list = Objects({{8, 15, 8, 15, k.mass}});
    UpdateObjectFromMacroBlock(list.data(), &b.s->cLst, b.s->imU8, b.s->imInt, b.s->mb, 1000, 32,
                               b.s, b.s->bgConfig.bgIntImage[kIntBGYPmt]);
    EXPECT_EQ(list[1].status, k.status);
    EXPECT_EQ(b.Layer(0, 1, 1).alarmset, k.alarmset_after);
    const bool absorbed = k.status == STATUS_LONG;
    EXPECT_EQ(b.Layer(0, 1, 1).match == 0, absorbed);
    EXPECT_EQ(b.s->imU8[IMAGE_BGY][8 * 32 + 8], absorbed ? 77 : 100);
  }
}

TEST(MotionblockTest, BigObjectsPushTheirDwellBackAndFillTheBigObjectPlane) {
  Blocks b(32, 24);
  b.s->minDwelltime = 5;
  b.Layer(0, 1, 1) = MB{900, 50, 1, 995, 0, 1};
  auto list = Objects({{8, 15, 8, 15, -1}});
  UpdateObjectFromMacroBlock(list.data(), &b.s->cLst, b.s->imU8, b.s->imInt, b.s->mb, 1000, 32,
                             b.s, b.s->bgConfig.bgIntImage[kIntBGYPmt]);
  // T3 = 9 + 300.
  EXPECT_EQ(b.Layer(0, 1, 1).dwell, 995 - 309);
  EXPECT_EQ(b.Layer(0, 1, 1).qualify, 0);
  EXPECT_EQ(list[1].status, STATUS_NORM);
  EXPECT_EQ(b.s->imU8[IMAGE_BIGOBJ][8 * 32 + 8], 255);
  EXPECT_EQ(b.s->imU8[IMAGE_BIGOBJ][15 * 32 + 15], 255);
  EXPECT_EQ(b.s->imU8[IMAGE_BIGOBJ][16 * 32 + 16], 0);
  // Unqualified and older than T3 as a normal object: the dwell comes back
  // to half the delay before T1.
  list[1].m = 10;
  UpdateObjectFromMacroBlock(list.data(), &b.s->cLst, b.s->imU8, b.s->imInt, b.s->mb, 1000, 32,
                             b.s, b.s->bgConfig.bgIntImage[kIntBGYPmt]);
  EXPECT_EQ(b.Layer(0, 1, 1).dwell, 1000 - (3 - 3));
  EXPECT_EQ(b.Layer(0, 1, 1).qualify, 1);
}

}  // namespace
