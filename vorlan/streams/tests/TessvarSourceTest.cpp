#include "tavik/vorlan/TessvarSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"

namespace tavik::vorlan {
namespace {

using SD = StreamDescription;

class Warnings {
 public:
  Warnings() {
    core::Logger::SetLevelDefault(core::Logger::kTrace, true);
    core::Logger::AddAppender(&log_, false);
  }
  ~Warnings() { core::Logger::RemoveAppender(&log_); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < log_.GetMessageCount(); ++i)
      lines.push_back(log_.GetMessage(i));
    return lines;
  }

 private:
  core::MemoryAppender log_;
};

core::IniFile Caps(const std::string& video_keys, const std::string& more = "") {
  core::IniFile ini;
  ini.LoadFromString("[Device/Capabilities/Video]\n" + video_keys + more);
  return ini;
}

StreamCollection Streams(int w0, int h0, int f0, int w1 = 0, int h1 = 0, int f1 = 0) {
  StreamCollection c;
  c.video[0].setImageWidth(w0);
  c.video[0].setImageHeight(h0);
  c.video[0].setFramesPerKiloSecond(f0);
  c.video[1].setImageWidth(w1);
  c.video[1].setImageHeight(h1);
  c.video[1].setFramesPerKiloSecond(f1);
  return c;
}

const char kCamera[] =
    "LimitFrameRate = 25000\n"
    "Res1920x1080Encodings = H264,MJPEG\n"
    "Res1920x1080Alt0SensorDim = 1920,1080,30000,1,1,0\n"
    "Res1920x1080Alt1SensorDim = 1920,1080,12500,1,1,5\n"
    "Res1280x720Encodings = h264, jpeg\n"
    "Res1280x720Alt0SensorDim = 1920,1080,30000,1,1,0\n"
    "Res640x352Encodings = jpeg\n"
    "Res640x352Alt0SensorDim = 1920,1056,30000,2,2,0\n"
    "Res320x176Encodings = h264\n"
    "Res320x176Alt0SensorDim = 1920,1056,30000,2,2,0\n"
    "Res640x480Encodings = jpeg,h264\n"
    "SpecialIniSetting1 = G,K,V\n"
    "SpecialIniSetting3 = Pipe/Video,mode,binned\n";

TEST(TessvarSourceTest, CapabilityGroupsBecomeTheTable) {
  Warnings warnings;
  TessvarSource source;
  EXPECT_EQ(source.GetNextId(-1), 0);  // even on an empty table
  EXPECT_EQ(source.GetWidth(0), 0);
  EXPECT_EQ(source.GetHeight(0), 0);
  source.UpdateCapabilities(Caps(kCamera));
  EXPECT_TRUE(warnings.Lines().empty()) << warnings.Lines().front();
  // Sorted by area; 640x480 (seeded, encodings but no mode) and 320x240 are gone.
  const struct {
    int w, h, rate, type;
    unsigned encoders;
  } kEntries[] = {{320, 176, 30000, 2, 4},
                  {640, 352, 30000, 1, 1},
                  {1280, 720, 30000, 0, 5},
                  {1920, 1080, 30000, 0, 12}};
  ASSERT_EQ(source.entries().size(), 4u);
  int id = source.GetNextId(-1);
  for (const auto& e : kEntries) {
    SCOPED_TRACE(e.w);
    EXPECT_EQ(source.GetWidth(id), e.w);
    EXPECT_EQ(source.GetHeight(id), e.h);
    EXPECT_EQ(source.GetFrameRateMilliHz(id), e.rate);
    EXPECT_EQ(source.entries()[id].typeMask, e.type);
    EXPECT_EQ(source.entries()[id].encoderMask, e.encoders);
    EXPECT_EQ(source.FindSettingId(e.w, e.h), id);
    id = source.GetNextId(id);
  }
  EXPECT_EQ(id, -1);
  EXPECT_EQ(source.GetFrameRateMilliHz(4), 30000);
  EXPECT_EQ(source.FindSettingId(0, 1080), -1);
  EXPECT_EQ(source.FindSettingId(640, 480), -1);
  // The special settings of mask 5: 1 and 3.
  const auto& modes = source.entries()[3].sensorModes;
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_EQ(modes[1].settings.GetValue("G", "K"), "V");
  EXPECT_EQ(modes[1].settings.GetValue("Pipe/Video", "mode"), "binned");
  EXPECT_EQ(modes[1].fpks, 12500);

  // Encoders: MPEG-4 never; NONE tests JPEG, H.264 and MJPEG.
  const int full_hd = source.FindSettingId(1920, 1080);
  EXPECT_TRUE(source.DoesEncoderSupportResolution(SD::kEncodingH264, full_hd));
  EXPECT_TRUE(source.DoesEncoderSupportResolution(SD::kEncodingMjpeg, full_hd));
  EXPECT_FALSE(source.DoesEncoderSupportResolution(SD::kEncodingJpeg, full_hd));
  EXPECT_TRUE(source.DoesEncoderSupportResolution(SD::kEncodingNone, full_hd));
  EXPECT_FALSE(source.DoesEncoderSupportResolution(SD::kEncodingPcmU, full_hd));
  EXPECT_FALSE(source.DoesEncoderSupportResolution(SD::kEncodingH264, 9));

  // Frame rates are capped by LimitFrameRate.
  SD stream(tMedia::kVideo, tStream::kFirst);
  stream.setImageWidth(1920);
  stream.setImageHeight(1080);
  EXPECT_EQ(source.GetMaxFrameRateForStream(stream), 25000);
  stream.setImageWidth(800);
  EXPECT_EQ(source.GetMaxFrameRateForStream(stream), 25000);
  stream.setImageWidth(1280);
  stream.setImageHeight(720);
  EXPECT_EQ(stream.getSensorSettingId(), -1);
  EXPECT_EQ(source.FindSettingId(stream), 2);
  EXPECT_EQ(stream.getSensorSettingId(), 2);
}

TEST(TessvarSourceTest, MalformedKeysAreSkippedWithTheirWarning) {
  const struct {
    const char* line;
    const char* warning;
  } kCases[] = {
      {"Resolution = 1", "tavik-settings Device/Capabilities/Video element \"Resolution\" "
                         "doesn't begin with \"Res<width>x<height>\"; skipping"},
      {"Res0x720Encodings = jpeg", "tavik-settings Device/Capabilities/Video element "
                                   "\"Res0x720Encodings\" doesn't begin with "
                                   "\"Res<width>x<height>\"; skipping"},
      {"Res1280x720AltXSensorDim = 1",
       "tavik-settings Device/Capabilities/Video element \"Res1280x720AltXSensorDim\" has "
       "malformed Alt value; skipping"},
      {"Res1280x720Alt-1SensorDim = 1",
       "tavik-settings Device/Capabilities/Video element \"Res1280x720Alt-1SensorDim\" has "
       "malformed Alt value; skipping"},
      {"Res1280x720SensorDim = 1,2,3,4,5,6",
       "tavik-settings Device/Capabilities/Video element \"Res1280x720SensorDim\" doesn't end "
       "with \"Encodings\"; skipping"},
      {"Res1280x720Alt0SensorDimX = 1",
       "tavik-settings Device/Capabilities/Video element \"Res1280x720Alt0SensorDimX\" doesn't "
       "end with \"SensorDim\"; skipping"},
      {"Res1280x720Alt1SensorDim = 1280,720,30000,1,1",
       "tavik-settings Device/Capabilities/Video element \"Res1280x720Alt1SensorDim\" doesn't "
       "contain exactly six parameters (1280,720,30000,1,1); skipping"},
      {"Res1280x720Alt1SensorDim = 1280,720,0,1,1,0",
       "tavik-settings Device/Capabilities/Video element \"Res1280x720Alt1SensorDim\" fpks (0) "
       "is invalid; skipping"},
      {"Res1280x720Alt1SensorDim = 1280,720,30000,1,1,x",
       "tavik-settings Device/Capabilities/Video element \"Res1280x720Alt1SensorDim\" "
       "specialMask (x) is invalid; skipping"},
      {"Res1280x720Encodings = h264,vp8",
       "tavik-settings Device/Capabilities/Video element \"Res1280x720Encodings\" contains "
       "unrecognized encoding value \"vp8\"; skipping"},
      {"Frobnicate = 1",
       "Unrecognized tavik-settings Device/Capabilities/Video element \"Frobnicate\" found; "
       "skipping"},
      {"Res1280x720Alt1SensorDim = 1280,720,30000,1,1,2\nSpecialIniSetting2 = a,b",
       "tavik-settings Device/Capabilities/Video element \"SpecialIniSetting2\" (referenced by "
       "\"Res1280x720Alt1SensorDim\") doesn't contain exactly three parameters (a,b); skipping"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    Warnings warnings;
    TessvarSource source;
    source.UpdateCapabilities(Caps(std::string("Res1280x720Encodings = jpeg\n") + c.line + "\n"));
    EXPECT_EQ(warnings.Lines(), std::vector<std::string>{c.warning});
  }
  // A bad Encodings value is ignored whole; a later valid one replaces the mask.
  TessvarSource source;
  source.UpdateCapabilities(Caps(
      "Res640x360Alt0SensorDim = 1920,1080,30000,1,1,0\nRes640x360Encodings = h264,vp8\n"));
  EXPECT_TRUE(source.entries().empty());
  core::IniFile ini = Caps("Res640x360Alt0SensorDim = 1920,1080,30000,1,1,0\n");
  ini.SetValue("Device/Capabilities/Video", "Res640x360Encodings", "jpeg,h264");
  source.UpdateCapabilities(ini);
  ASSERT_EQ(source.entries().size(), 1u);
  EXPECT_EQ(source.entries()[0].encoderMask, 5u);
  // Without the group the table is only pruned.
  source.UpdateCapabilities(core::IniFile());
  EXPECT_EQ(source.entries().size(), 1u);
}

TEST(TessvarSourceTest, AspectsAndSpecialFrames) {
  TessvarSource source;
  source.UpdateCapabilities(Caps(kCamera));
  EXPECT_TRUE(source.AreResolutionsCompatible(1920, 1080, 1280, 720));
  EXPECT_FALSE(source.AreResolutionsCompatible(640, 480, 640, 352));
  EXPECT_TRUE(source.AreResolutionsCompatible(640, 480, 0, 352));
  int w = -1, h = -1;
  source.GetMaxCompatibleResolution(1280, 720, w, h);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  source.GetClosestResolution16x9(1280, w, h);
  EXPECT_EQ(w, 1280);
  source.GetClosestResolution16x9(800, w, h);
  EXPECT_EQ(w, 1920);
  source.GetClosestResolution4x3(640, w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  // Quick view needs JPEG; analytics takes type 2.
  EXPECT_EQ(source.findPreferedTypeId(IFrameSource::kQuickViewFrame, 1920, 1080),
            source.FindSettingId(640, 352));
  EXPECT_EQ(source.findPreferedTypeId(IFrameSource::kAnalyticsFrame, 1920, 1080),
            source.FindSettingId(320, 176));
  EXPECT_EQ(source.findPreferedTypeId(IFrameSource::kAnalyticsFrame, 640, 480), -1);
  EXPECT_EQ(source.findPreferedTypeId(static_cast<IFrameSource::eFrameType>(3), 320, 176), -1);
  EXPECT_EQ(source.findPreferedTypeId(IFrameSource::kAnalyticsFrame, 0, 176), -1);
  int sx = 0, sy = 0;
  EXPECT_TRUE(source.GetSensorSize(640, 352, sx, sy));
  EXPECT_EQ(sx, 1920);
  EXPECT_EQ(sy, 1056);
  sx = 7;
  EXPECT_FALSE(source.GetSensorSize(640, 480, sx, sy));
  EXPECT_EQ(sx, 7);

  StreamCollection streams = Streams(1920, 1080, 30000);
  EXPECT_TRUE(source.FindAnalyticsFrameSize(streams, w, h));
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 176);
  core::IniFile off = Caps(kCamera, "[Analytics/DynamicFrameSize]\nEnabled = false\n");
  source.UpdateCapabilities(off);
  EXPECT_FALSE(source.FindAnalyticsFrameSize(streams, w, h));
}

// A width offered in two heights of one aspect (the quick-view frame cut to
// whole macroblocks beside the exact stream size) gives the exact one: the
// smaller area comes first in the table and is the special frame, which the
// video encoder may not take.
TEST(TessvarSourceTest, ClosestSizeOfAWidthIsTheOneNearestItsAspect) {
  TessvarSource source;
  source.UpdateCapabilities(
      Caps("Res640x352Encodings = jpeg\nRes640x352Alt0SensorDim = 1920,1080,30000,1,1,0\n"
           "Res640x360Encodings = h264,jpeg\nRes640x360Alt0SensorDim = 1920,1080,30000,1,1,0\n"
           "Res1280x720Encodings = h264\nRes1280x720Alt0SensorDim = 1920,1080,30000,1,1,0\n"
           "Res640x480Encodings = h264\nRes640x480Alt0SensorDim = 1440,1080,30000,1,1,0\n"
           "Res320x240Encodings = h264\nRes320x240Alt0SensorDim = 1440,1080,30000,1,1,0\n"));
  const struct {
    bool wide;
    int width;
    int w, h;
  } kCases[] = {
      {true, 640, 640, 360},
      {true, 1280, 1280, 720},
      // No entry of that width: the largest of the aspect.
      {true, 800, 1280, 720},
      {false, 640, 640, 480},
      {false, 320, 320, 240},
      {false, 1280, 640, 480},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + (c.wide ? " 16:9" : " 4:3"));
    int w = -1, h = -1;
    if (c.wide)
      source.GetClosestResolution16x9(c.width, w, h);
    else
      source.GetClosestResolution4x3(c.width, w, h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}
TEST(TessvarSourceTest, SensorSettingsAndRates) {
  Warnings warnings;
  TessvarSource source;
  source.UpdateCapabilities(Caps(kCamera));
  const struct {
    StreamCollection streams;
    int sx, sy, bx, by;
    const char* special;  // the mode's extra setting, if any
    const char* warning;
  } kCases[] = {
      {Streams(1920, 1080, 15000), 1920, 1080, 1, 1, nullptr, nullptr},
      {Streams(1920, 1080, 12500), 1920, 1080, 1, 1, "V", nullptr},
      {Streams(1920, 1080, 0), 1920, 1080, 1, 1, nullptr,
       "GetSourceSettings: unconfigured framerate; using 30000"},
      {Streams(1920, 1080, 7000), 1920, 1080, 1, 1, nullptr,
       "GetSourceSettings: unmatched framerate 7000; using 30000"},
      {Streams(0, 0, 0, 640, 352, 10000), 1920, 1056, 2, 2, nullptr, nullptr},
      {Streams(800, 600, 10000), 0, 0, 1, 1, nullptr, "GetSourceSettings: no matching resolution"},
      {Streams(0, 0, 0), 0, 0, 1, 1, nullptr, "GetSourceSettings: unconfigured StreamCollection"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.streams.video[0].getFramesPerKiloSecond());
    Warnings case_warnings;
    int sx = -1, sy = -1, bx = -1, by = -1;
    core::IniFile settings;
    settings.SetValue("Old", "k", "v");
    source.GetSourceSettings(c.streams, sx, sy, bx, by, &settings);
    EXPECT_EQ(sx, c.sx);
    EXPECT_EQ(sy, c.sy);
    EXPECT_EQ(bx, c.bx);
    EXPECT_EQ(by, c.by);
    if (c.special != nullptr) {
      EXPECT_EQ(settings.GetValueOrDefault("G", "K"), c.special);
    }
    if (c.sx != 0) {
      EXPECT_FALSE(settings.HasGroup("Old"));
    }
    EXPECT_EQ(case_warnings.Lines(),
              c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
  }
  const struct {
    int rate;
    StreamCollection streams;
    int sensor;
  } kRates[] = {
      {15000, Streams(1920, 1080, 15000), 30000},
      {12500, Streams(1920, 1080, 12500), 12500},
      {7000, Streams(1920, 1080, 7000), 30000},   // none divides: the entry's rate
      {0, Streams(1920, 1080, 0), 30000},         // no rate: the first mode
      {10000, Streams(0, 0, 0, 1280, 720, 5000), 30000},
      {10000, Streams(800, 600, 10000), 0},
      {0, Streams(0, 0, 0, 0, 0, 15000), 30000},  // stream 1's rate
      {0, Streams(0, 0, 0), 0},
      {7000, Streams(0, 0, 0), 0},
  };
  for (const auto& c : kRates) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(source.GetSensorFramerateMilliHz(c.rate, c.streams), c.sensor);
  }
}

}  // namespace
}  // namespace tavik::vorlan
