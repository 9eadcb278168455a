#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "abandonedobject/AbandonedObjectCore.h"
#include "analytics/testing/SyntheticScene.h"

namespace abandonedobject {
namespace {

struct HandleDeleter {
  void operator()(AbandonedObjectAlgObject* h) const { AbandonedObject_delete(h); }
};
using CoreHandle = std::unique_ptr<AbandonedObjectAlgObject, HandleDeleter>;

CoreHandle NewCore() { return CoreHandle(AbandonedObject_create(nullptr)); }

ConfigList BaseConfig(int width, int height) {
  ConfigList c{};
  c.imageWidth = width;
  c.imageHeight = height;
  c.frameRate = 10000;
  c.sensitivity = 5;
  c.senstbl = ParametersTbl{0, 2, 1, 16, 10, 0, 99, 1200, 10, 0, 5, 3, 3, 50, 5, 60, 4, 1800, 30};
  return c;
}

int SetConfig(AbandonedObjectAlgObject* h, ConfigList c) {
  return AbandonedObject_control(h, PA_SET_CONFIG, &c, sizeof c);
}

TEST(AbandonedObjectCoreTest, RequestsAndSizes) {
  ConfigList c = BaseConfig(320, 240);
  EXPECT_EQ(AbandonedObject_control(nullptr, PA_SET_CONFIG, &c, sizeof c), -1);
  auto core = NewCore();
  EXPECT_EQ(AbandonedObject_control(core.get(), PA_SET_CONFIG, &c, 264), -1);
  EXPECT_EQ(AbandonedObject_control(core.get(), PA_GET_CONFIG, &c, 272), -1);
  EXPECT_EQ(AbandonedObject_control(core.get(), PA_SET_ZONES, nullptr, sizeof(SharedROI)), -1);
  EXPECT_EQ(AbandonedObject_control(core.get(), PA_SET_CONFIG, nullptr, sizeof c), 0);
  EXPECT_EQ(AbandonedObject_control(core.get(), 7, nullptr, 0), 0);
  std::vector<uint8_t> frame(320 * 240 * 3 / 2);
  ImageBuffer image{};
  image.physAddr = reinterpret_cast<uintptr_t>(frame.data());
  OutData out{};
  AlgDataBuffer quad{};
  EXPECT_EQ(AbandonedObject_process(core.get(), &image, &out, &quad), -1);

  const struct {
    int width, height, active, work_width, scaled;
  } kCases[] = {{1280, 480, 1, 640, 1}, {330, 240, 1, 328, 0}, {1281, 240, 0, 0, 0},
                {320, 481, 0, 0, 0},    {320, 0, 0, 0, 0},     {6, 240, 0, 0, 0}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(::testing::Message() << k.width << "x" << k.height);
    auto fresh = NewCore();
    EXPECT_EQ(SetConfig(fresh.get(), BaseConfig(k.width, k.height)), 0);
    EXPECT_EQ(fresh->config->active, k.active);
    EXPECT_EQ(fresh->config->imageWidth, k.work_width);
    EXPECT_EQ(fresh->config->gScaleDownX, k.scaled);
  }
}

TEST(AbandonedObjectCoreTest, FrameRateAndBackgroundPrecision) {
  const struct {
    int rate, bg_ub;
    int frame_rate, bits;
  } kCases[] = {{10, 16, 0, 11},  {10000, 16, 5, 11}, {30000, 12, 15, 7},
                {10000, 0, 5, 11}, {10000, 6, 5, 1},  {10000, 22, 5, 11}};
  for (const auto& k : kCases) {
    auto core = NewCore();
    ConfigList c = BaseConfig(64, 48);
    c.frameRate = k.rate;
    c.senstbl.bgUB = k.bg_ub;
    ASSERT_EQ(SetConfig(core.get(), c), 0);
    ConfigList back{};
    ASSERT_EQ(AbandonedObject_control(core.get(), PA_GET_CONFIG, &back, sizeof back), 0);
    EXPECT_EQ(back.frameRate, k.frame_rate) << k.rate;
    EXPECT_EQ(back.bgBits, k.bits) << k.bg_ub;
  }
}

TEST(AbandonedObjectCoreTest, PeriodsAndBuildEvents) {
  const struct {
    int skip, period;
  } kCases[] = {{0, 2}, {1, 2}, {4, 5}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.skip);
    auto core = NewCore();
    ConfigList c = BaseConfig(64, 48);
    c.skipFrame = k.skip;
    c.frameRate = 20000;
    ASSERT_EQ(SetConfig(core.get(), c), 0);
    std::vector<uint8_t> frame(64 * 48 * 3 / 2, 100);
    ImageBuffer image{};
    image.physAddr = reinterpret_cast<uintptr_t>(frame.data());
    std::vector<int> starts, ends;
    for (int call = 0; call < 60; ++call) {
      image.tv_sec = 1000 + call / 10;
      image.tv_usec = (call % 10) * 100000;
      frame[0] = static_cast<uint8_t>(call);
      OutData out{};
      AlgDataBuffer quad{};
      ASSERT_EQ(AbandonedObject_process(core.get(), &image, &out, &quad), 0);
      EXPECT_EQ(core->config->imU8[IMAGE_Y][0] == static_cast<uint8_t>(call),
                call % k.period == 0)
          << call;
      for (int e = 0; e < out.numMetadataEvents; ++e) {
        (out.events[e].eventType == 1 ? starts : ends).push_back(call);
      }
    }
    EXPECT_EQ(starts, std::vector<int>{0});
    ASSERT_EQ(ends.size(), 1u);
    // Learning of 2 s in frame time, seen on the first frame of a period.
    EXPECT_GE(ends[0], 20);
    EXPECT_LT(ends[0], 20 + k.period);
    EXPECT_EQ(ends[0] % k.period, 0);
  }
}

ROI Zone(int id, int enable, int box_mode, const std::vector<Point>& vertices) {
  ROI z{};
  z.id = id;
  z.enable = enable;
  z.boxMode = box_mode;
  z.nvertices = static_cast<int>(vertices.size());
  for (size_t i = 0; i < vertices.size(); ++i) {
    z.vertices[i] = vertices[i];
  }
  return z;
}

TEST(AbandonedObjectCoreTest, ZoneMaps) {
  auto core = NewCore();
  ASSERT_EQ(SetConfig(core.get(), BaseConfig(32, 24)), 0);
  SharedROI zones{};
  for (auto& z : zones.zone) {
    z.id = -1;
  }
  zones.zone[0] = Zone(0, 1, 0, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  zones.zone[1] = Zone(1, 1, 1, {{20, 10}, {30, 10}, {30, 20}, {20, 20}});
  zones.zone[2] = Zone(2, 1, 1, {{0, 0}, {31, 23}});
  zones.zone[3] = Zone(3, 0, 1, {{0, 0}, {31, 0}, {31, 23}, {0, 23}});
  ASSERT_EQ(AbandonedObject_control(core.get(), PA_SET_ZONES, &zones, sizeof zones), 0);
  const AOConfig* s = core->config;
  auto at = [&](int plane, int x, int y) { return s->imU8[plane][y * 32 + x]; };
  EXPECT_EQ(at(IMAGE_REGION, 5, 5), 255);
  EXPECT_EQ(at(IMAGE_REGION, 0, 5), 0);   // left column outside
  EXPECT_EQ(at(IMAGE_REGION, 25, 15), 128);
  EXPECT_EQ(at(IMAGE_ROI, 25, 15), 0);
  EXPECT_EQ(at(IMAGE_ROI, 5, 5), 255);
  EXPECT_EQ(at(IMAGE_ROI, 15, 12), 255);  // the two-vertex zone marks nothing
  EXPECT_EQ(s->imInt[IMAGE_REGIONMASK32][5 * 32 + 5], 1u);
  EXPECT_EQ(s->imInt[IMAGE_REGIONMASK32][15 * 32 + 25], 2u);
  EXPECT_EQ(at(IMAGE_REGION, 2, 20), 0);  // the disabled zone
}

// A configured core whose block planes the tests paint: background 100,
// every pixel moving, a frame far from the background.
class Blocks {
 public:
  Blocks() : core_(AbandonedObject_create(nullptr)) {
    ConfigList c = BaseConfig(32, 24);
    EXPECT_EQ(AbandonedObject_control(core_.get(), PA_SET_CONFIG, &c, sizeof c), 0);
    s = core_->config;
    s->bgConfig.bgBits = s->cLst.bgBits;
    std::memset(s->imU8[IMAGE_BGY], 100, s->imageSize);
    std::memset(s->imU8[IMAGE_LBGY], 100, s->imageSize);
    std::memset(s->imU8[IMAGE_SMOTION], 255, s->imageSize);
    for (int p = 0; p < s->imageSize; ++p) {
      s->bgConfig.bgIntImage[kIntBGYPmt][p] = 100u << s->cLst.bgBits;
    }
    for (int p = 0; p < s->imageSize; ++p) {
      s->imU8[IMAGE_Y][p] = static_cast<uint8_t>(200 + (p * 7) % 40);
    }
  }
  MB& Layer(int k) { return s->mb[k][1 * 4 + 1]; }
  void Pass(uint32_t t) {
    s->timeStampSec = t;
    AOMacroblockProcess(s);
  }
  AOConfig* s;

 private:
  std::unique_ptr<AbandonedObjectAlgObject, HandleDeleter> core_;
};

TEST(AbandonedObjectCoreTest, BlockScoresCappedAtTenTimesTheFrameRate) {
  Blocks b;  // frameRate 5: cap 50
  const int kScores[] = {10, 13, 16, 19, 22, 25, 28, 31, 34, 37, 40, 43, 46, 49, 50, 50};
  for (int n = 0; n < 16; ++n) {
    b.Pass(100 + n);
    EXPECT_EQ(b.Layer(0).match, kScores[n]) << n;
  }
  EXPECT_EQ(b.Layer(0).start, 100);
  // Dwell after preDetectionTime (4 s): from the pass at 105 on.
  EXPECT_EQ(b.Layer(0).dwell, 105);
  EXPECT_EQ(b.s->imU8[IMAGE_DWELLMOTION][8 * 32 + 8], 255);
  // No motion: minus 3 per pass; cleared with all fields below 1.
  std::memset(b.s->imU8[IMAGE_SMOTION], 0, b.s->imageSize);
  for (int n = 0; n < 17; ++n) {
    b.Pass(200 + n);
  }
  EXPECT_EQ(b.Layer(0).match, 0);
  EXPECT_EQ(b.Layer(0).dwell, 0);
  EXPECT_EQ(b.Layer(0).start, 0);
  EXPECT_EQ(b.s->imU8[IMAGE_MASKY0][8 * 32 + 8], 0);
}

TEST(AbandonedObjectCoreTest, FewMovingPixelsNeverStartALayer) {
  Blocks b;
  std::memset(b.s->imU8[IMAGE_SMOTION], 0, b.s->imageSize);
  for (int r = 0; r < 8; ++r) {
    b.s->imU8[IMAGE_SMOTION][(8 + r) * 32 + 8] = 255;  // 8 of 64 < ... with mPerc 20
  }
  b.s->cLst.senstbl.mPerc = 20;  // 12 pixels needed
  b.Pass(100);
  EXPECT_EQ(b.Layer(0).match, 0);
  // The block's background followed the frame by one step, moving pixels
  // or not.
  const uint32_t* scaled = b.s->bgConfig.bgIntImage[kIntBGYPmt];
  for (int p : {8 * 32 + 8, 8 * 32 + 9}) {
    EXPECT_EQ(scaled[p], (100u << 11) + (b.s->imU8[IMAGE_Y][p] - 100u));
  }
  EXPECT_EQ(scaled[16 * 32 + 16], 100u << 11);
}

TEST(AbandonedObjectCoreTest, CorrelationOfRectangles) {
  std::vector<uint8_t> a(16 * 16), g(16 * 16);
  for (int i = 0; i < 256; ++i) {
    a[i] = static_cast<uint8_t>(i);
    g[i] = static_cast<uint8_t>(i);
  }
  int mean = -1, corr = -1;
  AOMacroBlockCrossCorrelation(a.data(), g.data(), 2, 3, 8, 4, 16, &mean, &corr);
  EXPECT_EQ(mean, 0);
  EXPECT_EQ(corr, 100);
  std::fill(g.begin(), g.end(), 0);
  AOMacroBlockCrossCorrelation(a.data(), g.data(), 0, 0, 16, 16, 16, &mean, &corr);
  EXPECT_EQ(mean, 127);  // (0 + ... + 255) / 256
  EXPECT_EQ(corr, 0);
}

TEST(AbandonedObjectCoreTest, StaticSceneRunsWithoutDwell) {
  analytics::testing::SyntheticScene scene(160, 120, 4);
  scene.SetFrameInterval(100);
  scene.SetNoise(3);
  auto core = NewCore();
  ASSERT_EQ(SetConfig(core.get(), BaseConfig(160, 120)), 0);
  SharedROI zones{};
  for (auto& z : zones.zone) {
    z.id = -1;
  }
  ASSERT_EQ(AbandonedObject_control(core.get(), PA_SET_ZONES, &zones, sizeof zones), 0);
  int dwelling = 0;
  for (int i = 0; i < 160; ++i) {
    auto f = scene.Next();
    ImageBuffer image{};
    image.physAddr = reinterpret_cast<uintptr_t>(f.data.data());
    image.tv_sec = static_cast<uint32_t>(f.time_ms / 1000);
    image.tv_usec = static_cast<uint32_t>(f.time_ms % 1000 * 1000);
    auto out = std::make_unique<OutData>();
    AlgDataBuffer quad{};
    ASSERT_EQ(AbandonedObject_process(core.get(), &image, out.get(), &quad), 0);
    if (i % 2 == 1 && core->config->bValidBackground) {
      EXPECT_EQ(out->preDetectionTime, 4);
      for (int p = 0; p < 160 * 120; ++p) {
        dwelling += core->config->imU8[IMAGE_DWELLMOTION][p] != 0;
      }
    }
  }
  EXPECT_EQ(dwelling, 0);
}

}  // namespace
}  // namespace abandonedobject

