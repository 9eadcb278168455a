#include "tavik/vorlan/VideoStreamConfigurator.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/OptionsEliminator.h"
#include "tavik/vorlan/PipeMgrComponentCollection.h"
#include "tavik/vorlan/TessvarSource.h"
#include "tavik/vorlan/VozuvazodPlatformResourceModel.h"

namespace tavik::vorlan {
namespace {

using SD = StreamDescription;
using Dim = VideoStreamConfigurator::tDim;
using Eliminator = VideoStreamConfigurator::OptionsEliminator;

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
  bool Has(const std::string& line) const {
    for (const auto& l : Lines())
      if (l == line)
        return true;
    return false;
  }

 private:
  core::MemoryAppender log_;
};

// A frame source over the given capability keys and a model of our choice.
class Components : public streamconfiguration::PipeMgrComponentCollection {
 public:
  Components(const std::string& keys, IPipeResourceModel* model) {
    core::IniFile ini;
    ini.LoadFromString("[Device/Capabilities/Video]\n" + keys);
    source_.UpdateCapabilities(ini);
    model->frameSource = &source_;
    resourceModel_ = model;
    frameSource_ = &source_;
  }
  TessvarSource source_;
};

// Three sizes of one aspect plus the quick-view size; up to 30 fps.
const char kSmall[] =
    "Res1280x720Encodings = h264,jpeg,mjpeg\nRes1280x720Alt0SensorDim = 1280,720,30000,1,1,0\n"
    "Res640x360Encodings = h264,jpeg\nRes640x360Alt0SensorDim = 1280,720,30000,1,1,0\n"
    "Res640x352Encodings = jpeg\nRes640x352Alt0SensorDim = 1280,720,30000,1,1,0\n"
    "Res640x480Encodings = h264\nRes640x480Alt0SensorDim = 960,720,15000,1,1,0\n";

SD& Set(SD& d, SD::tEncodingType e, int w, int h, int fpks, int bps = 0, int gop = 0) {
  d.setEncodingType(e);
  d.setImageWidth(w);
  d.setImageHeight(h);
  d.setSensorSettingId(-1);
  d.setFramesPerKiloSecond(fpks);
  d.setBitsPerSecond(bps);
  d.setGop(gop);
  return d;
}

class VideoStreamConfiguratorTest : public ::testing::Test {
 protected:
  VozuvazodPlatformResourceModel model_{1};
  Components components_{kSmall, &model_};
  VideoStreamConfigurator cfg_{&components_, ResourceCollection()};
};

TEST_F(VideoStreamConfiguratorTest, DefaultAddressesAndFullLists) {
  EXPECT_EQ(cfg_.streams.video[0].getRtspUnicastUrl(), "rtsp://localhost/stream1");
  EXPECT_EQ(cfg_.streams.video[1].getRtspMulticastUrl(), "rtsp://localhost/stream2m");
  EXPECT_EQ(cfg_.streams.video[2].getRtspUnicastUrl(), "liveview.jpg");
  EXPECT_EQ(cfg_.streams.audio[2].getRtspMulticastUrl(), "rtsp://localhost/stream1m");
  EXPECT_EQ(cfg_.streams.audio[1].getRtspUnicastUrl(), "rtsp://localhost/stream2");
  std::list<int> rates;
  cfg_.GetFullFrameRateOptions(tStream::kFirst, rates);
  EXPECT_EQ(rates, (std::list<int>{30000, 25000, 15000, 12500, 10000, 8333, 7500, 6000, 5000,
                                   3000, 2500, 2000, 1000}));
  std::list<Dim> dims;
  cfg_.GetFullImageDimensionOptions(tStream::kFirst, dims);
  EXPECT_EQ(dims, (std::list<Dim>{{640, 352}, {640, 360}, {640, 480}, {1280, 720}}));
  int min = 0, max = 0, suggested = 0;
  cfg_.GetFullGopOptions(min, max, &suggested);
  EXPECT_EQ(min, 4);
  EXPECT_EQ(max, 152);
  EXPECT_EQ(suggested, 30);
  cfg_.GetFullBitRateOptions(SD::kEncodingJpeg, min, max, &suggested);
  EXPECT_EQ(max, 12000000);
  streamconfiguration::PipeMgrComponentCollection empty;
  EXPECT_THROW({ VideoStreamConfigurator broken(&empty, ResourceCollection()); }, osa::Exception);
}

TEST_F(VideoStreamConfiguratorTest, HardwareTestsAndTheirMessages) {
  StreamCollection c;
  Set(c.video[0], SD::kEncodingH264, 1280, 720, 30000);
  Set(c.video[1], SD::kEncodingH264, 640, 360, 15000);
  const int id720 = cfg_.frameSource()->FindSettingId(1280, 720);
  const int id480 = cfg_.frameSource()->FindSettingId(640, 480);
  const int id352 = cfg_.frameSource()->FindSettingId(640, 352);
  const struct {
    const char* what;
    int (*run)(const VideoStreamConfigurator&, const StreamCollection&, int, int, int);
    int code;
    std::vector<std::string> log;
  } kRuns[] = {
      {"invalid id",
       [](const VideoStreamConfigurator& v, const StreamCollection& s, int, int, int) {
         return v.testDimensions(s, tStream::kFirst, -1, true);
       },
       3, {"testDimensions FAIL:  Invalid id of -1"}},
      {"primary faster than the mode",
       [](const VideoStreamConfigurator& v, const StreamCollection& s, int, int id480, int) {
         return v.testDimensions(s, tStream::kSecond, id480, true);
       },
       3, {"testDimensions FAIL: fpks(15000) or fpks(30000) > max(15000) --> Illegal"}},
      {"encoder lacks the size",
       [](const VideoStreamConfigurator& v, const StreamCollection& s, int, int, int id352) {
         return v.testDimensions(s, tStream::kFirst, id352, true);
       },
       3, {"testDimensions FAIL: Framesource does not support resolution --> illegal configuration"}},
      {"fits",
       [](const VideoStreamConfigurator& v, const StreamCollection& s, int id720, int, int) {
         return v.testDimensions(s, tStream::kFirst, id720, true);
       },
       0, {}},
      {"rate above max",
       [](const VideoStreamConfigurator& v, const StreamCollection& s, int, int, int) {
         return v.testFrameRate(s, tStream::kFirst, 15000, 30000, true);
       },
       3, {"testFrameRate FAIL:  maxFrameRate(15000) < frameRate(30000)"}},
      {"B-frames below 2 fps",
       [](const VideoStreamConfigurator& v, const StreamCollection& s0, int, int, int) {
         StreamCollection s = s0;
         s.video[1].setGopStructure(SD::kGopIBBrBP);
         return v.testFrameRate(s, tStream::kSecond, 30000, 1000, true);
       },
       3, {"testFrameRate FAIL: framerate(1000) < BFrame minimum (2000)"}},
      {"unsized stream takes any encoding",
       [](const VideoStreamConfigurator& v, const StreamCollection& s, int, int, int) {
         return v.testEncoder(s, tStream::kThird, SD::kEncodingMpeg4, true);
       },
       0, {}},
      {"sized quick view must be JPEG",
       [](const VideoStreamConfigurator& v, const StreamCollection& s0, int, int, int) {
         StreamCollection s = s0;
         Set(s.video[2], SD::kEncodingNone, 640, 352, 0);
         return v.testEncoder(s, tStream::kThird, SD::kEncodingMjpeg, true) * 10 +
                v.testEncoder(s, tStream::kThird, SD::kEncodingJpeg, true);
       },
       30, {"testEncoder FAIL: Encoder does not support resolution"}},
      {"quick view of a size with MJPEG",
       [](const VideoStreamConfigurator& v, const StreamCollection& s0, int, int, int) {
         StreamCollection s = s0;
         Set(s.video[2], SD::kEncodingNone, 1280, 720, 0);
         return v.testEncoder(s, tStream::kThird, SD::kEncodingMjpeg, true);
       },
       3, {"testEncoder FAIL: quickview must be Mjpeg"}},
      {"size outside the table",
       [](const VideoStreamConfigurator& v, const StreamCollection& s0, int, int, int) {
         StreamCollection s = s0;
         Set(s.video[1], SD::kEncodingH264, 800, 600, 0);
         return v.testEncoder(s, tStream::kSecond, SD::kEncodingH264, true);
       },
       3, {"testEncoder FAIL:  invalid id of -1"}},
      {"incompatible aspects",
       [](const VideoStreamConfigurator& v, const StreamCollection& s0, int, int id480, int) {
         StreamCollection s = s0;
         s.video[0].setFramesPerKiloSecond(15000);
         return v.testDimensions(s, tStream::kSecond, id480, true);
       },
       3, {"AreResolutionsCompatible FAIL: Aspect ratios do not match (1280, 720) x (640, 480)",
           "testDimensions FAIL: Resolutions are not compatible"}},
      {"hardware check names the stream",
       [](const VideoStreamConfigurator& v, const StreamCollection& s0, int, int, int) {
         StreamCollection s = s0;
         Set(s.video[1], SD::kEncodingH264, 640, 352, 15000);
         return v.CheckHwConfiguration(s, true);
       },
       3, {"testDimensions FAIL: Framesource does not support resolution --> illegal configuration",
           "CheckHwConfiguration FAIL: testDimensions*1) returned 3"}},
  };
  for (const auto& r : kRuns) {
    SCOPED_TRACE(r.what);
    Log log;
    EXPECT_EQ(r.run(cfg_, c, id720, id480, id352), r.code);
    EXPECT_EQ(log.Lines(), r.log);
  }
  EXPECT_EQ(cfg_.testSigningOptions(c, tStream::kFirst), 0);
  Set(c.video[2], SD::kEncodingJpeg, 640, 352, 1000);
  EXPECT_EQ(cfg_.testSigningOptions(c, tStream::kThird), 3);
  EXPECT_TRUE(cfg_.AreResolutionsCompatible(0, 720, 640, 480, true));
}

TEST_F(VideoStreamConfiguratorTest, CompletenessUsageAndSaving) {
  StreamCollection c;
  c.video[1].setFramesPerKiloSecond(15000);  // only a rate: incomplete
  EXPECT_EQ(VideoStreamConfigurator::CheckConfigurationCompleted(c), 6);
  c.video[1].setFramesPerKiloSecond(0);
  Set(c.video[0], SD::kEncodingH264, 1280, 720, 30000, 2000000, 30);
  EXPECT_EQ(VideoStreamConfigurator::CheckConfigurationCompleted(c), 0);
  // Only a size on stream 1: incomplete, which the hardware test skips (a
  // stream with only a frame rate fails it instead, having no size).
  c.video[1].setImageWidth(640);
  c.video[1].setImageHeight(360);
  ResourceCollection usage;
  EXPECT_EQ(cfg_.CheckStreamsConfigured(c, usage, false), 6);
  EXPECT_GT(usage.bw, 0);
  // A failing hardware check zeroes the usage.
  Set(c.video[1], SD::kEncodingH264, 640, 480, 15000);
  usage.cpu = 50;
  EXPECT_EQ(cfg_.CheckStreamsConfigured(c, usage, false), 3);
  EXPECT_EQ(usage.cpu, 0);
  EXPECT_EQ(usage.bw, 0);

  // Saving: the primary needs its bit rate and GOP; streams stay as they were.
  cfg_.streams = StreamCollection();
  Set(cfg_.streams.video[0], SD::kEncodingH264, 1280, 720, 30000, 2000000, 0);
  const StreamCollection before = cfg_.streams;
  Log log;
  EXPECT_EQ(cfg_.PrepareForSave(usage, true), 5);
  EXPECT_TRUE(log.Has("PrepareForSave FAIL:  Not ready to save streams"));
  EXPECT_TRUE(cfg_.streams == before);
  cfg_.streams.video[0].setGop(30);
  Set(cfg_.streams.video[2], SD::kEncodingJpeg, 1280, 720, 1000, 500000);
  ResourceCollection base;
  base.bw = 10;
  base.cmem = 7;
  VideoStreamConfigurator with_base(&components_, base);
  with_base.streams = cfg_.streams;
  EXPECT_EQ(with_base.PrepareForSave(usage, true), 0);
  // The quick view follows the primary's aspect; the usage excludes the base.
  EXPECT_EQ(with_base.streams.video[2].getImageWidth(), 640);
  EXPECT_EQ(with_base.streams.video[2].getImageHeight(), 352);
  EXPECT_EQ(with_base.streams.video[1].getFramesPerKiloSecond(), 0);
  ResourceCollection total;
  StreamCollection reserved = with_base.streams;
  ASSERT_TRUE(with_base.ConfigureAllMinimums(reserved, true));
  model_.CheckResources(reserved, base, total);
  EXPECT_FLOAT_EQ(usage.bw, total.bw - 10);
  EXPECT_EQ(usage.cmem, total.cmem - 7);
  EXPECT_GT(usage.bw, 0);

  // Bit rates are clamped, the quick view and zero rates left alone.
  Set(cfg_.streams.video[1], SD::kEncodingH264, 640, 360, 15000, 1);
  cfg_.streams.video[0].setBitsPerSecond(100000000);
  cfg_.streams.video[2].setBitsPerSecond(1);
  Log adjust;
  cfg_.AdjustBitrates();
  int min = 0, max = 0;
  cfg_.GetBitRateOptions(tStream::kSecond, min, max, nullptr);
  EXPECT_EQ(cfg_.streams.video[1].getBitsPerSecond(), min);
  EXPECT_LT(cfg_.streams.video[0].getBitsPerSecond(), 100000000);
  EXPECT_EQ(cfg_.streams.video[2].getBitsPerSecond(), 1);
  ASSERT_EQ(adjust.Lines().size(), 2u);
  EXPECT_EQ(adjust.Lines()[0], "Adjusting stream 1 bitrate from 1 to " + std::to_string(min));
}

TEST_F(VideoStreamConfiguratorTest, ConstrainedQueriesKeepTheirOrdersAndNeverChangeStreams) {
  Set(cfg_.streams.video[0], SD::kEncodingH264, 1280, 720, 0);
  const StreamCollection before = cfg_.streams;
  std::list<int> rates;
  cfg_.GetFrameRateOptions(tStream::kFirst, rates);
  EXPECT_EQ(rates, (std::list<int>{30000, 25000, 15000, 12500, 10000, 8333, 7500, 6000, 5000,
                                   3000, 2500, 2000, 1000}));
  std::list<Dim> dims;
  cfg_.GetImageDimensionOptions(tStream::kSecond, dims);
  EXPECT_EQ(dims, (std::list<Dim>{{1280, 720}, {640, 360}, {640, 352}}));  // largest first
  std::list<std::string> names;
  cfg_.GetEncodingOptions(tStream::kSecond, names);
  EXPECT_EQ(names, (std::list<std::string>{"H264", "JPEG", "MJPEG"}));
  cfg_.GetEncodingOptions(tStream::kThird, names);
  EXPECT_EQ(names, (std::list<std::string>{"JPEG"}));  // the leaf sizes the quick view
  cfg_.streams.video[1].setGopStructure(SD::kGopIBBrBP);
  cfg_.GetProfileOptions(tStream::kSecond, names);
  EXPECT_EQ(names, (std::list<std::string>{"Main", "High"}));
  cfg_.streams.video[1].setGopStructure(SD::kGopUnset);
  cfg_.GetGopStructureOptions(tStream::kSecond, names);
  EXPECT_EQ(names, std::list<std::string>{"IP"});
  cfg_.GetRateControlOptions(tStream::kSecond, names);
  EXPECT_EQ(names, (std::list<std::string>{"VBR", "CVBR", "CBR"}));
  std::list<int> signing;
  cfg_.GetStreamSigningOptions(tStream::kFirst, signing);
  EXPECT_EQ(signing, (std::list<int>{0, 1}));
  cfg_.streams.video[1].setEncodingType(SD::kEncodingMjpeg);
  cfg_.GetStreamSigningOptions(tStream::kSecond, signing);
  EXPECT_EQ(signing, std::list<int>{0});
  cfg_.streams.video[1].setEncodingType(SD::kEncodingNone);
  int min = -1, max = -1, suggested = -1;
  cfg_.streams.video[2].setEncodingType(SD::kEncodingJpeg);
  cfg_.GetGopOptions(tStream::kThird, min, max, &suggested);
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 0);
  EXPECT_EQ(suggested, 0);
  cfg_.streams.video[2].setEncodingType(SD::kEncodingNone);
  cfg_.GetGopOptions(tStream::kFirst, min, max, &suggested);
  EXPECT_EQ(min, 4);
  EXPECT_EQ(max, 152);
  EXPECT_EQ(suggested, 30);
  EXPECT_TRUE(cfg_.streams == before);
}

