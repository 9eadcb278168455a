#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "objectremoval/ObjectRemovalCore.h"

namespace objectremoval {
namespace {

struct Deleter {
  void operator()(ObjectRemovalAlg* a) const { ObjectRemoval_delete(a); }
};
using Core = std::unique_ptr<ObjectRemovalAlg, Deleter>;

ConfigList Config(int w, int h) {
  ConfigList c{};
  c.imageWidth = w;
  c.imageHeight = h;
  c.frameRate = 10000;
  c.sensitivity = 5;
  c.senstbl = {50, 10, 50, 30, 20};
  c.constbl = {0, 1, 2, 16, 0, 2, 2};
  return c;
}

Core Make(int w, int h, const ConfigList& c) {
  ObjectRemovalStaticParameters p{w, h, 0, 10000};
  Core core(ObjectRemoval_create(&p));
  EXPECT_NE(core, nullptr);
  EXPECT_EQ(ObjectRemoval_control(core.get(), PA_SET_CONFIG, &c, sizeof c), 0);
  return core;
}

ROI Rectangle(int x1, int y1, int x2, int y2, uint32_t delay = 5, uint32_t dwell = 30) {
  ROI r{};
  r.triggerondelay = delay;
  r.triggeroffdelay = dwell;
  r.nvertices = 4;
  r.vertices[0] = {x1, y1};
  r.vertices[1] = {x2, y1};
  r.vertices[2] = {x2, y2};
  r.vertices[3] = {x1, y2};
  return r;
}

TEST(ObjectRemovalCoreTest, SizeLimitsAtCreationAndConfiguration) {
  ObjectRemovalStaticParameters big{704, 480, 0, 10000};
  EXPECT_EQ(ObjectRemoval_create(&big), nullptr);
  EXPECT_EQ(ObjectRemoval_create(nullptr), nullptr);
  ObjectRemovalStaticParameters ok{640, 480, 0, 10000};
  Core core(ObjectRemoval_create(&ok));
  ASSERT_NE(core, nullptr);
  ConfigList c = Config(642, 480);
  EXPECT_EQ(ObjectRemoval_control(core.get(), PA_SET_CONFIG, &c, sizeof c), -1);
  EXPECT_EQ(ObjectRemoval_control(core.get(), PA_SET_CONFIG, &c, sizeof c - 1), -1);
  c = Config(636, 480);
  EXPECT_EQ(ObjectRemoval_control(core.get(), PA_SET_CONFIG, &c, sizeof c), 0);
  EXPECT_EQ(core->width, 632);
  EXPECT_EQ(core->configList.constbl.bgBuild, 1);
  EXPECT_EQ(ObjectRemoval_control(core.get(), PA_GET_CONFIG, &c, sizeof c), -1);
  EXPECT_EQ(ObjectRemoval_control(nullptr, PA_SET_CONFIG, &c, sizeof c), -1);
}

TEST(ObjectRemovalCoreTest, ZoneCounting) {
  ObjectRemovalStaticParameters p{160, 120, 0, 10000};
  Core fresh(ObjectRemoval_create(&p));
  SharedROI zones{};
  zones.zone[0] = Rectangle(10, 10, 50, 50);
  EXPECT_EQ(ObjectRemoval_control(fresh.get(), PA_SET_ZONES, &zones, sizeof zones), -1)
      << "zones before any configuration";

  Core core = Make(160, 120, Config(160, 120));
  zones.zone[0].triggeroffdelay = 0;
  zones.zone[1] = Rectangle(60, 10, 90, 50);
  EXPECT_EQ(ObjectRemoval_control(core.get(), PA_SET_ZONES, &zones, sizeof zones), -1);
  EXPECT_EQ(core->startFlag, 0);
  zones.zone[0].triggeroffdelay = 30;
  zones.zone[2] = Rectangle(100, 10, 150, 50);
  zones.zone[2].nvertices = 7;
  zones.zone[3] = Rectangle(100, 60, 150, 100);
  EXPECT_EQ(ObjectRemoval_control(core.get(), PA_SET_ZONES, &zones, sizeof zones), 0);
  EXPECT_EQ(core->numOfZones, 2);
  EXPECT_EQ(core->startFlag, 1);
  EXPECT_EQ(core->zoneStatus[1].x1, 60);
  EXPECT_EQ(core->zoneStatus[1].y2, 50);
  EXPECT_EQ(core->imU8[bImageRoiDisplay][30 * 160 + 30], 255);
  EXPECT_EQ(core->imU8[bImageRoiDisplay][80 * 160 + 120], 0);
  EXPECT_EQ(core->imInt[bIntRoiBitMap][30 * 160 + 70], 2u);
}

TEST(ObjectRemovalCoreTest, ProcessRefusesBadCallsAndForeignFrames) {
  Core core = Make(160, 120, Config(160, 120));
  std::vector<uint8_t> frame(160 * 120 * 3 / 2, 90);
  ImageBuffer img{};
  img.width = 160;
  img.height = 120;
  img.physAddr = reinterpret_cast<uintptr_t>(frame.data());
  img.bufSize = static_cast<uint32_t>(frame.size());
  OutData out{};
  EXPECT_EQ(ObjectRemoval_process(core.get(), &img, &out, nullptr), -1) << "no zones yet";
  SharedROI zones{};
  zones.zone[0] = Rectangle(10, 10, 50, 50);
  ASSERT_EQ(ObjectRemoval_control(core.get(), PA_SET_ZONES, &zones, sizeof zones), 0);
  EXPECT_EQ(ObjectRemoval_process(core.get(), nullptr, &out, nullptr), -1);
  EXPECT_EQ(ObjectRemoval_process(core.get(), &img, nullptr, nullptr), -1);
  ImageBuffer other = img;
  other.width = 320;
  EXPECT_EQ(ObjectRemoval_process(core.get(), &other, &out, nullptr), -1);
  other = img;
  other.bufSize = 160 * 119;
  EXPECT_EQ(ObjectRemoval_process(core.get(), &other, &out, nullptr), -1);
  EXPECT_EQ(core->frameCounter, 0u);
  EXPECT_EQ(ObjectRemoval_process(core.get(), &img, &out, nullptr), 0);
  EXPECT_EQ(out.algEvent, BUILD_BACKGROUND_BEGIN);
  EXPECT_EQ(out.numMetadataEvents, 1);
  EXPECT_EQ(ObjectRemoval_process(core.get(), &img, &out, nullptr), 0);
  EXPECT_EQ(out.algEvent, 0);
  EXPECT_EQ(out.numMetadataEvents, 0);
}

// A core configured with one zone and its box, for the image operations.
Core ZoneCore(int w, int h, const ROI& zone, ConfigList c) {
  Core core = Make(w, h, c);
  SharedROI zones{};
  zones.zone[0] = zone;
  EXPECT_EQ(ObjectRemoval_control(core.get(), PA_SET_ZONES, &zones, sizeof zones), 0);
  return core;
}

TEST(ObjectRemovalCoreTest, FarOffVerticesStayOnThePlane) {
  std::vector<uint32_t> mask(64 * 48, 0);
  const Point far[] = {{-2000000000, 5}, {2000000000, 6}, {10, 2000000000}, {3, -2000000000}};
  EXPECT_EQ(PolygonToMask(far, 4, 0, mask.data(), 64, 48), 1);
  ConfigList c = Config(64, 48);
  c.senstbl.eerosion = 2147483647;
  c.constbl.mergX = 2147483647;
  ROI zone{};
  zone.triggeroffdelay = 1;
  zone.nvertices = 4;
  for (int k = 0; k < 4; ++k) zone.vertices[k] = far[k];
  Core core = ZoneCore(64, 48, zone, c);
  core->zoneStatus[0].alarmTick = 5;
  OutData out;
  OutputData(core.get(), &out);
  EXPECT_EQ(out.zoneStatus[0], ZONE_TRIGGERED);
  EXPECT_EQ(out.outObj[0].box.x1, 0);
  EXPECT_EQ(out.outObj[0].box.x2, 10000);
}

TEST(ObjectRemovalCoreTest, FlatGradientZoneBecomesAllEdges) {
  Core core = ZoneCore(80, 60, Rectangle(10, 10, 30, 30), Config(80, 60));
  std::vector<uint8_t> grad(80 * 60, 3);
  std::vector<uint8_t> out(80 * 60, 7);
  RoiAdaptiveEdge(core.get(), grad.data(), out.data(), 0);
  EXPECT_EQ(out[20 * 80 + 20], 255);
  EXPECT_EQ(out[10 * 80 + 10], 255);
  EXPECT_EQ(out[5 * 80 + 5], 7) << "outside the zone is left alone";

  // The strongest detectPerc percent: 10 of 441 pixels at 200, rest at 50.
  for (int i = 0; i < 10; ++i) grad[(12 + i) * 80 + 12] = 200;
  for (int y = 10; y <= 30; ++y)
    for (int x = 10; x <= 30; ++x)
      if (grad[y * 80 + x] == 3) grad[y * 80 + x] = 50;
  ConfigList c = Config(80, 60);
  c.senstbl.detectPerc = 2;
  core = ZoneCore(80, 60, Rectangle(10, 10, 30, 30), c);
  RoiAdaptiveEdge(core.get(), grad.data(), out.data(), 0);
  EXPECT_EQ(out[12 * 80 + 12], 255);
  EXPECT_EQ(out[20 * 80 + 20], 0);
}

TEST(ObjectRemovalCoreTest, EdgeLengthFilterKeepsChainsOfTheLeastLength) {
  struct Case {
    int height;  // y2 - y1
    int chain;
    bool kept;
  } cases[] = {{40, 9, false}, {40, 10, true}, {39, 9, true}, {39, 8, false}};
  for (const Case& k : cases) {
    ConfigList c = Config(240, 60);
    c.senstbl.eerosion = 20;
    Core core = ZoneCore(240, 60, Rectangle(10, 5, 210, 5 + k.height), c);
    std::vector<uint8_t> in(240 * 60, 0), out(240 * 60, 0);
    for (int i = 0; i < k.chain; ++i) in[20 * 240 + 50 + i] = 255;
    in[30 * 240 + 100] = 255;  // a single pixel: always removed
    RoiEdgeLengthFilter(core.get(), in.data(), out.data(), 0);
    EXPECT_EQ(out[20 * 240 + 50], k.kept ? 255 : 0) << k.height << " " << k.chain;
    EXPECT_EQ(out[20 * 240 + 50 + k.chain - 1], k.kept ? 255 : 0);
    EXPECT_EQ(out[30 * 240 + 100], 0);
    EXPECT_EQ(out[25 * 240 + 60], 0);
    EXPECT_EQ(in[20 * 240 + 50], 1) << "the input is consumed";
  }
}

TEST(ObjectRemovalCoreTest, EdgeComparisonStatuses) {
  Core core = ZoneCore(32, 8, Rectangle(0, 0, 31, 7), Config(32, 8));
  std::vector<uint8_t> e(256, 0), be(256, 0), em(256, 77);
  e[1] = 255;
  be[1] = 255;
  be[2] = 255;
  e[3] = 255;
  RoiEdgeDiff(core->imInt[bIntRoiBitMap], e.data(), be.data(), em.data(), &core->zoneStatus[0], 1,
              &core->vf);
  EXPECT_EQ(em[0], EDGE_NONE);
  EXPECT_EQ(em[1], EDGE_OK);
  EXPECT_EQ(em[2], EDGE_MISSING);
  EXPECT_EQ(em[3], EDGE_EXTRA);
}

// A core whose motion mask the test paints, for the object extraction.
struct Blobs {
  Core core;
  explicit Blobs(ConfigList c) : core(ZoneCore(160, 120, Rectangle(0, 0, 159, 119), c)) {
    std::memset(core->imU8[bImageLMotion], 0, 160 * 120);
  }
  void Paint(int x1, int y1, int x2, int y2) {
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) core->imU8[bImageLMotion][y * 160 + x] = 255;
  }
  int Count() {
    ImObjExtract(core->imU8, core->objectList, &core->configList, &core->vf);
    int n = 0;
    for (int k = 1; k < OR_MAX_OBJECTS; ++k) n += core->objectList[k].m != 0;
    return n;
  }
};

TEST(ObjectRemovalCoreTest, ObjectsMergeAtTheMergeDistance) {
  ConfigList c = Config(160, 120);
  c.constbl.mergX = 3;
  c.constbl.mergY = 3;
  c.constbl.minS = 1;
  // Boxes scale by 2 from the half image: the first ends at x 10; a second
  // starting at x 16 is apart (16 > 10 + 3 + 1), one starting at x 14 near.
  Blobs apart(c);
  apart.Paint(2, 20, 11, 40);
  apart.Paint(16, 20, 31, 40);
  EXPECT_EQ(apart.Count(), 2);
  Blobs touching(c);
  touching.Paint(2, 20, 11, 40);
  touching.Paint(14, 20, 31, 40);
  EXPECT_EQ(touching.Count(), 1);
  const Object* o = nullptr;
  for (int k = 1; k < OR_MAX_OBJECTS; ++k)
    if (touching.core->objectList[k].m != 0) o = &touching.core->objectList[k];
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->x1, 2);
  EXPECT_EQ(o->x2, 30);
}

