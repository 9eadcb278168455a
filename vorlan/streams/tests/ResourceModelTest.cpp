#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/PipeMgrComponentCollection.h"
#include "tavik/vorlan/TessvarSource.h"
#include "tavik/vorlan/VozuvazodPlatformResourceModel.h"

namespace tavik::vorlan {
namespace {

using SD = StreamDescription;
using Standard = StandardPlatformResourceModel;

SD Video(tStream::Type type, SD::tEncodingType encoding, int w, int h, int fpks, int bps = 0) {
  SD d(tMedia::kVideo, type);
  d.setEncodingType(encoding);
  d.setImageWidth(w);
  d.setImageHeight(h);
  d.setFramesPerKiloSecond(fpks);
  d.setBitsPerSecond(bps);
  return d;
}

class Log {
 public:
  Log() {
    core::Logger::SetLevelDefault(core::Logger::kTrace, true);
    core::Logger::AddAppender(&log_, false);
  }
  ~Log() { core::Logger::RemoveAppender(&log_); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < log_.GetMessageCount(); ++i)
      lines.push_back(log_.GetMessage(i));
    return lines;
  }

 private:
  core::MemoryAppender log_;
};

TEST(ResourceModelTest, CompressionRatioInterpolation) {
  const struct {
    const char* what;
    int pixels, fpks, ratio;
  } kCases[] = {
      {"on a point", 2073600, 30000, 125},
      {"along the frame rate at equal pixels", 2073600, 25000, 113},
      {"between four points", 500000, 15000, 57},
      {"beyond the largest size", 3000000, 30000, 125},
      {"below the smallest point", 1000, 1000, 40},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Standard::InterpolateCompRatioArray(c.pixels, c.fpks, Standard::h264CompRatioBaseIP,
                                                  16),
              c.ratio);
  }
  EXPECT_EQ(Standard::InterpolateTwoPoints(5, 5, 7, 5, 9), 7);
  EXPECT_EQ(Standard::InterpolateTwoPoints(25000, 30000, 125, 15000, 89), 113);
  try {
    Standard::InterpolateCompRatioArray(1, 1, Standard::h264CompRatioBaseIP, 0);
    ADD_FAILURE();
  } catch (const osa::Exception& e) {
    EXPECT_STREQ(e.what(), "Interpolate Failed");
  }
}