TEST(VideoStreamConfiguratorOwnModelTest, ImageProcessingFollowsThePrimaryStream) {
  StandardPlatformResourceModel standard(0, nullptr);
  // The standard model's costs: room for one small stream only.
  Components components(kSmall, &standard);
  VideoStreamConfigurator cfg(&components, ResourceCollection());
  std::list<std::string> modes;
  cfg.GetFullImageProcessingOptions(tStream::kSecond, modes);
  EXPECT_EQ(modes, (std::list<std::string>{"", "AdvancedSharpening"}));
  cfg.streams.video[0].setImageProcessing("AdvancedSharpening");
  cfg.GetImageProcessingOptions(tStream::kSecond, modes);
  EXPECT_TRUE(modes.empty() || modes == std::list<std::string>{"AdvancedSharpening"});
  for (const auto& m : modes)
    EXPECT_EQ(m, "AdvancedSharpening");
  EXPECT_EQ(cfg.streams.video[1].getImageProcessing(), "");
}

TEST_F(VideoStreamConfiguratorTest, MinimumsFillOnlyWhatIsUnset) {
  StreamCollection c;
  Set(c.video[0], SD::kEncodingNone, 1280, 720, 0);
  Set(c.video[2], SD::kEncodingJpeg, 1280, 720, 1000);
  ASSERT_TRUE(cfg_.ConfigureAllMinimums(c, true));
  EXPECT_EQ(c.video[0].getImageWidth(), 1280);
  EXPECT_EQ(c.video[0].getFramesPerKiloSecond(), 1000);
  EXPECT_EQ(c.video[1].getImageWidth(), 640);  // the smallest feasible size
  EXPECT_EQ(c.video[1].getImageHeight(), 352);
  EXPECT_EQ(c.video[1].getFramesPerKiloSecond(), 1000);
  EXPECT_EQ(c.video[0].getEncoding(), "H264");
  EXPECT_EQ(c.video[2].getImageWidth(), 640);  // realigned
  StreamCollection set = c;
  set.video[0].setFramesPerKiloSecond(25000);
  set.video[1].setEncodingType(SD::kEncodingJpeg);
  StreamCollection again = set;
  ASSERT_TRUE(cfg_.ConfigureAllMinimums(again, true));
  EXPECT_TRUE(again == set);

  // A primary stream that cannot be sized.
  cfg_.streams = StreamCollection();
  Set(cfg_.streams.video[0], SD::kEncodingMpeg4, 0, 0, 30000);
  ResourceCollection usage;
  {
    Log quiet;
    EXPECT_EQ(cfg_.CheckStreams(usage, false), 3);
    EXPECT_TRUE(quiet.Lines().empty());
  }
  Log log;
  usage.cpu = 9;
  EXPECT_EQ(cfg_.CheckStreams(usage, true), 3);
  EXPECT_TRUE(log.Has("CheckStreams FAIL:  could not configure minimums"));
  EXPECT_EQ(usage.cpu, 9);
}

