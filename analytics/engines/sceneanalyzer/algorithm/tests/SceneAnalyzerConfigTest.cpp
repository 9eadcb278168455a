#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "CoreTestSupport.h"

namespace sceneanalyzer {
namespace {

using testing::CoreState;
using testing::DefaultSceneConfig;

// The working sizes the core is exercised at.
constexpr struct {
  int w, h;
} kWorkingSizes[] = {{8, 1}, {8, 8}, {64, 48}, {176, 144}, {320, 240}, {640, 480}};

TEST(SceneAnalyzerConfigTest, InitialStateHasFixedValues) {
  SceneAnalyzerCfgObject s{};
  InitSceneAnalyzerAlgo(&s);
  EXPECT_EQ(s.sdBGLast, -1);
  EXPECT_EQ(s.pSumDeltaY, &s.pMSIntBuf[32]);
  EXPECT_EQ(s.pCnt, &s.pMSIntBuf[64]);
  EXPECT_EQ(s.moPers[7], &s.moPers0[56]);
  const int xs[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  const int ys[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(s.xsftnb[i], xs[i]);
    EXPECT_EQ(s.ysftnb[i], ys[i]);
  }
  EXPECT_EQ(s.sbVar.bDoubleJumps, 1);
  EXPECT_EQ(s.active, 0);
}

TEST(SceneAnalyzerConfigTest, WorkingSizeHalvesLargePicturesAndKeepsWholeGroupsOfEight) {
  const struct {
    int w, h, ww, wh;
  } kCases[] = {
      {700, 481, 344, 240}, {330, 240, 328, 240}, {640, 480, 640, 480}, {1280, 960, 640, 480},
      {8, 1, 8, 1},         {321, 241, 320, 241}, {7, 5, 0, 5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    SceneAnalyzerCfgObject s{};
    SetSceneAnalyzerWorkingSize(&s, c.w, c.h);
    EXPECT_EQ(s.IMAGE_WIDTH_SA, static_cast<unsigned>(c.ww));
    EXPECT_EQ(s.IMAGE_HEIGHT_SA, static_cast<unsigned>(c.wh));
    EXPECT_EQ(s.IMAGE_SIZE_SA, static_cast<unsigned>(c.ww * c.wh));
    EXPECT_EQ(s.MAXTEAMLENGTH, c.ww * c.wh / 2);
    EXPECT_EQ(s.gScaleDownX, c.w > 640 ? 1 : 0);
  }
}

TEST(SceneAnalyzerConfigTest, AllocationCountsEveryBuffer) {
  SceneAnalyzerCfgObject s{};
  InitSceneAnalyzerAlgo(&s);
  SetSceneAnalyzerWorkingSize(&s, 320, 240);
  const long total = AllocateMemory(&s);
  const long s_px = 320 * 240;
  const long canny = (CalSceneAnalyzerBuffSize4Canny(160, 120) + 8) & ~7L;
  EXPECT_EQ(total, 73 * s_px + 2 * canny + 36 * 240 + 16 * 320 + 215708);
  // Every edge detector area holds its 2560-bin histogram, however small
  // the picture.
  EXPECT_GE(CalSceneAnalyzerBuffSize4Canny(4, 0), 10240u);
  ASSERT_NE(s.imU8[kImageWindowBlack], nullptr);
  ASSERT_NE(s.caliboutparam.scale, nullptr);
  FreeMemory(&s);
  EXPECT_EQ(s.imU8[kImageY], nullptr);
  EXPECT_EQ(s.imUInt[kIntRegionMask], nullptr);
  EXPECT_EQ(s.trLst[63], nullptr);
  EXPECT_EQ(s.szLUT, nullptr);
  EXPECT_EQ(s.pv, nullptr);
  std::int32_t* none = nullptr;
  FreeIntArray(&none);
  EXPECT_EQ(none, nullptr);
}

TEST(SceneAnalyzerConfigTest, ConfigurationClearsStateAndLaysQueuesOverModeImages) {
  CoreState s(320, 240);
  const std::size_t S = 320 * 240;
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(s->xQueue),
            reinterpret_cast<std::uint8_t*>(s->imUInt[kIntGmmC2]));
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(s->yEdgePixles),
            reinterpret_cast<std::uint8_t*>(s->imUInt[kIntGmmC3]) + S / 2 * 4);
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(s->xEdgePixles_BG),
            reinterpret_cast<std::uint8_t*>(s->imUInt[kIntGmmY3]));
  EXPECT_EQ(s.Pixel(kImageROI, 100, 100), 255);
  EXPECT_EQ(s.Pixel(kImageSens, 5, 5), 24);  // 4 x sensitivity 6
  EXPECT_EQ(s->nexzone, 0);

