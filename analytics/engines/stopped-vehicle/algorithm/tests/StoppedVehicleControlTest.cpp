#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "stoppedvehicle/StoppedVehicleCore.h"

namespace {

struct HandleDeleter {
  void operator()(StoppedVehicleAlgHandle* h) const { StoppedVehicle_delete(h); }
};
using CoreHandle = std::unique_ptr<StoppedVehicleAlgHandle, HandleDeleter>;

CoreHandle NewCore() { return CoreHandle(StoppedVehicle_create(nullptr)); }

ConfigList BaseConfig(int width, int height) {
  ConfigList c{};
  c.imageWidth = width;
  c.imageHeight = height;
  c.frameRate = 10000;
  c.sensitivity = 6;
  c.senstbl.bgLearn = 2;
  c.senstbl.bgBuild = 1;
  c.senstbl.blockMatch = 10;
  c.senstbl.corr = 99;
  c.senstbl.lStay = 1200;
  c.senstbl.mPerc = 10;
  c.senstbl.minVar = 5;
  c.senstbl.sad = 50;
  c.senstbl.delayTime = 6;
  c.senstbl.stayTime = 6;
  return c;
}

int SetConfig(StoppedVehicleAlgHandle* h, ConfigList c) {
  return StoppedVehicle_control(h, PA_SET_CONFIG, &c, sizeof(c));
}

TEST(StoppedVehicleControlTest, RefusesNullHandlesWrongSizesAndNullZones) {
  ConfigList c = BaseConfig(320, 240);
  EXPECT_EQ(StoppedVehicle_control(nullptr, PA_SET_CONFIG, &c, sizeof(c)), -1);
  auto core = NewCore();
  EXPECT_EQ(StoppedVehicle_control(core.get(), PA_SET_CONFIG, &c, sizeof(c) - 4), -1);
  EXPECT_EQ(StoppedVehicle_control(core.get(), PA_GET_CONFIG, &c, sizeof(c) + 4), -1);
  EXPECT_EQ(StoppedVehicle_control(core.get(), PA_SET_ZONES, nullptr, sizeof(SharedROI)), -1);
  SharedROI zones{};
  EXPECT_EQ(StoppedVehicle_control(core.get(), PA_SET_ZONES, &zones, sizeof(zones) - 1), -1);
  // A null record, an unknown request: accepted and nothing done.
  EXPECT_EQ(StoppedVehicle_control(core.get(), PA_SET_CONFIG, nullptr, sizeof(c)), 0);
  EXPECT_EQ(StoppedVehicle_control(core.get(), 6, nullptr, 0), 0);
  EXPECT_EQ(StoppedVehicle_control(core.get(), -1, nullptr, 0), 0);
  EXPECT_EQ(core->config->active, 0);
  // Not configured: no frame is taken.
  std::vector<uint8_t> frame(320 * 240 * 3 / 2);
  ImageBuffer image{};
  image.physAddr = reinterpret_cast<uintptr_t>(frame.data());
  OutData out{};
  AlgDataBuffer quad{};
  EXPECT_EQ(StoppedVehicle_process(core.get(), &image, &out, &quad), -1);
  EXPECT_EQ(StoppedVehicle_delete(nullptr), 0);
}

TEST(StoppedVehicleControlTest, WorkingSizesFromTheConfiguredSize) {
  const struct {
    int width, height;
    int result, active;
    int work_width, scaled;
  } kCases[] = {
      {704, 240, 0, 1, 352, 1}, {636, 240, 0, 1, 632, 0}, {640, 480, 0, 1, 640, 0},
      {1280, 480, 0, 1, 640, 1}, {320, 481, 0, 0, 0, 0},  {1281, 240, 0, 0, 0, 0},
      {0, 240, 0, 0, 0, 0},      {7, 240, 0, 0, 0, 0},    {320, 0, 0, 0, 0, 0},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(::testing::Message() << k.width << "x" << k.height);
    auto core = NewCore();
    EXPECT_EQ(SetConfig(core.get(), BaseConfig(k.width, k.height)), k.result);
    EXPECT_EQ(core->config->active, k.active);
    EXPECT_EQ(core->config->imageWidth, k.work_width);
    EXPECT_EQ(core->config->gScaleDownX, k.scaled);
    if (k.active) {
      EXPECT_EQ(core->config->imageHeight, k.height);
      EXPECT_EQ(core->config->imageSize, k.work_width * k.height);
      EXPECT_EQ(core->config->imU8[IMAGE_ROI][0], 255);
    }
  }
}

TEST(StoppedVehicleControlTest, FrameRateHalvingMergeGapsAndBits) {
  const struct {
    int rate, expected;
  } kRates[] = {{30000, 15}, {10000, 5}, {2000, 1}, {1999, 0}, {999, 0}};
  for (const auto& r : kRates) {
    auto core = NewCore();
    ConfigList c = BaseConfig(320, 240);
    c.frameRate = r.rate;
    ASSERT_EQ(SetConfig(core.get(), c), 0);
    ConfigList back{};
    ASSERT_EQ(StoppedVehicle_control(core.get(), PA_GET_CONFIG, &back, sizeof(back)), 0);
    EXPECT_EQ(back.frameRate, r.expected) << r.rate;
    EXPECT_EQ(back.bgBits, 11);
  }
  const int kX[] = {0, 0, 0, 1, 1, 2, 2, 3, 4, 4, 4};
  const int kY[] = {0, 0, 1, 1, 1, 1, 2, 3, 5, 5, 5};
  for (int s = 0; s <= 10; ++s) {
    auto core = NewCore();
    ConfigList c = BaseConfig(320, 240);
    c.sensitivity = s;
    ASSERT_EQ(SetConfig(core.get(), c), 0);
    EXPECT_EQ(core->config->cLst.senstbl.mergX, kX[s]) << s;
    EXPECT_EQ(core->config->cLst.senstbl.mergY, kY[s]) << s;
  }
}

TEST(StoppedVehicleControlTest, CycleRunsWorkOnTwoPhases) {
  const struct {
    int skip;
    std::vector<int> phases;  // frame counter after each of the first calls
  } kCases[] = {{0, {0, 1}}, {1, {0, 1}}, {4, {0, 1, 2, 3, 4}}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.skip);
    auto core = NewCore();
    ConfigList c = BaseConfig(64, 48);
    c.skipFrame = k.skip;
    ASSERT_EQ(SetConfig(core.get(), c), 0);
    std::vector<uint8_t> frame(64 * 48 * 3 / 2, 100);
    ImageBuffer image{};
    image.physAddr = reinterpret_cast<uintptr_t>(frame.data());
    image.tv_sec = 1000;
    const int cycle = k.skip + 1 < 2 ? 2 : k.skip + 1;
    // The first call starts the background build (event 1) and resets the
    // frame counter; later background steps come every `cycle` calls.
    for (int call = 0; call < 3 * cycle; ++call) {
      OutData out{};
      AlgDataBuffer quad{};
      frame[0] = static_cast<uint8_t>(call);
      ASSERT_EQ(StoppedVehicle_process(core.get(), &image, &out, &quad), 0);
      const bool background_step = call % cycle == 0;
      EXPECT_EQ(core->config->imU8[IMAGE_Y][0] == static_cast<uint8_t>(call), background_step)
          << call;
      EXPECT_EQ(out.numMetadataEvents, call == 0 ? 1 : 0) << call;
    }
  }
}