namespace abandonedobject {
namespace {

using analytics::testing::SceneObject;
using analytics::testing::SyntheticScene;

struct Pass {
  int64_t elapsed_ms;
  int objects;
  int id;
  int status;
};

// Runs the core over a 320 x 240 clip at 10 frames per second with short
// times (learning 2 s, preDetectionTime 3 s) and keeps what every second
// frame of a pair reported.
std::vector<Pass> RunScene(SyntheticScene& scene, int64_t until_ms, int corr = 95) {
  CoreHandle core(AbandonedObject_create(nullptr));
  ConfigList c = BaseConfig(320, 240);
  c.maxS = 319;
  c.maxH = 239;
  c.minS = 4;
  c.caliParams.maxObjPoint[1].y = 239;
  c.caliParams.minObjPoint[1].y = 24;
  c.senstbl.corr = corr;
  c.senstbl.preDetectionTime = 3;
  EXPECT_EQ(AbandonedObject_control(core.get(), PA_SET_CONFIG, &c, sizeof c), 0);
  SharedROI zones{};
  for (auto& z : zones.zone) {
    z.id = -1;
  }
  EXPECT_EQ(AbandonedObject_control(core.get(), PA_SET_ZONES, &zones, sizeof zones), 0);
  std::vector<Pass> passes;
  auto out = std::make_unique<OutData>();
  for (int64_t elapsed = 0, i = 0; elapsed <= until_ms; elapsed += 100, ++i) {
    auto f = scene.Next();
    ImageBuffer image{};
    image.physAddr = reinterpret_cast<uintptr_t>(f.data.data());
    image.tv_sec = static_cast<uint32_t>(f.time_ms / 1000);
    image.tv_usec = static_cast<uint32_t>(f.time_ms % 1000 * 1000);
    AlgDataBuffer quad{};
    EXPECT_EQ(AbandonedObject_process(core.get(), &image, out.get(), &quad), 0);
    if (i % 2 == 1 && core->config->bValidBackground) {
      Pass p{elapsed, out->numMetadataObjs, 0, -1};
      if (out->numMetadataObjs > 0) {
        p.id = out->objects[0].id;
        p.status = out->objects[0].status;
      }
      passes.push_back(p);
    }
  }
  return passes;
}

SyntheticScene Scene(int noise = 3) {
  SyntheticScene scene(320, 240, 31);
  scene.SetFrameInterval(100);
  scene.SetNoise(noise);
  return scene;
}

SceneObject Bag(int64_t stop_ms) {
  SceneObject bag;
  bag.offset = 100;
  bag.width = 32;
  bag.height = 24;
  bag.speed = 60;
  bag.appear_ms = 4000;
  bag.move_ms = 1500;
  bag.stop_ms = stop_ms;
  bag.contrast = 70;
  return bag;
}

TEST(AbandonedObjectSceneTest, ABagLeftBehindIsReportedAndHeld) {
  SyntheticScene scene = Scene();
  const SceneObject bag = Bag(1000000);
  scene.AddObject(bag);
  const auto passes = RunScene(scene, 25000);
  const int64_t put_down = bag.appear_ms + bag.move_ms;
  int64_t first = -1;
  int id = 0;
  for (const Pass& p : passes) {
    // Dwelling blobs go out with status 0 before the bag counts as left.
    if (first < 0 && p.objects > 0 && p.status == STATUS_LONG) {
      first = p.elapsed_ms;
      id = p.id;
    }
    if (first >= 0) {
      SCOPED_TRACE(p.elapsed_ms);
      ASSERT_EQ(p.objects, 1);
      EXPECT_EQ(p.status, STATUS_LONG);
      EXPECT_EQ(p.id, id);
    }
  }
  ASSERT_GE(first, 0);
  EXPECT_GE(first - put_down, 2 * 3000);
  EXPECT_LE(first - put_down, 2 * 3000 + 4000);
  EXPECT_GE(id, 1);
}

TEST(AbandonedObjectSceneTest, StaticScenesAndPassersByGiveNothing) {
  SyntheticScene still = Scene();
  for (const Pass& p : RunScene(still, 15000)) {
    EXPECT_EQ(p.objects, 0) << p.elapsed_ms;
  }
  SyntheticScene walking = Scene();
  SceneObject person;
  person.offset = 80;
  person.width = 16;
  person.height = 40;
  person.speed = 50;
  person.appear_ms = 3000;
  person.contrast = 60;
  walking.AddObject(person);
  for (const Pass& p : RunScene(walking, 15000)) {
    EXPECT_EQ(p.objects, 0) << p.elapsed_ms;
  }
}

}  // namespace
}  // namespace abandonedobject