TEST(ObjectRemovalCoreTest, SmallObjectsAreRemovedAndMarked) {
  ConfigList c = Config(160, 120);
  c.constbl.minS = 8;
  Blobs b(c);
  b.Paint(40, 40, 45, 80);  // 6 wide at half scale: box 40..44, 5 wide
  b.Paint(100, 40, 130, 80);
  EXPECT_EQ(b.Count(), 1);
  EXPECT_EQ(b.core->imU8[bImageLMotion][60 * 160 + 42], 128);
  EXPECT_EQ(b.core->imU8[bImageLMotion][60 * 160 + 110], 255);
}

TEST(ObjectRemovalCoreTest, TooManyLabelsLeaveNoObjects) {
  ConfigList c = Config(160, 120);
  c.constbl.minS = 0;
  c.constbl.mergX = -10;
  c.constbl.mergY = -10;
  Blobs b(c);
  // 16 x 10 isolated dots on a grid of 8 pixels: 160 labels.
  for (int y = 4; y < 120; y += 8)
    for (int x = 4; x < 160; x += 8) b.Paint(x, y, x, y);
  EXPECT_EQ(b.Count(), 0);
  EXPECT_EQ(b.core->objectList[0].xc, 0);
}

// Alarm timing on the decision steps.
struct Alarms {
  Core core;
  Alarms() : core(Make(160, 120, Config(160, 120))) {
    SharedROI zones{};
    zones.zone[0] = Rectangle(10, 10, 50, 50, 5, 30);
    zones.zone[1] = Rectangle(60, 10, 100, 50, 5, 30);
    EXPECT_EQ(ObjectRemoval_control(core.get(), PA_SET_ZONES, &zones, sizeof zones), 0);
    core->configList.constbl.bgBuild = 0;
  }
  void At(uint32_t sec) {
    core->timeStampSec = sec;
    ProcessAlarm(core.get());
  }
};

