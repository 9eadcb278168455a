#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <set>
#include <string>
#include <vector>

#include "analytics/testing/SyntheticScene.h"
#include "directionalmotion/DirectionalMotionApi.h"

namespace directionalmotion_engine {
namespace {

using analytics::testing::Box;
using analytics::testing::Edge;
using analytics::testing::SceneFrame;
using analytics::testing::SceneObject;
using analytics::testing::SyntheticScene;

Config DefaultConfig(int w, int h) {
  Config c{};
  c.imageWidth = w;
  c.imageHeight = h;
  c.frameRate = 10;
  c.objectSpeed = 5;
  c.senstbl = SensitivityTbl{990, 0, 15, 20, 4, 4, 18, 0, 1, 1};
  return c;
}

RoI Zone(int id, int dir, std::initializer_list<tagDmPoint> points, std::uint32_t dwell = 5) {
  RoI z{};
  z.enable = 1;
  z.dir = dir;
  z.boxMode = BOX_INCLUDE;
  z.objsize = 1;
  z.minDistance = 4;
  z.alarmondelay = 1;
  z.zoneId = id;
  z.alarmoffdelay = dwell;
  int i = 0;
  for (const auto& p : points) z.vertices[i++] = p;
  z.nvertices = i;
  return z;
}

class Core {
 public:
  explicit Core(Config c) : config_(c) {
    handle_ = DirectionalMotion_create(nullptr);
    EXPECT_EQ(DirectionalMotion_control(handle_, PA_SET_CONFIG, &config_, sizeof config_), 0);
  }
  ~Core() { DirectionalMotion_delete(handle_); }
  void Zones(std::initializer_list<RoI> zones) {
    SharedROI shared{};
    int i = 0;
    for (const RoI& z : zones) shared.zone[i++] = z;
    EXPECT_EQ(DirectionalMotion_control(handle_, PA_SET_ZONES, &shared, sizeof shared), 0);
  }
  const dirOutData& Feed(const SceneFrame& f) {
    ImageBuffer img{};
    img.tv_sec = static_cast<std::uint32_t>(f.time_ms / 1000);
    img.tv_usec = static_cast<std::uint32_t>(f.time_ms % 1000 * 1000);
    img.physAddr = reinterpret_cast<std::uintptr_t>(f.data.data());
    AlgDataBuffer quad{};
    EXPECT_EQ(DirectionalMotion_process(handle_, &img, &out_, &quad), 0);
    return out_;
  }
  DirectionalMotionHandle handle() const { return handle_; }
  DMConfig& state() const { return *DirectionalMotion_state(handle_); }