TEST(ResourceModelTest, BitRateRangesPerModelEncodingAndProfile) {
  Standard standard(0, nullptr);
  VozuvazodPlatformResourceModel vozuvazod(1);
  ExtendedPlatformResourceModel extended(0, nullptr);
  SD main_ibp = Video(tStream::kFirst, SD::kEncodingH264, 1280, 720, 30000);
  main_ibp.setProfile(SD::kProfileMain);
  main_ibp.setGopStructure(SD::kGopIBBrBP);
  SD base_ip = Video(tStream::kFirst, SD::kEncodingH264, 1280, 720, 30000);
  base_ip.setProfile(SD::kProfileBaseline);
  base_ip.setGopStructure(SD::kGopIBBrBP);
  SD high_ip = Video(tStream::kFirst, SD::kEncodingH264, 1280, 720, 30000);
  high_ip.setProfile(SD::kProfileHigh);
  const uint32_t raw720 = 921600u * 16 / 100 * 3000;  // 442368000
  const struct {
    const char* what;
    const IPipeResourceModel* model;
    SD stream;
    bool result;
    int min, max, step, suggested;
  } kCases[] = {
      {"standard H.264 1080p30", &standard,
       Video(tStream::kFirst, SD::kEncodingH264, 1920, 1080, 30000), true, 1990656, 3000000, 50000,
       7950000},
      {"standard MPEG-4 unsized", &standard, Video(tStream::kFirst, SD::kEncodingMpeg4, 0, 0, 0),
       true, 50000, 3000000, 50000, 1000000},
      {"standard JPEG", &standard, Video(tStream::kFirst, SD::kEncodingJpeg, 1280, 720, 30000),
       true, static_cast<int>(raw720 / 120), 12000000, 50000,
       static_cast<int>(raw720 / 30 / 50000 * 50000)},
      {"standard NONE unsized", &standard, Video(tStream::kFirst, SD::kEncodingNone, 0, 720, 30000),
       false, 0, 0, 1, 1000000},
      {"standard NONE sized", &standard, Video(tStream::kFirst, SD::kEncodingNone, 1280, 720, 30000),
       false, static_cast<int>(raw720 / 500), 0, 1, static_cast<int>(raw720 / 60)},
      {"standard audio sized", &standard, Video(tStream::kFirst, SD::kEncodingPcmU, 1280, 720, 30000),
       false, static_cast<int>(raw720 / 500), 0, 1, static_cast<int>(raw720 / 60)},
      {"Vozuvazod Main IBBrBP", &vozuvazod, main_ibp, true, 884736, 12000000, 50000, 3150000},
      {"Vozuvazod Baseline ignores IBBrBP", &vozuvazod, base_ip, true, 884736, 12000000, 50000,
       static_cast<int>(raw720 / 117 / 50000 * 50000)},
      {"extended High IP", &extended, high_ip, true, static_cast<int>(raw720 / 400), 6500000, 50000,
       static_cast<int>(raw720 / 150 / 50000 * 50000)},
      {"extended MPEG-4", &extended, Video(tStream::kFirst, SD::kEncodingMpeg4, 1280, 720, 30000),
       false, static_cast<int>(raw720 / 500), 0, 1, static_cast<int>(raw720 / 60)},
      {"extended MJPEG", &extended, Video(tStream::kFirst, SD::kEncodingMjpeg, 1280, 720, 30000),
       true, static_cast<int>(raw720 / 120), 12000000, 50000,
       static_cast<int>(raw720 / 30 / 50000 * 50000)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    int min = -1, max = -1, step = -1, suggested = -1;
    EXPECT_EQ(c.model->GetBitRateRange(c.stream, min, max, step, suggested), c.result);
    EXPECT_EQ(min, c.min);
    EXPECT_EQ(max, c.max);
    EXPECT_EQ(step, c.step);
    EXPECT_EQ(suggested, c.suggested);
  }
  EXPECT_EQ(vozuvazod.GetMinimumBitrate(main_ibp), 884736);
  EXPECT_EQ(vozuvazod.GetMinimumBitrate(Video(tStream::kFirst, SD::kEncodingH264, 1280, 720, 0)),
            0);
}

TEST(ResourceModelTest, GopRanges) {
  Standard standard(0, nullptr);
  VozuvazodPlatformResourceModel vozuvazod(1);
  const struct {
    const IPipeResourceModel* model;
    SD::tEncodingType encoding;
    int fpks;
    bool result;
    int min, max, step, suggested;
  } kCases[] = {
      {&standard, SD::kEncodingH264, 30000, true, 4, 152, 4, 30},
      {&standard, SD::kEncodingH264, 25000, true, 4, 129, 4, 25},
      {&standard, SD::kEncodingMpeg4, 1000, true, 4, 9, 4, 4},
      {&standard, SD::kEncodingH264, 0, true, 4, 152, 4, 30},
      {&standard, SD::kEncodingJpeg, 30000, false, 0, 0, 1, 0},
      {&vozuvazod, SD::kEncodingH264, 25000, true, 4, 129, 4, 25},
      {&vozuvazod, SD::kEncodingMpeg4, 30000, false, 0, 0, 1, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.encoding << " " << c.fpks);
    int min = -1, max = -1, step = -1, suggested = -1;
    EXPECT_EQ(c.model->GetGopRange(Video(tStream::kFirst, c.encoding, 640, 480, c.fpks), min, max,
                                   step, suggested),
              c.result);
    EXPECT_EQ(min, c.min);
    EXPECT_EQ(max, c.max);
    EXPECT_EQ(step, c.step);
    EXPECT_EQ(suggested, c.suggested);
  }
  EXPECT_EQ(standard.GetMinFramerateKhzForBframes(), 0);
  EXPECT_EQ(vozuvazod.GetMinFramerateKhzForBframes(), 2000);
}

TEST(ResourceModelTest, AnalyticsFrameRatesAndSizes) {
  Standard standard(0, nullptr);
  const int kRates[][2] = {{30000, 10000}, {25000, 8333}, {15000, 7500}, {12500, 12500},
                           {7500, 7500},   {6000, 12000}, {5000, 10000}, {3000, 9000},
                           {1000, 10000}};
  for (const auto& r : kRates) {
    StreamCollection streams;
    streams.video[0] = Video(tStream::kFirst, SD::kEncodingH264, 1280, 720, r[0]);
    EXPECT_EQ(standard.ComputeAnalyticsFrameRate(streams), r[1]) << r[0];
  }
  StreamCollection none;
  try {
    standard.ComputeAnalyticsFrameRate(none);
    ADD_FAILURE();
  } catch (const osa::Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid frame rate");
  }
  // Without a frame source: stream 0's size, binning 1, the 320x184 frame.
  StreamCollection streams;
  streams.video[0] = Video(tStream::kFirst, SD::kEncodingH264, 1280, 720, 30000);
  int w = 0, h = 0, bx = 0, by = 0;
  standard.GetSensorOutSize(streams, w, h, bx, by);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  EXPECT_EQ(bx, 1);
  EXPECT_EQ(by, 1);
  float sx = 0, sy = 0;
  standard.AnalyticsFrameSize(streams, w, h, sx, sy);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 184);
  // The frame covers the part of the source of its own aspect.
  EXPECT_NEAR(sx, (320.0f / 184) / (1280.0f / 720), 1e-6);
  EXPECT_FLOAT_EQ(sy, 1.0f);

  // With a frame source: its sensor mode, binning and analytics frame.
  TessvarSource source;
  core::IniFile caps;
  caps.LoadFromString(
      "[Device/Capabilities/Video]\nRes1280x720Encodings = h264\n"
      "Res1280x720Alt0SensorDim = 2048,1536,30000,2,2,0\nRes320x176Encodings = h264\n"
      "Res320x176Alt0SensorDim = 1920,1080,30000,1,1,0\n");
  source.UpdateCapabilities(caps);
  standard.frameSource = &source;
  standard.GetSensorOutSize(streams, w, h, bx, by);
  EXPECT_EQ(w, 1024);  // 2048x1536 cropped to 16:9 is 2048x1152, binned by 2
  EXPECT_EQ(h, 576);
  EXPECT_EQ(bx, 2);
  standard.AnalyticsFrameSize(streams, w, h, sx, sy);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 176);
  streams.video[0].setFramesPerKiloSecond(15000);
  EXPECT_EQ(standard.ComputeAnalyticsFrameRate(streams), 10000);  // the sensor's 30000
  streams.video[0].setImageWidth(800);
  EXPECT_THROW(standard.ComputeAnalyticsFrameRate(streams), osa::Exception);
}