namespace abandonedobject {
namespace {

// A configured 64 x 48 core for the object stage.
CoreHandle ObjectCore() {
  CoreHandle core(AbandonedObject_create(nullptr));
  ConfigList c = BaseConfig(64, 48);
  EXPECT_EQ(AbandonedObject_control(core.get(), PA_SET_CONFIG, &c, sizeof c), 0);
  return core;
}

TEST(AbandonedObjectStageTest, HalfResolutionBlobsAndMergeDistance) {
  auto core = ObjectCore();
  AOConfig* s = core->config;
  s->imU8[IMAGE_DWELLMOTION][10 * 64 + 20] = 255;  // half-resolution pixel (10, 5)
  AOExtractObjectFromImage(s);
  EXPECT_EQ(s->oLst[0].xc, 1);
  const Object& o = s->oLst[1];
  EXPECT_EQ(o.m, 4);
  EXPECT_EQ(o.x1, 20);
  EXPECT_EQ(o.x2, 21);
  EXPECT_EQ(o.y1, 10);
  EXPECT_EQ(o.y2, 11);
  EXPECT_EQ(s->imU8[IMAGE_LABEL][11 * 64 + 21], 1);

  for (const auto& [gap, merged] : std::vector<std::pair<int, bool>>{{24, true}, {25, false}}) {
    std::memset(s->oLst, 0, sizeof s->oLst);
    s->oLst[1] = Object{};
    s->oLst[1].x1 = 0;
    s->oLst[1].x2 = 5;
    s->oLst[1].y1 = 0;
    s->oLst[1].y2 = 5;
    s->oLst[1].m = 10;
    s->oLst[2] = s->oLst[1];
    s->oLst[2].x1 = 5 + gap;
    s->oLst[2].x2 = 10 + gap;
    AOObjectMergeBlobs(s);  // mergX 3: 24 pixels
    EXPECT_EQ(s->oLst[1].m == 0, merged) << gap;
  }
}

TEST(AbandonedObjectStageTest, OutputIdsRunFromOneTo28) {
  auto core = ObjectCore();
  AOConfig* s = core->config;
  auto out = std::make_unique<OutData>();
  s->pAlgOutData = out.get();
  std::vector<int> ids;
  for (int pass = 0; pass < 30; ++pass) {
    std::memset(s->oLst, 0, sizeof s->oLst);
    // A fresh place each pass: no predecessor overlaps.
    Object& o = s->oLst[1];
    o.x1 = (pass % 2) * 32;
    o.x2 = o.x1 + 3;
    o.y1 = (pass % 3) * 12;
    o.y2 = o.y1 + 3;
    o.m = 16;
    s->oLst[0].xc = 1;
    s->prevNumMetadataObjs = 0;
    std::memset(out.get(), 0, sizeof(OutData));
    AOOutputSharedData(s);
    ASSERT_EQ(out->numMetadataObjs, 1);
    ids.push_back(out->objects[0].id);
  }
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[27], 28);
  EXPECT_EQ(ids[28], 1);
  EXPECT_EQ(out->preDetectionTime, 4);
}

}  // namespace
}  // namespace abandonedobject