 private:
  Config config_;
  DirectionalMotionHandle handle_;
  dirOutData out_{};
};

TEST(DirectionalMotionTest, ControlSizesAndRefusals) {
  EXPECT_EQ(DirectionalMotion_control(nullptr, PA_GET_ZONES, nullptr, 0), -1);
  DirectionalMotionHandle h = DirectionalMotion_create(nullptr);
  for (int cmd : {7, 99, -1}) EXPECT_EQ(DirectionalMotion_control(h, cmd, nullptr, 0), 0);
  Config c = DefaultConfig(800, 240);
  EXPECT_EQ(DirectionalMotion_control(h, PA_SET_CONFIG, &c, 59), -1);
  EXPECT_EQ(DirectionalMotion_control(h, PA_SET_CONFIG, nullptr, 60), 0);
  for (auto [w, ht] : {std::pair{1600, 240}, {320, 481}, {320, 0}, {7, 240}, {0, 240}}) {
    Config bad = DefaultConfig(w, ht);
    EXPECT_EQ(DirectionalMotion_control(h, PA_SET_CONFIG, &bad, sizeof bad), 0);
    EXPECT_EQ(DirectionalMotion_state(h)->active, 0) << w << "x" << ht;
  }
  dirOutData out{};
  AlgDataBuffer quad{};
  std::vector<std::uint8_t> frame(800 * 240 * 3 / 2, 100);
  ImageBuffer img{};
  img.physAddr = reinterpret_cast<std::uintptr_t>(frame.data());
  EXPECT_EQ(DirectionalMotion_process(h, &img, &out, &quad), -1);  // inactive
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(DirectionalMotion_control(h, PA_SET_CONFIG, &c, sizeof c), 0);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                "Total memory allocated for DM algorithm:" + std::to_string(15 * 400 * 240 + 48)),
            std::string::npos);
  EXPECT_EQ(DirectionalMotion_state(h)->imageWidth, 400);
  EXPECT_EQ(DirectionalMotion_state(h)->gScaleDownX, 1);
  EXPECT_EQ(DirectionalMotion_state(h)->objId, 1u);
  EXPECT_EQ(DirectionalMotion_process(h, &img, &out, nullptr), -1);
  EXPECT_EQ(DirectionalMotion_process(h, &img, &out, &quad), 0);
  Config back{};
  EXPECT_EQ(DirectionalMotion_control(h, PA_GET_CONFIG, &back, sizeof back), 0);
  EXPECT_EQ(back.imageWidth, 800);
  EXPECT_EQ(DirectionalMotion_control(h, PA_GET_CONFIG, nullptr, 60), -1);
  SharedROI zones{};
  EXPECT_EQ(DirectionalMotion_control(h, PA_SET_ZONES, &zones, 2819), -1);
  EXPECT_EQ(DirectionalMotion_control(h, PA_SET_ZONES, nullptr, 2820), -1);
  EXPECT_EQ(DirectionalMotion_control(h, PA_RESET_BACKGROUND, nullptr, 0), 0);
  EXPECT_EQ(DirectionalMotion_delete(h), 0);
  EXPECT_EQ(DirectionalMotion_delete(nullptr), 0);
}

TEST(DirectionalMotionTest, BlockShapes) {
  const struct {
    int code, bx, by;
  } kCases[] = {{0, 8, 8}, {1, 16, 8}, {2, 16, 16}, {3, 20, 16}, {4, 24, 16}, {9, 16, 16}};
  for (const auto& c : kCases) {
    Config cfg = DefaultConfig(320, 240);
    cfg.senstbl.blockSize = c.code;
    Core core(cfg);
    EXPECT_EQ(core.state().grid.bx, c.bx);
    EXPECT_EQ(core.state().grid.by, c.by);
    EXPECT_EQ(core.state().grid.gx, 320 / c.bx);
    EXPECT_EQ(core.state().grid.gsize, (320 / c.bx) * (240 / c.by));
  }
}

TEST(DirectionalMotionTest, BlockMetrics) {
  std::uint8_t a[64], b[64];
  for (int i = 0; i < 64; ++i) a[i] = b[i] = static_cast<std::uint8_t>(100 + i);
  EXPECT_EQ(DirectionalMotion_BlockSAD(a, b, 64), 0);
  EXPECT_EQ(DirectionalMotion_BlockCroCorrx10(a, b, 0, 5, 64), 0u);
  std::uint64_t sum = 0;
  for (int i = 0; i < 64; ++i) sum += a[i] * a[i];
  const auto norm = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(sum)));
  EXPECT_NEAR(DirectionalMotion_BlockCroCorrx10(a, b, norm, norm, 64), 1000u, 2u);
  for (int i = 0; i < 64; ++i) b[i] = static_cast<std::uint8_t>(a[i] + 20);
  EXPECT_EQ(DirectionalMotion_BlockSAD(a, b, 64), 20);
  // Bright 24 x 16 blocks need more than 32 bits for the dot product.
  std::vector<std::uint8_t> bright(384, 250);
  const auto bnorm = static_cast<std::uint32_t>(std::sqrt(384.0 * 250 * 250));
  EXPECT_NEAR(DirectionalMotion_BlockCroCorrx10(bright.data(), bright.data(), bnorm, bnorm, 384),
              1000u, 2u);
}