TEST(ResourceModelTest, UtilisationTerms) {
  Standard standard(0, nullptr);
  SD h264 = Video(tStream::kFirst, SD::kEncodingH264, 1920, 1080, 30000);
  h264.setCastrelSigning(true);
  h264.setGop(30);
  const struct {
    const char* what;
    float value, expected;
  } kTerms[] = {
      {"sensor", standard.SensorCpuUsage(30000), 3.3f},
      {"ipipe", standard.ipipeCpuUsage(30000, 15000), 3.9f},
      {"resizer", standard.resizerCpuUsage(30000, 15000), 2.55f},
      {"overlay", standard.overlayCpuUsage(30000, 1920, 1080, 3, true), 8.0711808f},
      {"overlay without flag", standard.overlayCpuUsage(30000, 1920, 1080, 3, false), 0.6f},
      {"encoder", standard.EncoderCpuUsage(SD::kEncodingH264, 30000), 3.0f},
      {"user data, I-frame signing", standard.UserDataCpuUsage(1000000, h264),
       30 * (0.62f / 30 + 0.27f) + 1000000 * 2.7e-6f / 30},
      {"sink H.264", standard.SinkCpuUsage(SD::kEncodingH264, 30000, 1000000, 3, true), 12.1f},
      {"sink JPEG", standard.SinkCpuUsage(SD::kEncodingJpeg, 30000, 1000000, 3, true), 27.0f},
      {"sink MPEG-4", standard.SinkCpuUsage(SD::kEncodingMpeg4, 30000, 1000000, 3, true),
       2.82f + 0.71f + 2.628f + 2.97f + 4.86f + 0.54f},
      {"sink other", standard.SinkCpuUsage(SD::kEncodingYuv, 30000, 1000000, 3, true), 0.0f},
      {"time filter", Standard::ComputeTimeFilterUtilization(960, 540, 30), 0.184091f},
      {"resizer up", Standard::ComputeResizerUtilization(960, 540, 1920, 1080, 30),
       1.010101e-8f * 30 * 1920 * 1080 * (1 + 640.0f / 1920) + 0.06f},
      {"ipipe resizer down", Standard::ComputeIpipeResizerUtilization(1920, 1080, 320, 184, 10),
       (0.00021f + 1920 * 1.17e-8f * 1080) * 10 / 3},
      {"encoding overhead H.264", standard.CalculateEncodingOverhead(h264),
       0.0013f * 30 + 1.9e-8f * 1990656 + 7.4e-8f * 2073600 * 30 + 1.21e-14f * 2073600 * 1990656},
  };
  for (const auto& t : kTerms)
    EXPECT_NEAR(t.value, t.expected, 1e-4 * std::max(1.0f, std::fabs(t.expected))) << t.what;

  // The Vozuvazod DSP and bandwidth figures.
  VozuvazodPlatformResourceModel vozuvazod(1);
  StreamCollection streams;
  streams.video[0] = Video(tStream::kFirst, SD::kEncodingH264, 1920, 1080, 30000, 4000000);
  streams.video[0].setProfile(SD::kProfileMain);
  EXPECT_NEAR(vozuvazod.ComputeDspUtilization(streams), 100 * 62.208f / 104.545456f, 1e-3);
  streams.video[0].setProfile(SD::kProfileHigh);
  EXPECT_NEAR(vozuvazod.ComputeDspUtilization(streams), 100 * 62.208f / 129.09091f, 1e-3);
  streams.video[1] = Video(tStream::kSecond, SD::kEncodingH264, 1280, 720, 0, 4000000);
  streams.video[2] = Video(tStream::kThird, SD::kEncodingJpeg, 640, 352, 0, 4000000);
  EXPECT_NEAR(vozuvazod.ComputeBandwidthUtilization(streams), 85.83, 0.01);
  EXPECT_NEAR(vozuvazod.SinkResourceUsage(streams.video[0], 3, true) -
                  vozuvazod.SinkResourceUsage(streams.video[0], 2, true),
              4000000.0 / 41943040 * 100, 1e-4);
  EXPECT_EQ(vozuvazod.ComputeCpuUtilization(streams), 0.01f);
  bool flag = true;
  EXPECT_EQ(vozuvazod.ComputeIpipeUtilization(streams, flag), 0.01f);
  EXPECT_TRUE(vozuvazod.GetImageProcessingOptions().empty());
  EXPECT_EQ(standard.GetImageProcessingOptions(),
            (std::list<std::string>{"", "AdvancedSharpening"}));
  EXPECT_TRUE(Standard(1, nullptr).GetImageProcessingOptions().empty());
}