TEST(ObjectRemovalCoreTest, AlarmAfterTheDelayForTheDwellTimeThenRebuild) {
  Alarms a;
  a.core->zoneStatus[0].violationTick = 100;
  a.At(105);
  EXPECT_EQ(a.core->zoneStatus[0].alarmTick, 0) << "exactly the delay: not yet";
  a.At(106);
  EXPECT_EQ(a.core->zoneStatus[0].alarmTick, 106);
  for (uint32_t s = 107; s <= 135; ++s) {
    a.At(s);
    OutData out;
    OutputData(a.core.get(), &out);
    ASSERT_EQ(out.zoneStatus[0], ZONE_TRIGGERED) << s;
    ASSERT_EQ(a.core->configList.constbl.bgBuild, 0);
  }
  a.At(136);
  EXPECT_EQ(a.core->zoneStatus[0].alarmTick, 0);
  EXPECT_EQ(a.core->configList.constbl.bgBuild, 1);
}

TEST(ObjectRemovalCoreTest, PendingZoneDelaysTheRebuild) {
  Alarms a;
  a.core->zoneStatus[0].alarmTick = 100;
  a.core->zoneStatus[1].violationTick = 125;
  a.At(130);
  EXPECT_EQ(a.core->configList.constbl.bgBuild, 0);
  OutData out;
  OutputData(a.core.get(), &out);
  EXPECT_EQ(out.zoneStatus[0], ZONE_TRIGGERED);
  a.core->zoneStatus[1].violationTick = 0;
  a.At(131);
  EXPECT_EQ(a.core->configList.constbl.bgBuild, 1);

  Alarms unqualified;
  unqualified.core->zoneStatus[0].status = ROI_ERROR;
  unqualified.core->zoneStatus[0].violationTick = 100;
  unqualified.At(200);
  EXPECT_EQ(unqualified.core->zoneStatus[0].alarmTick, 0);
  OutputData(unqualified.core.get(), &out);
  EXPECT_EQ(out.zoneStatus[0], INTERNAL_ERROR);
}