TEST(DirectionalMotionTest, LineZonesBecomeBands) {
  RoI z = Zone(0, DIR_NORTH, {{100, 120}, {200, 120}});
  DirectionalMotion_LineToBand(z, 320, 240);
  EXPECT_EQ(z.nvertices, 4);
  EXPECT_EQ(z.vertices[0].x, 100);
  EXPECT_EQ(z.vertices[0].y, 130);  // 10 below
  EXPECT_EQ(z.vertices[1].y, 90);   // 30 above
  RoI v = Zone(0, DIR_EAST, {{100, 50}, {100, 150}});
  DirectionalMotion_LineToBand(v, 320, 240);
  EXPECT_EQ(v.vertices[0].x, 90);
  EXPECT_EQ(v.vertices[1].x, 130);
  RoI edge = Zone(0, DIR_SOUTH, {{0, 230}, {319, 230}});
  DirectionalMotion_LineToBand(edge, 320, 240);
  EXPECT_EQ(edge.vertices[0].y, 239);  // clamped
}

TEST(DirectionalMotionTest, ZonesRasteriseIntoTheirBits) {
  Core core(DefaultConfig(320, 240));
  RoI exclude = Zone(2, DIR_NONE, {{150, 100}, {170, 100}, {170, 120}, {150, 120}});
  exclude.boxMode = BOX_EXCLUDE;
  core.Zones({Zone(0, DIR_EAST, {{100, 50}, {220, 50}, {220, 200}, {100, 200}}),
              Zone(1, DIR_EAST, {{40, 40}, {80, 40}, {40, 100}}), exclude});
  DMConfig& s = core.state();
  auto bits = [&](int x, int y) { return s.imInt[y * 320 + x]; };
  EXPECT_TRUE(bits(150, 120) & 1u);
  EXPECT_FALSE(bits(90, 120) & 1u);
  EXPECT_FALSE(bits(230, 120) & 1u);
  EXPECT_TRUE(bits(45, 50) & 2u);  // inside the triangle
  EXPECT_FALSE(bits(75, 90) & 2u);  // beyond its slanted side
  EXPECT_EQ(s.imU8[IMAGE_ROIINCLUDE][110 * 320 + 160], 0);
  EXPECT_EQ(s.imU8[IMAGE_ROIDISPLAY][110 * 320 + 160], 128);
  EXPECT_EQ(s.imU8[IMAGE_ROIDISPLAY][60 * 320 + 110], 255);
  EXPECT_EQ(s.zoneStatus[0].gx1, 100 / 8);
  EXPECT_EQ(s.zoneStatus[0].gx2, 220 / 8);
  EXPECT_TRUE(DirectionalMotion_HitPolygonDetect(96, 104, 96, 104, s.imInt, s.zone[0], 0, s.vf));
  EXPECT_FALSE(DirectionalMotion_HitPolygonDetect(0, 8, 0, 8, s.imInt, s.zone[0], 0, s.vf));
  // Disabled and single-point zones are dropped.
  RoI off = Zone(3, DIR_EAST, {{10, 10}, {30, 10}, {30, 30}});
  off.enable = 0;
  core.Zones({off, Zone(4, DIR_EAST, {{10, 10}})});
  EXPECT_EQ(s.zone[0].nvertices, 0);
  EXPECT_EQ(s.zone[1].nvertices, 0);
}

TEST(DirectionalMotionTest, HistoryTrailBridgesGapsByObjectSpeed) {
  Core core(DefaultConfig(320, 240));
  DMConfig& s = core.state();
  std::uint8_t plane[kMaxGridCells] = {};
  const int gx = s.grid.gx;
  // A trail of ages 2, 3, _, 5, 6, 7 west of cell (20, 10).
  const int ages[] = {2, 3, 0, 5, 6, 7, 8, 9, 10};
  for (int k = 0; k < 9; ++k) plane[10 * gx + 19 - k] = static_cast<std::uint8_t>(ages[k]);
  plane[10 * gx + 20] = 1;
  int depth = 0;
  EXPECT_EQ(DirectionalMotion_MotionHistory(s, EAST, plane, 20, 10, 4, &depth, 0), 2);
  EXPECT_EQ(depth, 3);
  EXPECT_EQ(DirectionalMotion_MotionHistory(s, EAST, plane, 20, 10, 4, &depth, 2), 8);
  EXPECT_EQ(depth, 10);
  // objectSpeed 0 with minDistance 4: the span is negative, no trail.
  EXPECT_EQ(DirectionalMotion_MotionHistory(s, EAST, plane, 20, 10, 4, &depth, -5), 0);
  EXPECT_EQ(DirectionalMotion_MotionHistory(s, 99, plane, 20, 10, 4, &depth, 0), 0);
  EXPECT_EQ(depth, 1);
}

