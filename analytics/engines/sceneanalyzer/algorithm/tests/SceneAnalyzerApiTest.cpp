#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "CoreTestSupport.h"
#include "sceneanalyzer/SceneAnalyzerApi.h"

namespace sceneanalyzer {
namespace {

using analytics::testing::Box;
using analytics::testing::Edge;
using analytics::testing::SceneFrame;
using analytics::testing::SceneObject;
using analytics::testing::SyntheticScene;
using testing::DefaultSceneConfig;

// One core driven through its entry points.
class Analyzer {
 public:
  explicit Analyzer(ConfigList cfg) : cfg_(cfg) {
    handle_ = SceneAnalyzer_create(nullptr);
    EXPECT_EQ(SceneAnalyzer_control(handle_, PA_SET_CONFIG, &cfg_, sizeof cfg_), ALG_OK);
    SharedROI zones{};
    for (ROI& z : zones.zone) z.id = -1;
    EXPECT_EQ(SceneAnalyzer_control(handle_, PA_SET_ZONES, &zones, sizeof zones), ALG_OK);
  }
  Analyzer(int w, int h) : Analyzer(DefaultSceneConfig(w, h)) {}
  ~Analyzer() { SceneAnalyzer_delete(handle_); }

  const OutData& Feed(const SceneFrame& f) {
    ImageBuffer img{};
    img.tv_sec = static_cast<std::uint32_t>(f.time_ms / 1000);
    img.tv_usec = static_cast<std::uint32_t>(f.time_ms % 1000 * 1000);
    img.physAddr = reinterpret_cast<std::uintptr_t>(f.data.data());
    EXPECT_EQ(SceneAnalyzer_process(handle_, &img, &out_, nullptr), ALG_OK);
    return out_;
  }
  SceneAnalyzerHandle handle() const { return handle_; }
  SceneAnalyzerCfgHandle state() const { return SceneAnalyzer_state(handle_); }

