#include <gtest/gtest.h>

#include <cstring>

#include "CoreTestSupport.h"

namespace sceneanalyzer {
namespace {

using analytics::testing::Box;
using analytics::testing::Edge;
using analytics::testing::SceneObject;
using analytics::testing::SyntheticScene;
using testing::CoreState;
using testing::DefaultSceneConfig;

class ObjectExtractionTest : public ::testing::Test {
 protected:
  static ConfigList SmallObjects() {
    ConfigList cfg = DefaultSceneConfig(320, 240);
    cfg.minY = 0;
    cfg.caliParams.minObjPoint[0] = {100, 100};
    cfg.caliParams.minObjPoint[1] = {102, 104};
    return cfg;
  }
  static void Clear(CoreState& s) {
    std::memset(s.Image(kImageLMotion), 0, static_cast<std::size_t>(s.W()) * s.H());
    std::memset(s.Image(kImageY), 100, static_cast<std::size_t>(s.W()) * s.H());
  }
  static void Fill(CoreState& s, int x1, int y1, int x2, int y2) {
    for (int y = y1; y <= y2; ++y) {
      for (int x = x1; x <= x2; ++x) s.Pixel(kImageLMotion, x, y) = 255;
    }
  }
  static int Objects(const CoreState& s) {
    int n = 0;
    for (int i = 1; i <= s->oLst[0].xc; ++i) n += s->oLst[i].m != 0;
    return n;
  }
  static const Object* Only(const CoreState& s) {
    const Object* found = nullptr;
    for (int i = 1; i <= s->oLst[0].xc; ++i) {
      if (s->oLst[i].m == 0) continue;
      if (found != nullptr) return nullptr;
      found = &s->oLst[i];
    }
    return found;
  }
};

TEST_F(ObjectExtractionTest, LonePixelMakesAnObjectOnlyInTheFarFieldOfSmallObjectMode) {
  const struct {
    bool small;
    int y;
    int objects;
  } kCases[] = {{false, 40, 0}, {false, 200, 0}, {true, 40, 1}, {true, 200, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.small << " " << c.y);
    CoreState s(c.small ? SmallObjects() : DefaultSceneConfig(320, 240));
    ASSERT_EQ(s->bProcessSmallObjs, c.small ? 1 : 0);
    Clear(s);
    s.Pixel(kImageLMotion, 100, c.y) = 255;
    ImSceneAnalyzerObjExtract(s.get());
    EXPECT_EQ(s->oLst[0].xc, c.objects);
    // The cell is labelled whatever becomes of it.
    EXPECT_EQ(s.Pixel(kImageLabel, 100, c.y), 17);
  }
}

TEST_F(ObjectExtractionTest, LabelsAreReusedAndWrap) {
  CoreState s(640, 480);
  s->cLst.histThresh = 100;
  Clear(s);
  // A lone cell (dropped) and then a two-cell blob share the first label.
  Fill(s, 40, 40, 40, 40);
  Fill(s, 80, 40, 87, 40);
  ImSceneAnalyzerObjExtract(s.get());
  EXPECT_EQ(s.Pixel(kImageLabel, 40, 40), 17);
  EXPECT_EQ(s.Pixel(kImageLabel, 84, 40), 17);
  EXPECT_EQ(s->oLst[0].xc, 1);

  // 260 two-cell blobs in raster order: labels run 17, 18, ... wrap to 0 at
  // the 240th, and labelling stops after the 254th.
  Clear(s);
  std::vector<std::pair<int, int>> cells;
  for (int cy = 2; cells.size() < 260; cy += 3) {
    for (int cx = 2; cx + 1 <= 157 && cells.size() < 260; cx += 3) cells.emplace_back(cx, cy);
  }
  for (auto [cx, cy] : cells) Fill(s, 4 * cx, 4 * cy, 4 * cx + 7, 4 * cy);
  ImSceneAnalyzerObjExtract(s.get());
  auto label = [&](int n) {
    const auto [cx, cy] = cells[n - 1];
    return s.Pixel(kImageLabel, 4 * cx + 1, 4 * cy + 1);
  };
  EXPECT_EQ(label(1), 17);
  EXPECT_EQ(label(239), 255);
  EXPECT_EQ(label(240), 0);
  EXPECT_EQ(label(254), 14);
  EXPECT_EQ(label(255), 16);  // never labelled
  EXPECT_EQ(s->oLst[0].xc, 254);
  EXPECT_EQ(s->oLst[255].m, 0);
}

TEST_F(ObjectExtractionTest, BorderCellsJoinOnlyAsSeeds) {
  CoreState s(320, 240);
  Clear(s);
  Fill(s, 0, 40, 39, 71);  // grid columns 0..9, rows 10..17
  ImSceneAnalyzerObjExtract(s.get());
  // Border cells stand alone (and are dropped); the blob proper starts from
  // the seed in column 1, so it reaches column 0 nowhere.
  EXPECT_NE(s.Pixel(kImageLabel, 1, 45), s.Pixel(kImageLabel, 9, 45));
  EXPECT_EQ(s.Pixel(kImageLabel, 5, 41), s.Pixel(kImageLabel, 9, 45));
  bool starts_at_column_one = false;
  for (int i = 1; i <= s->oLst[0].xc; ++i) starts_at_column_one |= s->oLst[i].x1d == 5;
  EXPECT_TRUE(starts_at_column_one);
}

TEST_F(ObjectExtractionTest, PersonSizedNeighboursAreNeverMerged) {
  for (int guard : {1, 0}) {
    SCOPED_TRACE(guard);
    CoreState s(320, 240);
    s->cLst.mergX = 8;
    s->bSizeConstrain4ObjMerge = guard;
    Clear(s);
    Fill(s, 100, 100, 129, 169);
    Fill(s, 136, 100, 165, 169);
    ImSceneAnalyzerObjExtract(s.get());
    EXPECT_EQ(Objects(s), guard ? 2 : 1);
  }
}

TEST_F(ObjectExtractionTest, FlatBlobUnderAPersonIsRemovedInTheLowerHalf) {
  for (int shift : {0, 120}) {
    SCOPED_TRACE(shift);
    CoreState s(320, 240);
    s->bSizeConstrain4ObjMerge = 1;
    Clear(s);
    Fill(s, 100, 120 - shift, 123, 199 - shift);  // a standing person
    Fill(s, 132, 180 - shift, 199, 195 - shift);  // a flat blob at its feet
    ImSceneAnalyzerObjExtract(s.get());
    EXPECT_EQ(Objects(s), shift == 0 ? 1 : 2);
  }
}

TEST_F(ObjectExtractionTest, TighteningKeepsOnlyTheDifferenceOfTheTrims) {
  for (int hist_thresh : {20, 100}) {
    SCOPED_TRACE(hist_thresh);
    CoreState s(320, 240);
    s->cLst.histThresh = hist_thresh;
    Clear(s);
    s.Pixel(kImageLMotion, 41, 110) = 255;  // grid column 10
    s.Pixel(kImageLMotion, 45, 110) = 255;  // grid column 11
    Fill(s, 51, 100, 51, 119);              // half a column
    Fill(s, 52, 100, 100, 139);
    Fill(s, 101, 100, 101, 119);
    ImSceneAnalyzerObjExtract(s.get());
    const Object* o = Only(s);
    ASSERT_NE(o, nullptr);
    if (hist_thresh == 20) {
      // Trimmed by 10 on the left and 2 on the right: 8 and 0 remain.
      EXPECT_EQ(o->x1, 49);
      EXPECT_EQ(o->x2, 103);
      EXPECT_EQ(o->x1d, 41);
      EXPECT_EQ(o->x2d, 103);
    } else {
      EXPECT_EQ(o->x1, 41);
      EXPECT_EQ(o->x1d, 0);
      EXPECT_EQ(o->y2d, 0);
    }
    EXPECT_EQ(o->y1, 101);
    EXPECT_EQ(o->y2, 139);
  }
}

TEST_F(ObjectExtractionTest, BackgroundTextureUnderAnObjectIsShadow) {
  for (int use_corr : {0, 900}) {
    SCOPED_TRACE(use_corr);
    CoreState s(320, 240);
    s->cLst.useCorr = use_corr;
    Clear(s);
    for (int i = 0; i < 320 * 240; ++i) {
      s.Image(kImageY)[i] = s.Image(kImageBGY)[i] = static_cast<std::uint8_t>(60 + (i * 7919) % 97);
    }
    Fill(s, 41, 41, 79, 79);
    s->oLst[0].xc = 1;
    s->oLst[1] = Object{};
    s->oLst[1].x1 = 40, s->oLst[1].y1 = 40, s->oLst[1].x2 = 79, s->oLst[1].y2 = 79;
    s->oLst[1].m = 1;
    ImSceneAnalyzerObjExtract(s.get());
    EXPECT_EQ(Objects(s), use_corr == 0 ? 1 : 0);
  }
}

TEST_F(ObjectExtractionTest, ObjectFromAFrameCoversItsTruth) {
  CoreState s(320, 240);
  SyntheticScene scene(320, 240, 5);
  scene.SetNoise(3);
  SceneObject walker;
  walker.edge = Edge::kLeft;
  walker.offset = 90;
  walker.width = 26;
  walker.height = 64;
  walker.speed = 100;
  scene.AddObject(walker);
  const auto f = scene.At(1500);
  ASSERT_EQ(f.truth.size(), 1u);
  s.LoadFrame(f);
  std::memcpy(s.Image(kImageBGY), scene.Background().data(), 320 * 240);
  std::memset(s.Image(kImageBGYVar), 5, 320 * 240);
  MotionFromBackground(s.Image(kImageY), s.Image(kImageBGY), s.Image(kImageBGYVar),
                       s.Image(kImageROI), s.Image(kImageSens), s.Image(kImageLMotion), 0,
                       320 * 240);
  ImageSceneAnalyzerErosion(s.get(), s->imU8);
  ImSceneAnalyzerObjExtract(s.get());
  const Object* o = Only(s);
  ASSERT_NE(o, nullptr);
  const Box t = f.truth[0];
  EXPECT_LE(std::abs(o->x1 - t.x), 3);
  EXPECT_LE(std::abs(o->x2 - (t.x + t.width - 1)), 3);
  EXPECT_LE(std::abs(o->y1 - t.y), 3);
  EXPECT_LE(std::abs(o->y2 - (t.y + t.height - 1)), 3);
  EXPECT_GT(o->m * 10, t.width * t.height * 8);
  int hist_total = 0;
  for (int b : o->hist) hist_total += b;
  EXPECT_EQ(hist_total, o->m);
}

TEST(ObjectExtractionSizeTest, RunsAtEveryWorkingSize) {
  for (auto [w, h] : {std::pair{8, 1}, {8, 8}, {64, 48}, {176, 144}, {328, 241}, {640, 480}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    CoreState s(w, h);
    std::memset(s.Image(kImageLMotion), 1, static_cast<std::size_t>(w) * h);
    s.Pixel(kImageLMotion, w / 2, h / 2) = 0;
    ImSceneAnalyzerObjExtract(s.get());
    EXPECT_LE(s->oLst[0].xc, 254);
  }
}

}  // namespace
}  // namespace sceneanalyzer