class DmClipTest : public ::testing::Test {
 protected:
  DmClipTest() : scene_(320, 240, 31), core_(DefaultConfig(320, 240)) {
    scene_.SetFrameInterval(100);
    scene_.SetNoise(2);
  }
  struct Result {
    std::set<int> ids;
    int frames_with_objects = 0;
    int last_object_frame = -1;
    std::set<int> zone_ids;
  };
  Result Run(int frames) {
    Result r;
    for (int i = 0; i < frames; ++i) {
      const dirOutData& out = core_.Feed(scene_.Next());
      EXPECT_EQ(out.numMetadataEvents, 0);
      if (out.numMetadataObjs > 0) {
        ++r.frames_with_objects;
        r.last_object_frame = i;
      }
      for (int k = 0; k < out.numMetadataObjs; ++k) {
        r.ids.insert(out.objects[k].id);
        r.zone_ids.insert(out.objects[k].zoneId);
      }
    }
    return r;
  }
  SceneObject Mover(Edge edge, double speed) {
    SceneObject o;
    o.edge = edge;
    o.offset = 90;
    o.width = 40;
    o.height = 48;
    o.speed = speed;
    o.appear_ms = 1000;
    o.contrast = 70;
    return o;
  }
  SyntheticScene scene_;
  Core core_;
};

TEST_F(DmClipTest, EastwardCrossingOfAnEastZoneAlarms) {
  core_.Zones({Zone(7, DIR_EAST, {{110, 40}, {210, 40}, {210, 200}, {110, 200}})});
  scene_.AddObject(Mover(Edge::kLeft, 60));
  const Result r = Run(80);
  EXPECT_GT(r.frames_with_objects, 3);
  EXPECT_EQ(r.zone_ids, std::set<int>{7});
  EXPECT_LE(r.ids.size(), 2u);
}

TEST_F(DmClipTest, WestwardCrossingStaticSceneAndDriftDoNot) {
  core_.Zones({Zone(7, DIR_EAST, {{110, 40}, {210, 40}, {210, 200}, {110, 200}})});
  scene_.AddObject(Mover(Edge::kRight, 60));
  scene_.SetLighting(0, 8000, 10);
  const Result r = Run(80);
  EXPECT_EQ(r.frames_with_objects, 0);
}

TEST_F(DmClipTest, LineZoneAlarmedNorthReactsToUpwardMotionOnly) {
  core_.Zones({Zone(3, DIR_NORTH, {{60, 120}, {260, 120}})});
  SceneObject down = Mover(Edge::kTop, 60);
  down.offset = 140;
  scene_.AddObject(down);
  EXPECT_EQ(Run(60).frames_with_objects, 0);
  SceneObject up = Mover(Edge::kBottom, 60);
  up.offset = 140;
  up.appear_ms = 7000;
  scene_.AddObject(up);
  EXPECT_GT(Run(70).frames_with_objects, 0);
}