 private:
  ConfigList cfg_;
  SceneAnalyzerHandle handle_;
  OutData out_{};
};

std::vector<int> Events(const OutData& out) {
  std::vector<int> e;
  for (int i = 0; i < out.numMetadataEvents; ++i) e.push_back(out.events[i].eventname);
  return e;
}

double IoU(const MetadataObject& o, const Box& b, int w, int h) {
  const double l = o.left * w / 10000.0, r = o.right * w / 10000.0;
  const double t = o.top * h / 10000.0, btm = o.bottom * h / 10000.0;
  const double ix = std::max(0.0, std::min(r + 1, double(b.x + b.width)) - std::max(l, double(b.x)));
  const double iy =
      std::max(0.0, std::min(btm + 1, double(b.y + b.height)) - std::max(t, double(b.y)));
  const double inter = ix * iy;
  const double uni = (r - l + 1) * (btm - t + 1) + double(b.width) * b.height - inter;
  return uni > 0 ? inter / uni : 0;
}

SceneObject Person(Edge edge, int offset, double speed, std::int64_t appear_ms) {
  SceneObject p;
  p.edge = edge;
  p.offset = offset;
  p.width = 26;
  p.height = 64;
  p.speed = speed;
  p.appear_ms = appear_ms;
  p.contrast = 70;
  p.texture_seed = static_cast<std::uint32_t>(offset + 3);
  return p;
}

class ClipTest : public ::testing::Test {
 protected:
  ClipTest() : scene_(320, 240, 9), analyzer_(320, 240) {
    scene_.SetFrameInterval(100);
    scene_.SetNoise(3);
  }
  struct Record {
    std::int64_t ms;
    std::vector<int> events;
    std::vector<MetadataObject> objects;
    std::vector<MetadataEvent> raw_events;
    std::vector<Box> truth;
    OutData out;
  };
  std::vector<Record> Run(int seconds) {
    std::vector<Record> all;
    for (int i = 0; i < seconds * 10; ++i) {
      const SceneFrame f = scene_.Next();
      const OutData& out = analyzer_.Feed(f);
      Record r;
      r.ms = static_cast<std::int64_t>(f.time_ms - SyntheticScene::kDefaultStartMs);
      r.events = Events(out);
      r.objects.assign(out.objects, out.objects + out.numMetadataObjs);
      r.raw_events.assign(out.events, out.events + out.numMetadataEvents);
      r.truth = f.truth;
      r.out = out;
      all.push_back(std::move(r));
    }
    return all;
  }
  static int Count(const std::vector<Record>& rs, int code) {
    int n = 0;
    for (const auto& r : rs) n += static_cast<int>(std::count(r.events.begin(), r.events.end(), code));
    return n;
  }
  SyntheticScene scene_;
  Analyzer analyzer_;
};

TEST_F(ClipTest, StaticNoisySceneRaisesOnlyTheBuildEvents) {
  const auto rs = Run(60);
  std::vector<int> all;
  for (const auto& r : rs) {
    all.insert(all.end(), r.events.begin(), r.events.end());
    EXPECT_TRUE(r.objects.empty()) << r.ms;
  }
  EXPECT_EQ(all, (std::vector<int>{3, 17}));
  EXPECT_EQ(rs.back().out.frameid, 600);
}

TEST_F(ClipTest, PersonCrossingIsReportedOnceWithOneId) {
  scene_.AddObject(Person(Edge::kLeft, 100, 30, 8000));
  const auto rs = Run(26);
  EXPECT_EQ(Count(rs, 5), 1);
  std::set<int> ids;
  int whole = 0, good = 0;
  bool dir_set = false, dir_wrong = false;
  for (const auto& r : rs) {
    for (const auto& o : r.objects) {
      ids.insert(o.objid);
      if (o.dir != 0) dir_set = true;
      if (dir_set && o.dir != 1) dir_wrong = true;
    }
    if (r.truth.size() == 1 && r.truth[0].x >= 0 && r.truth[0].x + r.truth[0].width <= 320) {
      ++whole;
      if (r.objects.size() == 1 && IoU(r.objects[0], r.truth[0], 320, 240) >= 0.5) ++good;
    }
  }
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_GT(whole, 50);
  EXPECT_GT(good * 10, whole * 8);
  EXPECT_TRUE(dir_set);
  EXPECT_FALSE(dir_wrong);
  EXPECT_EQ(Count(rs, 6), 1);
  // Gone at the end, after it left.
  int gone_at = -1, left_at = -1;
  for (std::size_t i = 0; i < rs.size(); ++i) {
    if (std::count(rs[i].events.begin(), rs[i].events.end(), 6)) gone_at = static_cast<int>(i);
    if (left_at < 0 && i > 90 && rs[i].truth.empty()) left_at = static_cast<int>(i);
  }
  EXPECT_GE(gone_at, left_at - 10);
}

TEST_F(ClipTest, StoppingPersonKeepsItsIdAndReportsStandingStill) {
  SceneObject p = Person(Edge::kLeft, 100, 30, 8000);
  p.move_ms = 5000;
  p.stop_ms = 10000;
  scene_.AddObject(p);
  const auto rs = Run(30);
  std::set<int> ids;
  bool still = false;
  int moves_on_at = -1;
  for (std::size_t i = 0; i < rs.size(); ++i) {
    for (const auto& o : rs[i].objects) {
      ids.insert(o.objid);
      if (o.objStatus == 3) {
        still = true;
        EXPECT_GE(rs[i].ms, 13000 + 3000 - 500);
      }
    }
    if (std::count(rs[i].events.begin(), rs[i].events.end(), 7)) moves_on_at = rs[i].ms;
  }
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_TRUE(still);
  EXPECT_GE(moves_on_at, 23000);
  EXPECT_LE(moves_on_at, 26000);
}

TEST_F(ClipTest, MeetingObjectsFormAGroupAndPartWithTheirIds) {
  scene_.AddObject(Person(Edge::kLeft, 100, 30, 7000));
  scene_.AddObject(Person(Edge::kRight, 104, 30, 7000));
  const auto rs = Run(25);
  EXPECT_GE(Count(rs, 8), 1);
  bool group_of_two = false;
  std::set<int> ids_before, ids_after;
  for (const auto& r : rs) {
    for (int g = 0; g < r.out.numGroups; ++g) group_of_two |= r.out.groups[g].numTracks == 2;
    for (const auto& o : r.objects) (r.ms < 9500 ? ids_before : ids_after).insert(o.objid);
  }
  EXPECT_TRUE(group_of_two);
  EXPECT_GE(Count(rs, 9), 1);
  EXPECT_EQ(ids_before.size(), 2u);
  for (int id : ids_before) EXPECT_TRUE(ids_after.count(id)) << id;
}

TEST_F(ClipTest, SlowLightingDriftMakesNoObject) {
  scene_.SetLighting(6000, 36000, 26);
  const auto rs = Run(40);
  for (const auto& r : rs) EXPECT_TRUE(r.objects.empty()) << r.ms;
  EXPECT_EQ(Count(rs, 5), 0);
}

TEST_F(ClipTest, CoveredLensLosesContrast) {
  scene_.CoverLens(10000, 15000, 30);
  const auto rs = Run(22);
  EXPECT_GE(Count(rs, 10), 1);
  EXPECT_EQ(Count(rs, 11), 1);
}

TEST_F(ClipTest, BlankingChangeSkipsSixFramesThenRebuilds) {
  Run(8);
  WindowBlankingRegions wb{};
  wb.numberOfRegions = 1;
  wb.color[0] = {16, 128, 128};
  ASSERT_EQ(SceneAnalyzer_control(analyzer_.handle(), PA_SET_WINDOWBLANKING, &wb, sizeof wb),
            ALG_OK);
  const auto rs = Run(2);
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(rs[i].events.empty()) << i;
    EXPECT_EQ(rs[i].out.frameid, rs[0].out.frameid) << i;  // the last analysed frame's
  }
  EXPECT_EQ(rs[6].events, std::vector<int>{3});
  EXPECT_EQ(rs[6].out.frameid, rs[0].out.frameid + 7);
}

TEST(SceneAnalyzerControlTest, RequestsAndRefusals) {
  EXPECT_EQ(SceneAnalyzer_control(nullptr, PA_GET_ZONES, nullptr, 0), ALG_FAIL);
  SceneAnalyzerHandle h = SceneAnalyzer_create(nullptr);
  ASSERT_NE(h, nullptr);
  for (int cmd : {3, 6, 7, 99, -1}) EXPECT_EQ(SceneAnalyzer_control(h, cmd, nullptr, 5), ALG_OK);
  ConfigList cfg = DefaultSceneConfig(320, 240);
  EXPECT_EQ(SceneAnalyzer_control(h, PA_SET_CONFIG, &cfg, 275), ALG_FAIL);
  EXPECT_EQ(SceneAnalyzer_control(h, PA_SET_CONFIG, nullptr, 276), ALG_OK);
  OutData out{};
  std::vector<std::uint8_t> frame(320 * 240 * 3 / 2, 100);
  ImageBuffer img{};
  img.physAddr = reinterpret_cast<std::uintptr_t>(frame.data());
  img.tv_sec = 5;
  EXPECT_EQ(SceneAnalyzer_process(h, &img, &out, nullptr), ALG_FAIL);  // not configured
  for (auto [w, ht] : {std::pair{0, 240}, {1281, 240}, {320, 0}, {320, 961}, {7, 240}}) {
    ConfigList bad = DefaultSceneConfig(320, 240);
    bad.imageWidth = w;
    bad.imageHeight = ht;
    EXPECT_EQ(SceneAnalyzer_control(h, PA_SET_CONFIG, &bad, sizeof bad), ALG_OK);
    EXPECT_EQ(SceneAnalyzer_state(h)->active, 0);
  }
  // Null records are refused without touching anything.
  EXPECT_EQ(SceneAnalyzer_control(h, PA_GET_CONFIG, nullptr, 276), ALG_FAIL);
  EXPECT_EQ(SceneAnalyzer_control(h, PA_SET_ZONES, nullptr, 2304), ALG_FAIL);
  EXPECT_EQ(SceneAnalyzer_control(h, PA_SET_WINDOWBLANKING, nullptr, 388), ALG_FAIL);
  EXPECT_EQ(SceneAnalyzer_control(h, PA_SET_ZONES, nullptr, 2303), ALG_FAIL);

  ::testing::internal::CaptureStdout();
  ASSERT_EQ(SceneAnalyzer_control(h, PA_SET_CONFIG, &cfg, sizeof cfg), ALG_OK);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Total memory allocated for algorithm:"),
            std::string::npos);
  EXPECT_EQ(SceneAnalyzer_state(h)->active, 1);
  EXPECT_EQ(SceneAnalyzer_state(h)->bSizeConstrain4ObjMerge, 1);
  ConfigList back{};
  EXPECT_EQ(SceneAnalyzer_control(h, PA_GET_CONFIG, &back, sizeof back), ALG_OK);
  EXPECT_EQ(std::memcmp(&back, &cfg, sizeof cfg), 0);
  EXPECT_EQ(SceneAnalyzer_process(h, &img, nullptr, nullptr), ALG_FAIL);