TEST(ResourceModelTest, MemoryFigures) {
  Standard standard(0, nullptr);
  StreamCollection streams;
  streams.video[0] = Video(tStream::kFirst, SD::kEncodingH264, 1280, 720, 30000, 2000000);
  EXPECT_EQ(standard.GetCmemUsage(streams), 58653104);
  streams.video[0].setFramesPerKiloSecond(5000);
  EXPECT_EQ(standard.GetNumIpipeBuffers(streams), 5);
  EXPECT_EQ(standard.GetCmemUsage(streams), 58653104 - 1843200);
  // JPEG streams buffer 20 average frames and no RTP.
  SD jpeg = Video(tStream::kThird, SD::kEncodingJpeg, 640, 480, 10000);
  EXPECT_EQ(standard.GetEncoderBufferSize(jpeg), 4 * 307200 + 20 * (614400 / 15));
  EXPECT_EQ(standard.GetRtpBufferSize(streams, jpeg), 0);
  streams.video[1] = Video(tStream::kSecond, SD::kEncodingH264, 1920, 1080, 30000);
  // The larger of 1843200 and 1080p's 4147200 halved.
  EXPECT_EQ(standard.GetRtpBufferSize(streams, streams.video[0]), 2073600);
  EXPECT_EQ(standard.GetMinQuality(jpeg), 20);
  jpeg.setQuality(-5);
  EXPECT_EQ(standard.GetMinQuality(jpeg), -5);

  // Coprocessor memory of the extended model.
  ExtendedPlatformResourceModel extended(0, nullptr);
  StreamCollection three;
  three.video[0] = Video(tStream::kFirst, SD::kEncodingH264, 1920, 1080, 30000);
  three.video[1] = Video(tStream::kSecond, SD::kEncodingH264, 1280, 720, 30000);
  three.video[2] = Video(tStream::kThird, SD::kEncodingJpeg, 640, 480, 0);
  EXPECT_EQ(extended.CoprocessorMemory(three), 78000000 + 32300000 + 5000000);
  EXPECT_EQ(extended.ValidateResources(three, ResourceCollection()), 4);
  three.video[2].setImageWidth(320);
  three.video[2].setImageHeight(240);  // 3700000: 114000000 in all
  EXPECT_EQ(extended.ValidateResources(three, ResourceCollection()), 0);
  three.video[0].setEncodingType(SD::kEncodingJpeg);
  EXPECT_EQ(extended.ValidateResources(three, ResourceCollection()), 3);
  three.video[2].setImageWidth(200000);
  three.video[2].setImageHeight(600);
  three.video[0].setEncodingType(SD::kEncodingH264);
  try {
    extended.ValidateResources(three, ResourceCollection());
    ADD_FAILURE();
  } catch (const osa::Exception& e) {
    EXPECT_STREQ(e.what(), "Something is terribly wrong with image size.");
  }
  VozuvazodPlatformResourceModel vozuvazod(1);
  ResourceCollection big;
  big.cmem = 200000000;
  EXPECT_EQ(vozuvazod.ValidateResources(three, big), 0);
  EXPECT_EQ(standard.ValidateResources(three, big), 4);
}