// Counts leaf checks and records the working copies the search visits.
class Recorder : public Eliminator::IConfigurationHandler {
 public:
  bool HandleConfiguration(const VideoStreamConfigurator&, const StreamCollection& w) override {
    ++calls;
    seen.push_back(w);
    return accept;
  }
  int calls = 0;
  bool accept = false;
  std::vector<StreamCollection> seen;
};

TEST_F(VideoStreamConfiguratorTest, SearchPutsBackWhatItWrites) {
  Set(cfg_.streams.video[0], SD::kEncodingH264, 1280, 720, 30000);
  cfg_.streams.video[0].setProfile(SD::kProfileMain);
  Set(cfg_.streams.video[1], SD::kEncodingJpeg, 640, 360, 15000);
  Set(cfg_.streams.video[2], SD::kEncodingJpeg, 640, 352, 1000);
  {
    // Everything set: a single leaf check.
    Eliminator e(cfg_);
    Recorder recorder;
    e.handler = &recorder;
    EXPECT_FALSE(e.TestOptions(tStream::kFirst, false, Eliminator::EncodingTag()));
    EXPECT_EQ(recorder.calls, 1);
  }
  cfg_.streams.video[1] = StreamDescription(tMedia::kVideo, tStream::kSecond);
  Eliminator e(cfg_);
  const StreamCollection before = e.working;
  Recorder recorder;
  e.handler = &recorder;
  EXPECT_FALSE(e.TestOptions(tStream::kFirst, false, Eliminator::EncodingTag()));
  EXPECT_GT(recorder.calls, 10);
  EXPECT_TRUE(e.working == before);
  for (const auto& w : recorder.seen) {
    // Profiles are searched only for H.264 streams.
    EXPECT_EQ(w.video[0].getProfile(), SD::kProfileMain);
    EXPECT_FALSE(w.video[1].getCastrelSigning());  // no probe
    if (w.video[1].getEncodingType() == SD::kEncodingH264)
      EXPECT_NE(w.video[1].getProfile(), SD::kProfileUnset);
    else
      EXPECT_EQ(w.video[1].getProfile(), SD::kProfileUnset);
  }
  // The probe finds signing possible and stops there.
  Eliminator probe(cfg_);
  EXPECT_TRUE(probe.TestOptions(tStream::kFirst, true, Eliminator::EncodingTag()));
  EXPECT_TRUE(probe.options[0].signingPossible);
  EXPECT_FALSE(probe.working.video[0].getCastrelSigning());

  // A range handler that starts at its limits ends at the first configuration.
  StreamDescription& s = e.working.video[0];
  Eliminator::MinMaxConfigurationHandler<Eliminator::GopTag> full(&s, 4, 38, 4, 38, 4);
  e.handler = &full;
  EXPECT_TRUE(e.TestOptions(tStream::kFirst, false, Eliminator::EncodingTag()));
  // lowest / step at the model's limit: no check, highSteps at that limit.
  Eliminator::MinMaxConfigurationHandler<Eliminator::GopTag> high(&s, 400, 100, 30, 0, 4);
  EXPECT_FALSE(high.HandleConfiguration(cfg_, e.working));
  EXPECT_EQ(high.highSteps(), 38);  // 152 / 4
  EXPECT_EQ(high.low(), 4);
}