  // Smaller: nothing allocated or printed; larger: reallocated.
  ConfigList small = DefaultSceneConfig(176, 144);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(SceneAnalyzer_control(h, PA_SET_CONFIG, &small, sizeof small), ALG_OK);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ConfigList large = DefaultSceneConfig(1280, 960);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(SceneAnalyzer_control(h, PA_SET_CONFIG, &large, sizeof large), ALG_OK);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Total memory"), std::string::npos);
  EXPECT_EQ(SceneAnalyzer_state(h)->IMAGE_WIDTH_SA, 640u);
  EXPECT_EQ(SceneAnalyzer_state(h)->IMAGE_HEIGHT_SA, 480u);

  // Blanking: 0 regions after 0 starts nothing; 0 after some does.
  WindowBlankingRegions wb{};
  EXPECT_EQ(SceneAnalyzer_control(h, PA_SET_WINDOWBLANKING, &wb, 387), ALG_FAIL);
  EXPECT_EQ(SceneAnalyzer_control(h, PA_SET_WINDOWBLANKING, &wb, sizeof wb), ALG_OK);
  EXPECT_EQ(SceneAnalyzer_state(h)->windowBlankingFrameDelay, 0);
  wb.numberOfRegions = 2;
  EXPECT_EQ(SceneAnalyzer_control(h, PA_SET_WINDOWBLANKING, &wb, sizeof wb), ALG_OK);
  EXPECT_EQ(SceneAnalyzer_state(h)->windowBlankingFrameDelay, 7);
  SceneAnalyzer_state(h)->windowBlankingFrameDelay = 3;
  wb.numberOfRegions = 0;
  EXPECT_EQ(SceneAnalyzer_control(h, PA_SET_WINDOWBLANKING, &wb, sizeof wb), ALG_OK);
  EXPECT_EQ(SceneAnalyzer_state(h)->windowBlankingFrameDelay, 7);
  EXPECT_EQ(SceneAnalyzer_control(h, PA_RESET_BACKGROUND, nullptr, 0), ALG_OK);
  EXPECT_EQ(SceneAnalyzer_state(h)->cLst.bgBuild, 1);
  EXPECT_EQ(SceneAnalyzer_delete(h), ALG_OK);
  EXPECT_EQ(SceneAnalyzer_delete(nullptr), ALG_OK);
}