TEST(ResourceModelTest, ResizerLimits) {
  Log log;
  Standard standard(0, nullptr);
  ExtendedPlatformResourceModel extended(0, nullptr);
  EXPECT_TRUE(standard.AreResolutionsCompatible(1920, 1080, 480, 270));
  EXPECT_FALSE(standard.AreResolutionsCompatible(1920, 1080, 479, 270));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_FALSE(standard.AreResolutionsCompatible(1920, 1080, 479, 270, true));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{
                             "ResourceModel FAIL: resizer limit violation (4008 > 4000) or "
                             "(4000 > 4000)"});
  EXPECT_TRUE(standard.AreResolutionsCompatible(1920, 1080, 0, 270, true));
  EXPECT_TRUE(extended.AreResolutionsCompatible(1920, 1080, 240, 135));
  EXPECT_FALSE(extended.AreResolutionsCompatible(1920, 1080, 239, 135, true));
  EXPECT_EQ(log.Lines().size(), 1u);
}

// A model whose figures the test sets, to follow CheckResources' steps.
class FixedModel : public Standard {
 public:
  FixedModel() : Standard(1, nullptr) {}
  float ComputeCpuUtilization(const StreamCollection&) const override { return cpu; }
  float ComputeIpipeUtilization(const StreamCollection&, bool& flag) const override {
    flag = false;
    return ipipe;
  }
  float ComputeBandwidthUtilization(const StreamCollection&) const override { return bw; }
  float ComputeCoprocessorUtilization(const StreamCollection&) const override { return coproc; }
  float ComputeDspUtilization(const StreamCollection&) const override { return dsp; }
  int ValidateResources(const StreamCollection&, const ResourceCollection&) const override {
    return validate;
  }
  float cpu = 1, ipipe = 1, bw = 1, coproc = 1, dsp = 1;
  int validate = 0;
};