TEST_F(DmClipTest, AlarmEndsDwellTimeAfterTheLastViolation) {
  core_.Zones({Zone(7, DIR_EAST, {{110, 40}, {210, 40}, {210, 200}, {110, 200}}, 3)});
  scene_.AddObject(Mover(Edge::kLeft, 60));
  std::uint32_t last_violation = 0, alarm_off = 0;
  for (int i = 0; i < 150; ++i) {
    const SceneFrame f = scene_.Next();
    core_.Feed(f);
    const tag_roistatus& st = core_.state().zoneStatus[0];
    const auto now = static_cast<std::uint32_t>(f.time_ms % 4294967296ULL);
    if (st.violation) last_violation = now, alarm_off = 0;
    if (last_violation != 0 && alarm_off == 0 && st.alarmFrames == 0) alarm_off = now;
  }
  ASSERT_NE(last_violation, 0u);
  ASSERT_NE(alarm_off, 0u);
  EXPECT_GT(alarm_off - last_violation, 3000u);
  EXPECT_LE(alarm_off - last_violation, 3100u);
}

TEST_F(DmClipTest, AdvancingFrontTriggersExtendedDetection) {
  // A trail longer than any zone allows: only the front can trigger.
  RoI zone = Zone(4, DIR_EAST, {{80, 40}, {240, 40}, {240, 200}, {80, 200}});
  zone.minDistance = 60;
  core_.Zones({zone});
  SceneObject wall = Mover(Edge::kLeft, 80);
  wall.offset = 30;
  wall.width = 120;
  wall.height = 180;
  scene_.AddObject(wall);
  ::testing::internal::CaptureStdout();
  const Result r = Run(60);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Extended Triggering EAST"), std::string::npos);
  EXPECT_GT(r.frames_with_objects, 0);
  EXPECT_EQ(r.zone_ids, std::set<int>{4});
}

TEST(DirectionalMotionSizeTest, RunsAtLargeAndSmallSizes) {
  for (auto [w, h, block] : {std::tuple{1512, 480, 0}, {8, 1, 0}, {320, 240, 4}, {64, 48, 1}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    Config c = DefaultConfig(w, h);
    c.senstbl.blockSize = block;
    c.generateQuadImage = 1;
    Core core(c);
    core.Zones({Zone(0, DIR_EAST | DIR_SOUTH, {{0, 0}, {w, 0}, {w, h}, {0, h}})});
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * h * 3 / 2);
    std::vector<std::uint8_t> quad(static_cast<std::size_t>(w) * h * 8);
    for (int i = 0; i < 6; ++i) {
      for (std::size_t k = 0; k < frame.size(); ++k) frame[k] = static_cast<std::uint8_t>(k * 31 + i * 17);
      ImageBuffer img{};
      img.tv_sec = 10 + i;
      img.physAddr = reinterpret_cast<std::uintptr_t>(frame.data());
      AlgDataBuffer q{reinterpret_cast<std::uintptr_t>(quad.data()),
                      static_cast<std::uint32_t>(quad.size()), 0, 0};
      dirOutData out{};
      ASSERT_EQ(DirectionalMotion_process(core.handle(), &img, &out, &q), 0);
      ASSERT_LE(out.numMetadataObjs, 32);
    }
  }
}