TEST(ObjectRemovalCoreTest, AlarmedZoneReportsItsShrunkBoxWithAKeptId) {
  Alarms a;
  a.core->zoneStatus[0].alarmTick = 100;
  OutData out;
  OutputData(a.core.get(), &out);
  EXPECT_EQ(out.numMetadataObjs, 1);
  EXPECT_EQ(out.zoneTriggeredObjects[0][0], 0);
  EXPECT_EQ(out.zoneTriggeredObjects[0][1], -1);
  EXPECT_EQ(out.zoneTriggeredObjects[1][0], -1);
  EXPECT_EQ(out.outObj[0].box.x1, 12 * 10000 / 160);
  EXPECT_EQ(out.outObj[0].box.x2, 48 * 10000 / 160);
  EXPECT_EQ(out.outObj[0].box.y1, 12 * 10000 / 120);
  EXPECT_EQ(out.outObj[1].id, -1);
  const int id = out.outObj[0].id;
  OutputData(a.core.get(), &out);
  EXPECT_EQ(out.outObj[0].id, id);
  EXPECT_EQ(ToCastrelCoordinate(-1, 160), 0);
  EXPECT_EQ(ToCastrelCoordinate(160, 160), 10000);
}

// A textured wall with a framed picture that is later taken away.
std::vector<uint8_t> Wall(int w, int h, bool picture, uint32_t noiseSeed) {
  std::vector<uint8_t> f(static_cast<size_t>(w) * h * 3 / 2, 128);
  uint32_t r = noiseSeed;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      r = r * 1103515245u + 12345u;
      int v = 100 + ((x / 6 + y / 6) % 2) * 30 + static_cast<int>((r >> 16) % 1);
      if (picture && x >= 40 && x < 90 && y >= 30 && y < 80) {
        const bool frameBorder = x < 44 || x >= 86 || y < 34 || y >= 76;
        v = frameBorder ? 20 : ((x / 8 + y / 8) % 2 ? 230 : 60);
      }
      f[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v);
    }
  }
  return f;
}