TEST(ResourceModelTest, CheckResourcesStepsCodesAndMessages) {
  StreamCollection fine;
  fine.video[0] = Video(tStream::kFirst, SD::kEncodingH264, 640, 360, 30000, 1000000);
  StreamCollection low = fine;
  low.video[0].setBitsPerSecond(1000);
  StreamCollection low_then_high = low;
  low_then_high.video[1] = Video(tStream::kSecond, SD::kEncodingH264, 1920, 1080, 30000, 0);
  StreamCollection high_then_low = low_then_high;
  std::swap(high_then_low.video[0], high_then_low.video[1]);
  StreamCollection disabled_low = fine;
  disabled_low.video[1] = Video(tStream::kSecond, SD::kEncodingH264, 640, 360, 0, 1000);
  struct Case {
    const char* what;
    StreamCollection streams;
    void (*set)(FixedModel&);
    float base_bw;
    int code;
    std::vector<std::string> log;
  };
  const Case kCases[] = {
      {"fits", fine, [](FixedModel&) {}, 0, 0, {}},
      {"bandwidth over the base", fine, [](FixedModel&) {}, 99.5f, 4,
       {"CheckResources FAIL: Failed Network Bandwidth (100.500000)"}},
      {"cpu", fine, [](FixedModel& m) { m.cpu = 101; }, 0, 4,
       {"CheckResources FAIL: Failed CPU Utilization(111.000000)"}},
      {"coprocessor NaN", fine, [](FixedModel& m) { m.coproc = std::numeric_limits<float>::quiet_NaN(); }, 0, 4,
       {"CheckResources FAIL: Failed Coprocessor Utilization(nan)"}},
      {"ipipe", fine, [](FixedModel& m) { m.ipipe = 150; }, 0, 4,
       {"CheckResources FAIL: Failed IPipe Utilization(150.000000)"}},
      {"dsp", fine, [](FixedModel& m) { m.dsp = 100.5f; }, 0, 4,
       {"CheckResources FAIL: Failed DSP Utilization"}},
      {"validation goes on to the bit rates", low, [](FixedModel& m) { m.validate = 4; }, 0, 3,
       {"CheckResources FAIL: Failed ValidateResources",
        "CheckResources FAIL: BPS too low (1000 < 221184)"}},
      {"a later stream overwrites", low_then_high, [](FixedModel&) {}, 0, 4,
       {"CheckResources FAIL: BPS too low (1000 < 221184)",
        "CheckResources FAIL: Suggestion is too high (7950000 > 5400000)"}},
      {"and the other way round", high_then_low, [](FixedModel&) {}, 0, 3,
       {"CheckResources FAIL: Suggestion is too high (7950000 > 5400000)",
        "CheckResources FAIL: BPS too low (1000 < 221184)"}},
      {"disabled streams are not checked", disabled_low, [](FixedModel&) {}, 0, 0, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FixedModel model;
    c.set(model);
    ResourceCollection base;
    base.bw = c.base_bw;
    base.cmem = 5;
    base.cpu = 10;
    ResourceCollection used;
    {
      Log quiet;
      EXPECT_EQ(model.CheckResources(c.streams, base, used), c.code);
      EXPECT_TRUE(quiet.Lines().empty());
    }
    Log log;
    EXPECT_EQ(model.CheckResources(c.streams, base, used, true), c.code);
    EXPECT_EQ(log.Lines(), c.log);
    if (c.code == 0) {
      EXPECT_FLOAT_EQ(used.cpu, 11);
      EXPECT_FLOAT_EQ(used.bw, 1);
      EXPECT_FLOAT_EQ(used.dsp, 1);
      EXPECT_EQ(used.cmem, 5 + model.GetCmemUsage(c.streams));
    }
  }
}

TEST(ResourceModelTest, TheCameraCollectionWiresTheVozuvazodModelToTheSource) {
  streamconfiguration::PipeMgrComponentCollection empty;
  try {
    empty.GetResourceModel();
    ADD_FAILURE();
  } catch (const osa::Exception& e) {
    EXPECT_STREQ(e.what(), "PipeMgrComponentCollection: missing ResourceModel");
  }
  try {
    empty.GetFrameSource();
    ADD_FAILURE();
  } catch (const osa::Exception& e) {
    EXPECT_STREQ(e.what(), "PipeMgrComponentCollection: missing Frame Source");
  }
  Log log;
  streamconfiguration::DefaultPipeMgrComponentCollection collection(nullptr);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Creating VozuvazodPlatformResourceModel",
                                                    "Creating TessvarSource"}));
  auto* model = dynamic_cast<VozuvazodPlatformResourceModel*>(collection.GetResourceModel());
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->frameSource, collection.GetFrameSource());
  EXPECT_NE(dynamic_cast<TessvarSource*>(collection.GetFrameSource()), nullptr);

  // Fourteen megabits in three streams overload the network at the first step.
  StreamCollection streams;
  streams.video[0] = Video(tStream::kFirst, SD::kEncodingH264, 1920, 1080, 30000, 4000000);
  streams.video[1] = Video(tStream::kSecond, SD::kEncodingH264, 1280, 720, 30000, 5000000);
  streams.video[2] = Video(tStream::kThird, SD::kEncodingJpeg, 640, 352, 0, 5000000);
  ResourceCollection used;
  Log check;
  EXPECT_EQ(model->CheckResources(streams, ResourceCollection(), used, true), 4);
  ASSERT_EQ(check.Lines().size(), 1u);
  EXPECT_EQ(check.Lines()[0].rfind("CheckResources FAIL: Failed Network Bandwidth (100.13", 0), 0u)
      << check.Lines()[0];
}

}  // namespace
}  // namespace tavik::vorlan