TEST(DirectionalMotionDebugTest, QuadImageShowsZonesGlyphsAndFrameNumber) {
  const int w = 320, h = 240;
  Config c = DefaultConfig(w, h);
  c.generateQuadImage = 1;
  Core core(c);
  ::testing::internal::CaptureStdout();
  core.Zones({Zone(0, DIR_NORTH | DIR_EAST, {{100, 100}, {200, 100}, {200, 180}, {100, 180}})});
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("[Zone: 0]: enable: 1, dir: NORTHEAST, line: 0, boxMode 0 \n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("x1: 100, x2: 200, y1: 100, y2: 180 \n"), std::string::npos);
  EXPECT_NE(printed.find("nvertices: 4\nnode 0: x=100, y=100\n"), std::string::npos);
  EXPECT_NE(printed.find("node 3: x=100, y=180\n"), std::string::npos);
  EXPECT_EQ(printed.find("[Zone: 1]"), std::string::npos);

  std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * h * 3 / 2, 40);
  std::vector<std::uint8_t> quad(static_cast<std::size_t>(w) * h * 8, 7);
  for (int i = 0; i < 3; ++i) {
    ImageBuffer img{};
    img.tv_sec = 10 + i;
    img.physAddr = reinterpret_cast<std::uintptr_t>(frame.data());
    AlgDataBuffer q{reinterpret_cast<std::uintptr_t>(quad.data()),
                    static_cast<std::uint32_t>(quad.size()), 0, 0};
    dirOutData out{};
    ASSERT_EQ(DirectionalMotion_process(core.handle(), &img, &out, &q), 0);
    ASSERT_EQ(q.usedSize, static_cast<std::uint32_t>(w * h));
  }
  auto at = [&](int x, int y) { return quad[static_cast<std::size_t>(y) * w + x]; };
  // Top left: the frame at half size. The zone's top edge (row 100) and its
  // bottom edge in the changed-blocks quadrant (bottom right) are outlined.
  EXPECT_EQ(at(75, 50), 255);
  EXPECT_EQ(at(160 + 75, 120 + 90), 255);
  EXPECT_EQ(at(75, 70), 40);   // inside the zone
  EXPECT_EQ(at(120, 20), 40);  // away from everything
  // Direction glyphs above the last vertex (100, 180): east at column 100,
  // north at column 90, on rows 164..177.
  EXPECT_EQ(at(51, 85), 255);  // east arrow's shaft, row 170
  EXPECT_EQ(at(46, 84), 255);  // north arrow's head, row 168
  // The frame number (2, drawn before the third frame's image) near the top
  // left: rows 16..29, columns 2..9.
  int lit = 0;
  for (int y = 8; y < 15; ++y)
    for (int x = 1; x < 5; ++x) lit += at(x, y) == 255;
  EXPECT_GT(lit, 0);
  // The rest of the 8 x w x h buffer is grey.
  EXPECT_EQ(quad[static_cast<std::size_t>(w) * h], 128);
  EXPECT_EQ(quad.back(), 128);

  // A violating zone is outlined in 0; exclude zones are not outlined.
  DMConfig& s = core.state();
  std::vector<std::uint8_t> plane(static_cast<std::size_t>(s.vf.s), 77);
  s.zoneStatus[0].violation = 1;
  DirectionalMotion_DrawZone(s, plane.data());
  EXPECT_EQ(plane[100u * w + 150], 0);
  EXPECT_EQ(plane[140u * w + 150], 77);
  s.zoneStatus[0].violation = 0;
  s.zone[0].boxMode = BOX_EXCLUDE;
  std::fill(plane.begin(), plane.end(), 77);
  DirectionalMotion_DrawZone(s, plane.data());
  EXPECT_EQ(std::count(plane.begin(), plane.end(), 77), static_cast<long>(plane.size()));
}

TEST(DirectionalMotionDebugTest, GlyphsAtThePictureBorderAreClipped) {
  const int w = 160, h = 120;
  Core core(DefaultConfig(w, h));
  // The last vertex sits in the top right corner: the glyphs start on row 0
  // and the west arrow is cut at the right edge.
  core.Zones({Zone(0, DIR_SOUTH | DIR_WEST, {{20, 60}, {100, 100}, {w - 1, 5}})});
  DMConfig& s = core.state();
  std::vector<std::uint8_t> plane(static_cast<std::size_t>(s.vf.s), 0);
  DirectionalMotion_DrawZone(s, plane.data());
  auto at = [&](int x, int y) { return plane[static_cast<std::size_t>(y) * w + x]; };
  EXPECT_EQ(at(w - 1, 6), 255);   // west arrow's point, first column only
  EXPECT_EQ(at(w - 8, 9), 255);   // south arrow's head (columns w-11..w-4)
  EXPECT_EQ(at(w - 11, 0), 0);    // south arrow's shaft is narrow
  EXPECT_EQ(at(w - 8, 0), 255);
  EXPECT_EQ(at(60, 80), 255);     // first edge, (20, 60) to (100, 100)
  EXPECT_EQ(at(60, 30), 0);
}

}  // namespace
}  // namespace directionalmotion_engine