  // Leftovers of an earlier run are cleared by a new configuration.
  s->trackList[3].id = 3;
  s->oLst[0].xc = 4;
  s.Pixel(kImageBGY, 1, 1) = 9;
  s->imUInt[kIntMCount][7] = 5;
  s.Reconfigure();
  EXPECT_EQ(s->trackList[3].id, 0);
  EXPECT_EQ(s->oLst[0].xc, 0);
  EXPECT_EQ(s.Pixel(kImageBGY, 1, 1), 0);
  EXPECT_EQ(s->imUInt[kIntMCount][7], 0);
}

TEST(SceneAnalyzerConfigTest, DefaultSceneIsNormalModeWithoutPerspective) {
  CoreState s(320, 240);
  EXPECT_EQ(s->bProcessSmallObjs, 0);
  // Equal near and far widths: 10 x 175 cm over the 48-pixel reference.
  for (int r : {0, 120, 239}) {
    EXPECT_EQ(s->caliboutparam.scale[r], 36);
    EXPECT_EQ(s.Pixel(kImageCalib, 0, r), 36);
  }
  for (int r = 0; r < 240; ++r) {
    ASSERT_GE(s->szLUT[r], 4);
    ASSERT_LE(s->szLUT[r], 200);
    ASSERT_EQ(s->nErosion[r], 765);
    ASSERT_EQ(s->bRvSparseObj[r], 1);
  }
}

TEST(SceneAnalyzerConfigTest, SmallObjectModeFollowsTheMinimumHeight) {
  const struct {
    int min_h;
    int expected;
  } kCases[] = {{6, 1}, {7, 0}, {0, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.min_h);
    ConfigList cfg = DefaultSceneConfig(320, 240);
    cfg.caliParams.minObjPoint[0].y = 100;
    cfg.caliParams.minObjPoint[1].y = 100 + c.min_h;
    CoreState s(cfg);
    EXPECT_EQ(s->bProcessSmallObjs, c.expected);
  }
}

TEST(SceneAnalyzerConfigTest, SmallObjectTablesPerRow) {
  ConfigList cfg = DefaultSceneConfig(320, 240);
  cfg.caliParams.minObjPoint[0].y = 100;
  cfg.caliParams.minObjPoint[1].y = 104;
  cfg.minY = 0;
  CoreState s(cfg);
  ASSERT_EQ(s->bProcessSmallObjs, 1);
  EXPECT_EQ(s->ySplit, 119);
  EXPECT_EQ(s->movx[0], 2);
  EXPECT_EQ(s->movy[0], 1);
  EXPECT_EQ(s->szLUT[0], 1);
  EXPECT_EQ(s->movx[239], 10);
  EXPECT_EQ(s->movy[239], 8);
  EXPECT_EQ(s->szLUT[239], 72);
  EXPECT_EQ(s->nErosion[118], 510);
  EXPECT_EQ(s->nErosion[119], 765);
  EXPECT_EQ(s->bEaseNewCreate[118], 1);
  EXPECT_EQ(s->bQuickCleanNewNLost[119], 1);
  EXPECT_EQ(s->newStay[17], 3);

  cfg.minY = -10000;
  CoreState flat(cfg);
  EXPECT_EQ(flat->ySplit, 240);
  for (int r : {0, 239}) {
    EXPECT_EQ(flat->movx[r], 3);
    EXPECT_EQ(flat->szLUT[r], 4);
    EXPECT_EQ(flat->bQuickCleanNewNLost[r], 0);
    EXPECT_EQ(flat->bEaseNewCreate[r], 1);
    EXPECT_EQ(flat->nErosion[r], 510);
    EXPECT_EQ(flat->bRvSparseObj[r], 0);
  }
}

TEST(SceneAnalyzerConfigTest, NormalModeSizeTableHasFloorAndLimit) {
  const struct {
    int min_y, top, foot;
    std::vector<std::pair<int, int>> rows;  // row, szLUT
  } kCases[] = {
      // Horizon at 40, a 40-pixel object standing at 140: the small quarter
      // row keeps the floor at 4.
      {40, 100, 140, {{0, 4}, {39, 4}, {60, 16}, {80, 64}, {239, 200}}},
      // Horizon at 20, standing at 60: both quarter rows are large, so rows
      // near and above the horizon are raised to 20.
      {20, 20, 60, {{0, 20}, {21, 20}, {30, 25}, {60, 200}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.min_y);
    ConfigList cfg = DefaultSceneConfig(320, 240);
    cfg.minY = c.min_y;
    cfg.caliParams.minObjPoint[0].y = c.top;
    cfg.caliParams.minObjPoint[1].y = c.foot;
    CoreState s(cfg);
    ASSERT_EQ(s->bProcessSmallObjs, 0);
    for (const auto& [row, value] : c.rows) EXPECT_EQ(s->szLUT[row], value) << "row " << row;
    for (int r = 0; r < 240; ++r) ASSERT_LE(s->szLUT[r], 200);
  }
}

TEST(SceneAnalyzerConfigTest, CalibrationTables) {
  SceneAnalyzerCfgObject s{};
  InitSceneAnalyzerAlgo(&s);
  SetSceneAnalyzerWorkingSize(&s, 64, 48);
  ASSERT_GT(AllocateMemory(&s), 0);
  std::int32_t table[48];
  CalibOutParam out{table};
  CalibInParam in{};
  in.imHeight = 48;
  in.imWidth = 64;
  in.objphysicalheight = 175;
  in.objy1 = 0;
  in.objy2 = 50;
  // Equal widths: trunc(1750 / 50) on every row.
  in.farx1 = 10, in.farx2 = 30, in.fary = 10, in.nearx1 = 10, in.nearx2 = 30, in.neary = 40;
  EXPECT_EQ(CalibrateSceneAnalyzer(&s, &in, &out), 1);
  EXPECT_EQ(table[0], 35);
  EXPECT_EQ(table[47], 35);
  EXPECT_EQ(CalibrateSceneAnalyzer(&s, nullptr, &out), 0);
  EXPECT_EQ(CalibrateSceneAnalyzer(&s, &in, nullptr), 0);

  // Perspective: width 4 at row 20, 20 at row 40, so the width vanishes at
  // row 15; the reference object is 20 pixels high with its foot at row 40.
  in.farx1 = 10, in.farx2 = 14, in.fary = 20, in.nearx1 = 10, in.nearx2 = 30, in.neary = 40;
  in.objy1 = 20, in.objy2 = 40;
  ASSERT_EQ(CalibrateSceneAnalyzer(&s, &in, &s.caliboutparam), 1);
  const double a = (4.0 - 20.0) / (20 - 40), b = 4 - 20 * a, yh = 20 - (40 - 20) * 4.0 / 16;
  ASSERT_DOUBLE_EQ(yh, 15);
  for (int r : {0, 14, 15, 16, 20, 40, 47}) {
    SCOPED_TRACE(r);
    const double curw = b + a * r;
    const int expected =
        r < yh || curw <= 0 ? 30 : static_cast<int>(1750.0 * (b + a * 40) / curw / 20);
    EXPECT_EQ(s.caliboutparam.scale[r], expected);
    EXPECT_EQ(s.imU8[kImageCalib][r * 64 + 3], std::min(expected, 255));
  }
  // Just below the horizon the table keeps the unlimited value while the
  // image row holds 255.
  EXPECT_EQ(s.caliboutparam.scale[16], 2187);
  EXPECT_EQ(s.imU8[kImageCalib][16 * 64], 255);

  // Degenerate references give finite no-perspective values.
  const struct {
    int objy1, objy2, fary, neary;
  } kDegenerate[] = {{20, 20, 10, 40}, {20, 40, 25, 25}};
  for (const auto& d : kDegenerate) {
    in.objphysicalheight = 175;
    in.objy1 = d.objy1, in.objy2 = d.objy2, in.fary = d.fary, in.neary = d.neary;
    ASSERT_EQ(CalibrateSceneAnalyzer(&s, &in, &out), 1);
    const int hobj = std::max(std::abs(d.objy2 - d.objy1), 1);
    EXPECT_EQ(table[0], 1750 / hobj);
    EXPECT_EQ(table[47], 1750 / hobj);
  }
  FreeMemory(&s);
}

TEST(SceneAnalyzerConfigTest, PhysicalHeightZeroIsTakenAs175) {
  ConfigList cfg = DefaultSceneConfig(320, 240);
  cfg.caliParams.objPhysicalHeight = 0;
  CoreState s(cfg);
  EXPECT_EQ(s->calibinparam.objphysicalheight, 175);
  EXPECT_EQ(s->caliboutparam.scale[0], 36);
}

TEST(SceneAnalyzerConfigTest, DegenerateSizeReferencesGiveTheNoPerspectiveTable) {
  ConfigList cfg = DefaultSceneConfig(320, 240);
  // The minimum object's foot on the horizon row.
  cfg.minY = 140;
  cfg.caliParams.minObjPoint[0].y = 100;
  cfg.caliParams.minObjPoint[1].y = 140;
  CoreState s(cfg);
  for (int r : {0, 140, 239}) EXPECT_EQ(s->szLUT[r], 200);  // 40 x 10 limited to 200
  cfg.caliParams.minObjPoint[0].y = 130;
  CoreState small(cfg);  // 10 pixels: 10 x 2.5 = 25 on every row
  for (int r : {0, 140, 239}) EXPECT_EQ(small->szLUT[r], 25);

  // A picture one row high in small-object mode.
  ConfigList one = DefaultSceneConfig(8, 1);
  one.minY = 0;
  one.caliParams.minObjPoint[0].y = 0;
  one.caliParams.minObjPoint[1].y = 0;
  CoreState row(one);
  ASSERT_EQ(row->bProcessSmallObjs, 1);
  EXPECT_EQ(row->szLUT[0], 4);
  EXPECT_EQ(row->ySplit, 1);
}

TEST(SceneAnalyzerConfigTest, MaxScale) {
  const struct {
    int fov, y, miny, height, expected;
  } kCases[] = {
      {10, 5, 0, 240, 10},    {20, 200, 200, 240, 120 * 10 / 80},
      {20, 125, 120, 240, 120}, {20, 130, 120, 240, 120}, {20, 240, 0, 240, 10},
      {20, 50, -100, 240, 3400 / 150},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.fov << " " << c.y << " " << c.miny);
    EXPECT_EQ(MaxSceneAnalyzerScale(c.fov, c.y, c.miny, c.height), c.expected);
  }
}

TEST(SceneAnalyzerConfigTest, ConfiguresAtEveryWorkingSize) {
  for (const auto& size : kWorkingSizes) {
    SCOPED_TRACE(::testing::Message() << size.w << "x" << size.h);
    CoreState s(size.w, size.h);
    EXPECT_EQ(s.W(), size.w);
    EXPECT_EQ(s.H(), size.h);
    EXPECT_EQ(s.Pixel(kImageROI, size.w - 1, size.h - 1), 255);
  }
}

}  // namespace
}  // namespace sceneanalyzer