TEST(StoppedVehicleControlTest, ZoneDwellTimesAndLongStay) {
  const struct {
    std::vector<int> dwell;
    int min_dwell, l_stay;
  } kCases[] = {{{}, 5, 900}, {{3, 60}, 4, 1200}, {{0, 10, 7}, 7, 900}, {{50}, 50, 1000}};
  for (const auto& k : kCases) {
    auto core = NewCore();
    ASSERT_EQ(SetConfig(core.get(), BaseConfig(64, 48)), 0);
    SharedROI zones{};
    for (size_t i = 0; i < k.dwell.size(); ++i) {
      zones.zone[i].dwelltime = k.dwell[i];
    }
    ASSERT_EQ(StoppedVehicle_control(core.get(), PA_SET_ZONES, &zones, sizeof(zones)), 0);
    EXPECT_EQ(core->config->minDwelltime, k.min_dwell);
    EXPECT_EQ(core->config->cLst.senstbl.lStay, k.l_stay);
  }
}

TEST(StoppedVehicleControlTest, RectangleZoneExcludesAllButItsTopRowAndLeftColumn) {
  const int w = 32, h = 24;
  std::vector<uint32_t> mask(w * h, 0xffffffffu);
  const Point rect[] = {{4, 5}, {10, 5}, {10, 12}, {4, 12}};
  PolygonToMask2(rect, 4, 3, mask.data(), w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool inside = x > 4 && x <= 10 && y > 5 && y <= 12;
      ASSERT_EQ((mask[y * w + x] & 8u) != 0, inside) << x << "," << y;
      ASSERT_EQ(mask[y * w + x] | 8u, 0xffffffffu);
    }
  }
  std::vector<uint32_t> untouched(w * h, 7u);
  PolygonToMask2(rect, 4, 32, untouched.data(), w, h);
  EXPECT_EQ(untouched, std::vector<uint32_t>(w * h, 7u));

  auto core = NewCore();
  ASSERT_EQ(SetConfig(core.get(), BaseConfig(w, h)), 0);
  SharedROI zones{};
  zones.zone[2] = ROI{};
  zones.zone[2].enable = 1;
  zones.zone[2].boxMode = 1;
  zones.zone[2].nvertices = 4;
  std::memcpy(zones.zone[2].vertices, rect, sizeof(rect));
  ASSERT_EQ(StoppedVehicle_control(core.get(), PA_SET_ZONES, &zones, sizeof(zones)), 0);
  const uint8_t* roi = core->config->imU8[IMAGE_ROI];
  EXPECT_EQ(roi[6 * w + 5], 0);
  EXPECT_EQ(roi[5 * w + 5], 255);
  EXPECT_EQ(roi[12 * w + 10], 0);
  EXPECT_EQ(roi[12 * w + 11], 255);
}