TEST(SceneAnalyzerControlTest, FrameTimeNeverZeroAndDebugImageNeedsRoom) {
  Analyzer a(320, 240);
  SceneAnalyzerCfgHandle s = a.state();
  s->cLst.debug = 3;
  std::vector<std::uint8_t> frame(320 * 240 * 3 / 2, 90);
  ImageBuffer img{};
  img.physAddr = reinterpret_cast<std::uintptr_t>(frame.data());
  OutData out{};
  std::vector<std::uint8_t> quad(8 * 320 * 240);
  AlgDataBuffer q{};
  q.phyAddr = reinterpret_cast<std::uintptr_t>(quad.data());
  q.bufSize = 8 * 320 * 240 - 1;
  q.usedSize = 77;
  ASSERT_EQ(SceneAnalyzer_process(a.handle(), &img, &out, &q), ALG_OK);
  EXPECT_EQ(s->timeStampMsec, 1u);
  EXPECT_EQ(s->BuildingBGTimerStart, 1u);  // the build has begun
  EXPECT_EQ(q.usedSize, 77u);
  q.bufSize = 8 * 320 * 240;
  img.tv_sec = 1;
  ASSERT_EQ(SceneAnalyzer_process(a.handle(), &img, &out, &q), ALG_OK);
  EXPECT_EQ(q.usedSize, 320u * 240u);
  EXPECT_EQ(out.time[0], 1u);
  EXPECT_EQ(out.time[1], 1000000u);
}