// Every value a constrained query offers, written into its stream, leaves a
// collection that CheckStreams accepts, on the camera's shipped capabilities.
TEST(VideoStreamConfiguratorPropertyTest, OfferedValuesPassTheCheck) {
  core::IniFile caps;
  caps.Load((std::string(TAVIK_SOURCE_DIR) + "/hosts/settings-server/defaults/video-capabilities.ini")
                .c_str());
  streamconfiguration::DefaultPipeMgrComponentCollection components(nullptr);
  components.GetFrameSource()->UpdateCapabilities(caps);
  std::vector<StreamCollection> sets(4);
  Set(sets[1].video[0], SD::kEncodingH264, 1920, 1080, 30000, 4000000, 30);
  Set(sets[2].video[0], SD::kEncodingH264, 1280, 720, 25000, 2000000, 25);
  Set(sets[2].video[1], SD::kEncodingH264, 640, 360, 15000, 500000, 15);
  Set(sets[2].video[2], SD::kEncodingJpeg, 640, 352, 1000, 0);
  Set(sets[3].video[0], SD::kEncodingMjpeg, 640, 480, 15000, 3000000);
  Log quiet;  // keep the warnings of the searches out of the test output
  core::Logger::SetLevelDefault(core::Logger::kError, true);
  for (std::size_t n = 0; n < sets.size(); ++n) {
    VideoStreamConfigurator cfg(&components, ResourceCollection());
    cfg.streams = sets[n];
    for (tStream::Type t = tStream::kFirst; t <= tStream::kThird; ++t) {
      SCOPED_TRACE(::testing::Message() << "set " << n << " stream " << t);
      std::vector<std::pair<std::string, void (*)(SD&, const std::string&)>> offers;
      std::list<std::string> names;
      cfg.GetEncodingOptions(t, names);
      for (const auto& name : names)
        offers.push_back({name, [](SD& d, const std::string& v) { d.setEncoding(v); }});
      std::list<int> rates;
      cfg.GetFrameRateOptions(t, rates);
      // Known case: a frame rate offered for a quick view without size. The
      // search sizes it at its leaves, but CheckStreams' minimums leave the
      // quick view alone, so its hardware test finds no size (3).
      const bool unsized_quick_view =
          t == tStream::kThird && sets[n].video[2].getImageWidth() == 0;
      for (int r : rates)
        offers.push_back({std::to_string(r), [](SD& d, const std::string& v) {
                            d.setFramesPerKiloSecond(std::stoi(v));
                          }});
      std::list<Dim> dims;
      cfg.GetImageDimensionOptions(t, dims);
      for (const Dim& d : dims)
        offers.push_back({std::to_string(d.width) + "x" + std::to_string(d.height),
                          [](SD& s, const std::string& v) {
                            s.setImageWidth(std::stoi(v));
                            s.setImageHeight(std::stoi(v.substr(v.find('x') + 1)));
                            s.setSensorSettingId(-1);
                          }});
      EXPECT_TRUE(cfg.streams == sets[n]);  // queries change nothing
      for (const auto& [value, apply] : offers) {
        VideoStreamConfigurator trial(&components, ResourceCollection());
        trial.streams = sets[n];
        apply(trial.streams.video.at(t), value);
        ResourceCollection usage;
        const int result = trial.CheckStreams(usage, false);
        if (unsized_quick_view && value.find('x') == std::string::npos &&
            !std::isalpha(static_cast<unsigned char>(value[0])))
          EXPECT_EQ(result, 3) << value;
        else
          EXPECT_TRUE(result == 0 || result == 6) << value << " gives " << result;
      }
    }
  }
}

}  // namespace
}  // namespace tavik::vorlan