struct Session {
  Core core;
  OutData out{};
  uint64_t ms = 1'000'000'000ULL;
  int begins = 0, ends = 0, quads = 0;
  Session(const ROI& zone) {
    ConfigList c = Config(160, 120);
    c.senstbl = {10, 10, 40, 30, 20};
    c.constbl = {1, 1, 2, 16, 0, 2, 2};
    core = ZoneCore(160, 120, zone, c);
  }
  void Frames(bool picture, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      std::vector<uint8_t> f = Wall(160, 120, picture, static_cast<uint32_t>(ms));
      ImageBuffer img{};
      img.width = 160;
      img.height = 120;
      img.tv_sec = static_cast<uint32_t>(ms / 1000);
      img.tv_usec = static_cast<uint32_t>(ms % 1000) * 1000;
      img.physAddr = reinterpret_cast<uintptr_t>(f.data());
      img.bufSize = static_cast<uint32_t>(f.size());
      std::vector<uint8_t> quad(160 * 120);
      AlgDataBuffer q{reinterpret_cast<uintptr_t>(quad.data()), 160 * 120, 0, 0};
      ASSERT_EQ(ObjectRemoval_process(core.get(), &img, &out, &q), 0);
      if (q.usedSize != 0) {
        ASSERT_EQ(q.usedSize, 160u * 120u);
        ++quads;
      }
      begins += out.algEvent == BUILD_BACKGROUND_BEGIN;
      ends += out.algEvent == BUILD_BACKGROUND_END;
      ms += 100;
    }
  }
};

TEST(ObjectRemovalCoreTest, PictureTakenAwayRaisesTheZoneThenTheWallBecomesTheReference) {
  Session run(Rectangle(30, 20, 100, 90, 5, 30));
  run.Frames(true, 8);
  EXPECT_EQ(run.quads, 40) << "a quad image after every second frame";
  ASSERT_EQ(run.begins, 1);
  ASSERT_EQ(run.ends, 1);
  EXPECT_EQ(run.core->zoneStatus[0].status, ROI_OK);
  run.Frames(true, 10);
  EXPECT_EQ(run.out.zoneStatus[0], 0) << "a static scene raises nothing";
  run.Frames(false, 5);
  EXPECT_EQ(run.out.zoneStatus[0], 0) << "not before the alarm delay";
  run.Frames(false, 3);
  EXPECT_EQ(run.out.zoneStatus[0], ZONE_TRIGGERED);
  ASSERT_GE(run.out.numMetadataObjs, 1);
  const Rect box = run.out.outObj[run.out.zoneTriggeredObjects[0][0]].box;
  EXPECT_LE(box.x1, 90 * 10000 / 160);
  EXPECT_GE(box.x2, 40 * 10000 / 160);
  run.Frames(false, 31);
  EXPECT_EQ(run.begins, 2) << "a rebuild once the dwell time has passed";
  run.Frames(false, 20);
  EXPECT_EQ(run.ends, 2);
  EXPECT_EQ(run.out.zoneStatus[0], 0) << "the bare wall is the reference now";
}

TEST(ObjectRemovalCoreTest, FlatWallZoneIsNotQualified) {
  Session run(Rectangle(30, 20, 100, 90, 5, 30));
  run.core->configList.senstbl.edgesens = 400;
  run.Frames(false, 10);
  EXPECT_EQ(run.ends, 1);
  EXPECT_EQ(run.core->zoneStatus[0].status, ROI_ERROR);
  run.Frames(true, 20);
  EXPECT_EQ(run.out.zoneStatus[0], INTERNAL_ERROR);
}

}  // namespace
}  // namespace objectremoval