TEST(SceneAnalyzerControlTest, GammaTables) {
  Analyzer a(64, 48);
  SceneAnalyzerCfgHandle s = a.state();
  EXPECT_EQ(s->gammatable[0][0], 0);
  EXPECT_EQ(s->gammatable[0][1], static_cast<int>(255.0 / std::pow(255.0, 0.4)));
  EXPECT_EQ(s->gammatable[3][200], 200);  // exponent 1.0 (rounding may cut one)
  EXPECT_GT(s->gammatable[0][100], 100);
  EXPECT_LT(s->gammatable[7][100], 100);
  for (int gamma : {0, 4, 9, 1, 8}) {
    ConfigList cfg = DefaultSceneConfig(64, 48);
    cfg.gamma = gamma;
    Analyzer g(cfg);
    std::vector<std::uint8_t> frame(64 * 48 * 3 / 2, 100);
    ImageBuffer img{};
    img.tv_sec = 3;
    img.physAddr = reinterpret_cast<std::uintptr_t>(frame.data());
    OutData out{};
    ASSERT_EQ(SceneAnalyzer_process(g.handle(), &img, &out, nullptr), ALG_OK);
    const int v = g.state()->imU8[kImageRef2][500];
    if (gamma == 1) {
      EXPECT_GT(v, 100);
    } else if (gamma == 8) {
      EXPECT_LT(v, 100);
    } else {
      EXPECT_EQ(v, 100) << gamma;
    }
  }
}

TEST(SceneAnalyzerControlTest, NamedTimers) {
  InitAlgTime();
  char name[8] = "t00";
  for (int i = 0; i < 24; ++i) {
    name[1] = static_cast<char>('a' + i);
    EXPECT_EQ(StartAlgTime(name), 1);
  }
  EXPECT_EQ(StartAlgTime("zz"), 0);
  EXPECT_EQ(StartAlgTime("ta"), 1);  // a prefix of an existing name
  EXPECT_EQ(GetTimeStat("ta")->frmNum, 2u);
  EXPECT_EQ(StopAlgTime("nope"), 0);
  EXPECT_EQ(StopAlgTime("ta0"), 1);
  ReleaseAlgTimes();
  EXPECT_EQ(GetTimeStat("ta"), nullptr);
}

TEST(SceneAnalyzerSizeTest, ClipsAtEveryConfiguredSize) {
  for (auto [w, h] : {std::pair{8, 1}, {64, 48}, {176, 144}, {321, 241}, {700, 481}, {1280, 960}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    ConfigList cfg = DefaultSceneConfig(w, h);
    cfg.bgLearn = 1;
    Analyzer a(cfg);
    SyntheticScene scene((w + 1) & ~1, (h + 1) & ~1, 4);
    scene.SetFrameInterval(100);
    scene.SetNoise(2);
    SceneObject o;
    o.edge = Edge::kLeft;
    o.offset = h / 4;
    o.width = std::max(w / 8, 2);
    o.height = std::max(h / 3, 1);
    o.speed = w / 2.0;
    o.appear_ms = 1500;
    scene.AddObject(o);
    // The frame buffer holds exactly the configured picture.
    std::vector<std::uint8_t> exact(static_cast<std::size_t>(w) * h * 3 / 2);
    for (int i = 0; i < 50; ++i) {
      SceneFrame f = scene.Next();
      for (int r = 0; r < h; ++r) {
        std::memcpy(exact.data() + static_cast<std::size_t>(r) * w,
                    f.data.data() + static_cast<std::size_t>(r) * scene.Width(), w);
      }
      const std::size_t luma = static_cast<std::size_t>(scene.Width()) * scene.Height();
      const std::size_t chroma_rows = exact.size() - static_cast<std::size_t>(w) * h;
      for (std::size_t k = 0; k < chroma_rows; ++k) exact[static_cast<std::size_t>(w) * h + k] = f.data[luma + k % (luma / 2)];
      ImageBuffer img{};
      img.tv_sec = static_cast<std::uint32_t>(f.time_ms / 1000);
      img.tv_usec = static_cast<std::uint32_t>(f.time_ms % 1000 * 1000);
      img.physAddr = reinterpret_cast<std::uintptr_t>(exact.data());
      OutData out{};
      ASSERT_EQ(SceneAnalyzer_process(a.handle(), &img, &out, nullptr), ALG_OK);
      ASSERT_LE(out.numMetadataObjs, 64);
    }
  }
}

}  // namespace
}  // namespace sceneanalyzer