// A state with no planes, enough for the output step.
struct OutputState {
  OutputState() {
    state = std::make_unique<SVConfig>();
    AlgorithmInit(state.get());
    state->imageWidth = 100;
    state->imageHeight = 100;
    state->cLst.senstbl.delayTime = 30;
  }
  // Runs the output step with the given boxes (pixels, x1 x2 y1 y2).
  OutData Report(const std::vector<std::array<int, 4>>& boxes) {
    std::memset(state->oLst, 0, sizeof(state->oLst));
    state->oLst[0].xc = boxes.empty() ? 0 : static_cast<int>(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
      Object& o = state->oLst[i + 1];
      o.x1 = boxes[i][0];
      o.x2 = boxes[i][1];
      o.y1 = boxes[i][2];
      o.y2 = boxes[i][3];
      o.m = 10;
    }
    OutData out{};
    state->pAlgOutData = &out;
    SVOutputSharedData(state.get());
    state->pAlgOutData = nullptr;
    return out;
  }
  std::unique_ptr<SVConfig> state;
};

TEST(StoppedVehicleControlTest, IdentitiesFollowTheLargestOverlap) {
  OutputState s;
  OutData first = s.Report({{0, 20, 0, 20}, {50, 70, 50, 70}});
  ASSERT_EQ(first.numMetadataObjs, 2);
  EXPECT_EQ(first.objects[0].id, 1);
  EXPECT_EQ(first.objects[1].id, 2);
  EXPECT_EQ(first.objects[0].right, 2000);
  EXPECT_EQ(first.objects[0].xc, 1000);
  EXPECT_EQ(first.stayDetectionTime, 30);
  // Overlapping both, more of the second.
  OutData second = s.Report({{15, 60, 15, 60}});
  EXPECT_EQ(second.objects[0].id, 2);
  // None reported: the previous objects stay for matching.
  OutData none = s.Report({});
  EXPECT_EQ(none.numMetadataObjs, 0);
  EXPECT_EQ(none.stayDetectionTime, 30);
  // Two objects over the same previous one: the larger overlap keeps the id.
  OutData split = s.Report({{15, 20, 15, 20}, {20, 60, 20, 60}});
  ASSERT_EQ(split.numMetadataObjs, 2);
  EXPECT_EQ(split.objects[1].id, 2);
  EXPECT_EQ(split.objects[0].id, 3);
  OutData split_again = s.Report({{20, 60, 20, 60}, {15, 20, 15, 20}});
  EXPECT_EQ(split_again.objects[0].id, 2);
  EXPECT_EQ(split_again.objects[1].id, 3);
  // Objects marked too large or too small are not reported.
  s.state->oLst[1].m = -1;
  s.state->oLst[2].m = -2;
  OutData out{};
  s.state->pAlgOutData = &out;
  SVOutputSharedData(s.state.get());
  EXPECT_EQ(out.numMetadataObjs, 0);
}

TEST(StoppedVehicleControlTest, NewIdentitiesWrapAfter1023) {
  OutputState s;
  s.state->exId = 1022;
  EXPECT_EQ(s.Report({{0, 10, 0, 10}}).objects[0].id, 1023);
  EXPECT_EQ(s.Report({{50, 60, 50, 60}}).objects[0].id, 1);
}

TEST(StoppedVehicleControlTest, EventsLiveForOneCallAndAreAtMostFour) {
  SVConfig state;
  AlgorithmInit(&state);
  OutData out{};
  SVOutputEvent(&state, 1);  // no record: nothing
  state.pAlgOutData = &out;
  for (int i = 0; i < 6; ++i) {
    SVOutputEvent(&state, 1 + i);
  }
  EXPECT_EQ(out.numMetadataEvents, 4);
  EXPECT_EQ(out.events[3].eventType, 4);
}

TEST(StoppedVehicleControlTest, OutputRecordLayout) {
  EXPECT_EQ(sizeof(OutData), 41264u);
  EXPECT_EQ(offsetof(OutData, events), 41232u);
  EXPECT_EQ(offsetof(MetadataObject, nColorPattern), 36u);
  EXPECT_EQ(offsetof(ColorCluster, XYZ), 0u);
}

TEST(StoppedVehicleControlTest, HalvedFramesTakeEverySecondPixelAndPair) {
  auto core = NewCore();
  const int w = 656, h = 8;  // halved to 328, rounded down to 328
  ASSERT_EQ(SetConfig(core.get(), BaseConfig(w, h)), 0);
  ASSERT_EQ(core->config->imageWidth, 328);
  std::vector<uint8_t> frame(w * h * 3 / 2);
  for (int r = 0; r < h; ++r) {
    for (int x = 0; x < w; ++x) {
      frame[r * w + x] = static_cast<uint8_t>((x / 2 + r) & 0xff);
    }
  }
  for (int r = 0; r < h / 2; ++r) {
    for (int x = 0; x < w; ++x) {
      frame[w * h + r * w + x] = static_cast<uint8_t>(x % 4 < 2 ? x % 2 + 10 * r : 99);
    }
  }
  AlgorithmPreProcess(core->config, frame.data());
  const uint8_t* y = core->config->imU8[IMAGE_Y];
  const uint8_t* uv = core->config->imU8[IMAGE_U];
  for (int r = 0; r < h; ++r) {
    for (int x = 0; x < 328; ++x) {
      ASSERT_EQ(y[r * 328 + x], static_cast<uint8_t>((x + r) & 0xff));
    }
  }
  for (int r = 0; r < h / 2; ++r) {
    for (int p = 0; p < 164; ++p) {
      ASSERT_EQ(uv[r * 328 + 2 * p], 10 * r);
      ASSERT_EQ(uv[r * 328 + 2 * p + 1], 1 + 10 * r);
    }
  }
}

}  // namespace

namespace {

TEST(StoppedVehicleControlTest, QuadImageOnTheSecondFrameOfEachCycle) {
  const struct {
    int generate;
    uint32_t buffer_factor;
    uint32_t used;
  } kCases[] = {{1, 8, 64 * 48}, {0, 8, 0}, {1, 7, 0}};
  for (const auto& k : kCases) {
    auto core = NewCore();
    ConfigList c = BaseConfig(64, 48);
    c.generateQuadImage = k.generate;
    ASSERT_EQ(SetConfig(core.get(), c), 0);
    std::vector<uint8_t> frame(64 * 48 * 3 / 2, 90);
    std::vector<uint8_t> quad_bytes(64 * 48 * 8, 0);
    ImageBuffer image{};
    image.physAddr = reinterpret_cast<uintptr_t>(frame.data());
    image.tv_sec = 1000;
    AlgDataBuffer quad{reinterpret_cast<uintptr_t>(quad_bytes.data()),
                       k.buffer_factor * 64 * 48, 77, 0};
    OutData out{};
    ASSERT_EQ(StoppedVehicle_process(core.get(), &image, &out, &quad), 0);
    EXPECT_EQ(quad.usedSize, 0u);
    // A known background: the lower-left quadrant shows it at half size.
    for (int p = 0; p < 64 * 48; ++p) {
      core->config->imU8[IMAGE_BGY][p] = static_cast<uint8_t>(p % 64);
    }
    ASSERT_EQ(StoppedVehicle_process(core.get(), &image, &out, &quad), 0);
    EXPECT_EQ(quad.usedSize, k.used);
    if (k.used) {
      EXPECT_EQ(quad_bytes[30 * 64 + 5], 10);   // row 30 of the picture: BGY row 12, column 10
      EXPECT_EQ(quad_bytes[30 * 64 + 40], 0);   // dwell motion: nothing
      EXPECT_EQ(quad_bytes[64 * 48 + 1], 128);  // the rest of the buffer is grey
    }
  }
}

}  // namespace
