// The stream configuration commands over small capability tables (a frame
// source of a few sizes and a resource model of our choice) and media
// profiles in a local settings file (TAVIK_SETTINGS_LOCALFILE): settings and
// options of a stream, the settings a client applies, the encoder defaults,
// the secondary bit-rate suggestion, the utilisation report, and the
// typed-setting helpers.
#include "StreamConfigurationCommand.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "StreamConfigurationSettingHelpers.h"
#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/FrameRate.h"
#include "tavik/vorlan/PipeMgrComponentCollection.h"
#include "tavik/vorlan/TessvarSource.h"
#include "tavik/vorlan/VideoStreamConfigurator.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VozuvazodPlatformResourceModel.h"

namespace tavik::vorlan {
namespace {

using SD = StreamDescription;
using namespace streamconfiguration;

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

const char kSmall[] =
    "Res1280x720Encodings = h264,jpeg,mjpeg\nRes1280x720Alt0SensorDim = 1280,720,30000,1,1,0\n"
    "Res640x360Encodings = h264,jpeg\nRes640x360Alt0SensorDim = 1280,720,30000,1,1,0\n"
    "Res640x352Encodings = jpeg\nRes640x352Alt0SensorDim = 1280,720,30000,1,1,0\n";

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

std::string Reason(const std::function<void()>& f) {
  try {
    f();
    return "none";
  } catch (const IFaultException& e) {
    return std::string(e.IsSenderFault() ? "client: " : "server: ") + e.what() +
           (e.GetSubcode().empty() ? "" : " [" + e.GetSubcode() + "]");
  } catch (const std::out_of_range&) {
    return "out of range";
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
}

// Settings as "name=value" texts in order.
std::vector<std::string> Texts(const std::vector<StreamConfiguration__Setting>& settings) {
  std::vector<std::string> out;
  for (const auto& s : settings) {
    std::string v = "?";
    if (s.stringValue)
      v = s.stringValue;
    else if (s.decimalValue)
      v = std::string("d") + s.decimalValue;
    else if (s.intValue)
      v = std::to_string(*s.intValue);
    else if (s.booleanValue)
      v = *s.booleanValue ? "true" : "false";
    else if (s.resolutionValue)
      v = std::to_string(s.resolutionValue->width) + "x" +
          std::to_string(s.resolutionValue->height);
    out.push_back(std::string(s.name) + "=" + v);
  }
  return out;
}
std::vector<std::string> Names(const std::vector<StreamConfiguration__SettingOptions>& options) {
  std::vector<std::string> out;
  for (const auto& o : options)
    out.push_back(o.name);
  return out;
}
const StreamConfiguration__SettingOptions* Find(
    const std::vector<StreamConfiguration__SettingOptions>& options, const std::string& name) {
  for (const auto& o : options)
    if (name == o.name)
      return &o;
  return nullptr;
}

class StreamConfigurationCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Profile "0" uses encoder configuration "0"; nothing uses "1".
    dir_ = std::filesystem::temp_directory_path() /
           ("stream-configuration-command-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::string file = (dir_ / "settings.ini").string();
    std::ofstream(file)
        << "[ONVIF/Media/Profile#0]\nName = Primary Profile\nVideoSourceConfiguration = 0\n"
           "VideoEncoderConfiguration = 0\n"
           "[ONVIF/Media/Profile#1]\nName = Secondary Profile\nVideoSourceConfiguration = 0\n"
           "[ONVIF/Media/VideoSourceConfiguration#0]\nName = Camera\n"
           "[ONVIF/Media/VideoEncoderConfiguration#0]\nName = Primary Stream\n"
           "[ONVIF/Media/VideoEncoderConfiguration#1]\nName = Secondary Stream\n";
    setenv("TAVIK_SETTINGS_LOCALFILE", file.c_str(), 1);
    client_ = new settings::TavikSettingsClient(settings::TavikSettingsClient::kSingleThreaded);
    unsetenv("TAVIK_SETTINGS_LOCALFILE");
    env_ = new VorlanEnv(client_);
  }
  static void TearDownTestSuite() {
    delete env_;
    env_ = nullptr;
    delete client_;
    client_ = nullptr;
    std::filesystem::remove_all(dir_);
  }
  void SetUp() override {
    soap_ = soap_new();
    command_ = std::make_unique<StreamConfigurationCommand>(soap_);
  }
  void TearDown() override {
    command_.reset();
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }

  StreamConfiguration__Setting Setting(const char* name) {
    StreamConfiguration__Setting s{};
    s.name = soap_strdup(soap_, name);
    return s;
  }
  StreamConfiguration__Setting Int(const char* name, int v) {
    auto s = Setting(name);
    s.intValue = static_cast<int*>(soap_malloc(soap_, sizeof(int)));
    *s.intValue = v;
    return s;
  }
  StreamConfiguration__Setting Text(const char* name, const char* v) {
    auto s = Setting(name);
    s.stringValue = soap_strdup(soap_, v);
    return s;
  }
  StreamConfiguration__Setting Decimal(const char* name, const char* v) {
    auto s = Setting(name);
    s.decimalValue = soap_strdup(soap_, v);
    return s;
  }
  StreamConfiguration__StreamSettings List(std::vector<StreamConfiguration__Setting>& items) {
    StreamConfiguration__StreamSettings list{};
    list.__sizesetting = static_cast<int>(items.size());
    list.setting = items.data();
    return list;
  }

  static inline std::filesystem::path dir_;
  static inline settings::TavikSettingsClient* client_ = nullptr;
  static inline VorlanEnv* env_ = nullptr;
  struct soap* soap_ = nullptr;
  std::unique_ptr<StreamConfigurationCommand> command_;
  VozuvazodPlatformResourceModel model_{1};
  Components components_{kSmall, &model_};
  VideoStreamConfigurator cfg_{&components_, ResourceCollection()};
};

TEST_F(StreamConfigurationCommandTest, FrameRatesBecomeWholeFramesPerKilosecond) {
  const struct {
    double fps;
    int fpks;
  } kCases[] = {{29.97, 29970}, {7.5, 7500}, {29.9999, 29999},   {30, 30000},
                {0.001, 1},     {0, 0},      {1e300, 2147483647}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fps);
    EXPECT_EQ(FramesPerKiloSecond(c.fps), c.fpks);
  }
  EXPECT_EQ(FramesPerKiloSecond(std::nan("")), 0);
}

TEST_F(StreamConfigurationCommandTest, AppliesSettingsByTheirValueElements) {
  const struct {
    std::vector<StreamConfiguration__Setting> settings;
    std::string fault;
    std::function<std::string(const SD&)> read;
    std::string expected;
  } kCases[] = {
      {{Decimal("framerate", "7.5")},
       "none",
       [](const SD& d) { return std::to_string(d.getFramesPerKiloSecond()); },
       "7500"},
      {{Decimal("framerate", "29.97")},
       "none",
       [](const SD& d) { return std::to_string(d.getFramesPerKiloSecond()); },
       "29970"},
      {{Text("bitrate", "100000")},
       "client: bitrate must be an int",
       [](const SD& d) { return std::to_string(d.getBitsPerSecond()); },
       "0"},
      {{Int("framerate", 30)},
       "client: framerate must be a decimal",
       [](const SD& d) { return std::to_string(d.getFramesPerKiloSecond()); },
       "0"},
      {{Int("sign", 1)},
       "client: sign must be a boolean",
       [](const SD& d) { return std::to_string(d.getCastrelSigning()); },
       "0"},
      {{Int("encoding", 1)},
       "client: encoding must be a string",
       [](const SD& d) { return d.getEncoding(); },
       ""},
      {{Text("resolution", "640x360")},
       "client: resolution must be a resolution",
       [](const SD& d) { return std::to_string(d.getImageWidth()); },
       "0"},
      // The second copy is refused before it is applied; the first stays.
      {{Int("gop", 10), Int("bitrate", 5), Int("gop", 20)},
       "client: gop: duplicate setting found",
       [](const SD& d) {
         return std::to_string(d.getGop()) + "," + std::to_string(d.getBitsPerSecond());
       },
       "10,5"},
      {{Int("brightness", 3), Int("Bitrate", 7)},
       "none",
       [](const SD& d) { return std::to_string(d.getBitsPerSecond()); },
       "0"},
      {{Int("quality", 60)},
       "none",
       [](const SD& d) { return std::to_string(d.getQuality()); },
       "60"},
      {{Text("encoding", "H264"), Text("profile", "Main"), Text("rateControl", "CBR"),
        Text("gopStructure", "IBBrBP"), Text("descriptiveName", "Door")},
       "none",
       [](const SD& d) {
         return d.getEncoding() + "," + SD::ProfileTypeToName(d.getProfile()) + "," +
                SD::RateControlTypeToName(d.getRateControl()) + "," +
                SD::GopStructureTypeToName(d.getGopStructure()) + "," + d.getDescriptiveName();
       },
       "H264,Main,CBR,IBBrBP,Door"},
  };
  for (auto c : kCases) {
    SCOPED_TRACE(c.expected);
    SD d(tMedia::kVideo, tStream::kFirst);
    auto list = List(c.settings);
    std::set<std::string> names;
    EXPECT_EQ(Reason([&] { command_->ApplySettings(&list, d, names); }), c.fault);
    EXPECT_EQ(c.read(d), c.expected);
  }
}

TEST_F(StreamConfigurationCommandTest, ReportsSettingsAndOptionsPerEncoding) {
  SD& h264 = Set(cfg_.streams.video[0], SD::kEncodingH264, 1280, 720, 30000, 2000000, 30);
  h264.setDescriptiveName("Main");
  Set(cfg_.streams.video[1], SD::kEncodingJpeg, 640, 352, 7500, 800000);
  std::vector<StreamConfiguration__Setting> settings;
  std::vector<StreamConfiguration__SettingOptions> options;
  command_->GetSettingsAndOptions(cfg_, tStream::kFirst, {}, &settings, &options);
  const auto texts = Texts(settings);
  const std::vector<std::string> head(texts.begin(), texts.begin() + 7);
  // Two signing options: "sign" offered and reported; H.264 unset values are
  // not reported.
  EXPECT_EQ(head, (std::vector<std::string>{"descriptiveName=Main", "encoding=H264",
                                            "framerate=d30", "resolution=1280x720", "sign=false",
                                            "bitrate=2000000", "gop=30"}));
  EXPECT_EQ(texts.at(7), "dscp=34");
  EXPECT_EQ(Names(options),
            (std::vector<std::string>{"descriptiveName", "encoding", "framerate", "resolution",
                                      "sign", "bitrate", "gop", "dscp", "rateControl", "profile",
                                      "gopStructure"}));
  const auto* dscp = Find(options, "dscp");
  ASSERT_NE(dscp->intRange, nullptr);
  EXPECT_EQ(dscp->intRange->minValue, 0);
  EXPECT_EQ(dscp->intRange->maxValue, 63);
  EXPECT_EQ(*dscp->intRange->default_, 34);
  EXPECT_EQ(Find(options, "descriptiveName")->freeFormString->maxLength, 255);

  settings.clear();
  options.clear();
  command_->GetSettingsAndOptions(cfg_, tStream::kSecond, {}, &settings, &options);
  // JPEG with a single signing option: no "sign", and no GOP, DSCP, H.264 or
  // multicast entries.
  EXPECT_EQ(Texts(settings),
            (std::vector<std::string>{"descriptiveName=", "encoding=JPEG", "framerate=d7.5",
                                      "resolution=640x352", "bitrate=800000"}));
  EXPECT_EQ(Find(options, "dscp"), nullptr);
  const auto* rates = Find(options, "framerate");
  ASSERT_NE(rates->decimalEnumeration, nullptr);
  std::vector<std::string> written(
      rates->decimalEnumeration->value,
      rates->decimalEnumeration->value + rates->decimalEnumeration->__sizevalue);
  EXPECT_NE(std::find(written.begin(), written.end(), "25"), written.end());
  EXPECT_NE(std::find(written.begin(), written.end(), "7.5"), written.end());

  // Settings only (all settings, presets): "sign" is reported.
  settings.clear();
  command_->GetSettingsAndOptions(cfg_, tStream::kSecond, {}, &settings, nullptr);
  EXPECT_EQ(Texts(settings).at(4), "sign=false");
}

TEST_F(StreamConfigurationCommandTest, FilteredNamesMustBeAmongTheOptions) {
  Set(cfg_.streams.video[0], SD::kEncodingH264, 1280, 720, 30000, 2000000, 30);
  const struct {
    const char* name;
    std::function<void(SD&)> change;
    std::string fault;
  } kCases[] = {
      {"encoding", [](SD& d) { d.setEncoding("MPEG4"); }, "client: Invalid value for encoding"},
      {"framerate", [](SD& d) { d.setFramesPerKiloSecond(29969); },
       "client: Invalid value for framerate"},
      {"resolution", [](SD& d) { d.setImageWidth(1024); }, "client: Invalid value for resolution"},
      {"framerate", [](SD&) {}, "none"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fault);
    VideoStreamConfigurator cfg(&components_, ResourceCollection());
    cfg.streams = cfg_.streams;
    c.change(cfg.streams.video[0]);
    std::vector<StreamConfiguration__SettingOptions> options;
    EXPECT_EQ(Reason([&] {
                command_->GetSettingsAndOptions(cfg, tStream::kFirst, {c.name}, nullptr, &options);
              }),
              c.fault);
  }
}

TEST_F(StreamConfigurationCommandTest, CompletesH264StreamsForWholeConfigurations) {
  Set(cfg_.streams.video[0], SD::kEncodingH264, 1280, 720, 30000);
  SD& second = Set(cfg_.streams.video[1], SD::kEncodingH264, 640, 360, 15000, 0, 12);
  second.setProfile(SD::kProfileBaseline);
  second.setRateControl(SD::kRateVbr);
  command_->ConfigureEncoderSpecificSettingsForAllStreams(cfg_, false);
  const SD& first = cfg_.streams.video[0];
  EXPECT_EQ(first.getProfile(), SD::kProfileHigh);
  EXPECT_EQ(first.getRateControl(), SD::kRateCvbr);
  EXPECT_EQ(first.getGopStructure(), SD::kGopIP);
  int min = 0, max = 0, suggested = 0;
  cfg_.GetGopOptions(tStream::kFirst, min, max, &suggested);
  EXPECT_EQ(first.getGop(), suggested);
  EXPECT_EQ(first.getBitsPerSecond(), 0);
  // Set values stay.
  EXPECT_EQ(second.getProfile(), SD::kProfileBaseline);
  EXPECT_EQ(second.getRateControl(), SD::kRateVbr);
  EXPECT_EQ(second.getGop(), 12);
  command_->ConfigureEncoderSpecificSettingsForAllStreams(cfg_, true);
  cfg_.GetBitRateOptions(tStream::kFirst, min, max, &suggested);
  EXPECT_EQ(first.getBitsPerSecond(), suggested);
  EXPECT_GT(second.getBitsPerSecond(), 0);
}

TEST_F(StreamConfigurationCommandTest, SecondaryBitrateSuggestionFollowsThePrimaryDefault) {
  Set(cfg_.streams.video[0], SD::kEncodingH264, 1280, 720, 30000, 0, 30);
  Set(cfg_.streams.video[1], SD::kEncodingH264, 640, 360, 15000, 0, 15);
  StreamConfiguration__ConfigurationInfo info{};
  command_->GetAllSettingsAndOptions(&info, {{}, {}}, cfg_);
  ASSERT_EQ(info.__sizestreamInfo, 2);
  auto* first = FindBitrateSetting(info.streamInfo[0].result->__sizesettingOptions,
                                   info.streamInfo[0].result->settingOptions);
  auto* second = FindBitrateSetting(info.streamInfo[1].result->__sizesettingOptions,
                                    info.streamInfo[1].result->settingOptions);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The suggestion under the primary stream's own default.
  VideoStreamConfigurator expected(&components_, ResourceCollection());
  expected.streams = cfg_.streams;
  expected.streams.video[0].setBitsPerSecond(*first->default_);
  int min = 0, max = 0, suggested = 0;
  expected.GetBitRateOptions(tStream::kSecond, min, max, &suggested);
  command_->FixSecondaryBitrateSuggestion(&info, cfg_);
  EXPECT_EQ(*second->default_, suggested);
  EXPECT_EQ(cfg_.streams.video[0].getBitsPerSecond(), 0);
  // Outside the secondary range: a server fault.
  second->maxValue = suggested - 1;
  EXPECT_EQ(Reason([&] { command_->FixSecondaryBitrateSuggestion(&info, cfg_); }),
            "other: Invalid adjusted secondary bitrate");
  // A primary stream with a bit rate of its own is left alone.
  cfg_.streams.video[0].setBitsPerSecond(1000000);
  EXPECT_EQ(Reason([&] { command_->FixSecondaryBitrateSuggestion(&info, cfg_); }), "none");
}

TEST_F(StreamConfigurationCommandTest, UtilisationIsRoundedUp) {
  const struct {
    float share;
    int pct;
  } kCases[] = {{0.0F, 0}, {1.2F, 2}, {3.0F, 3}, {99.01F, 100}};
  for (const auto& c : kCases) {
    StreamConfiguration__ResourceUtilization record{};
    command_->FillResourceUtilization(&record, "cpu", c.share);
    EXPECT_EQ(record.utilizationPct, c.pct) << c.share;
  }
  Set(cfg_.streams.video[0], SD::kEncodingH264, 1280, 720, 30000, 2000000, 30);
  StreamConfiguration__ConfigurationInfo info{};
  command_->AddResourceUtilization(&info, cfg_);
  ASSERT_EQ(info.__sizeresourceUtilization, 5);
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i)
    names.push_back(info.resourceUtilization[i].resource);
  EXPECT_EQ(names, (std::vector<std::string>{"ipipe", "dsp", "coprocessor", "bandwidth", "cpu"}));
}

TEST_F(StreamConfigurationCommandTest, TypedSettingReaders) {
  const int zero = 0;
  EXPECT_EQ(RequireIntSetting("gop", &zero), 0);
  EXPECT_EQ(Reason([] { RequireIntSetting("gop", nullptr); }), "client: gop must be an int");
  bool stored = false;
  const unsigned char two = 2;
  std::memcpy(&stored, &two, 1);
  EXPECT_TRUE(RequireBoolSetting("sign", &stored));
  EXPECT_EQ(Reason([] { RequireBoolSetting("sign", nullptr); }), "client: sign must be a boolean");
  EXPECT_EQ(RequireStringSetting("profile", "High"), "High");
  EXPECT_EQ(Reason([] { RequireStringSetting("profile", nullptr); }),
            "client: profile must be a string");
  EXPECT_TRUE(SetContainsText({"a", "framerate"}, "framerate"));
  EXPECT_FALSE(SetContainsText({"Framerate"}, "framerate"));
}

TEST_F(StreamConfigurationCommandTest, FindsTheFirstBitrateOption) {
  StreamConfiguration__IntRange range{};
  StreamConfiguration__SettingOptions options[3]{};
  options[0].name = soap_strdup(soap_, "Bitrate");
  options[0].intRange = &range;
  options[1].name = soap_strdup(soap_, "bitrate2");
  options[1].intRange = &range;
  EXPECT_EQ(FindBitrateSetting(2, options), nullptr);
  EXPECT_EQ(FindBitrateSetting(0, options), nullptr);
  EXPECT_EQ(FindBitrateSetting(-1, options), nullptr);
  options[1].name = soap_strdup(soap_, "bitrate");
  options[1].intRange = nullptr;
  options[2].name = soap_strdup(soap_, "bitrate");
  options[2].intRange = &range;
  // The first "bitrate" entry wins, even without a range.
  EXPECT_EQ(FindBitrateSetting(3, options), nullptr);
  options[1].intRange = &range;
  EXPECT_EQ(FindBitrateSetting(3, options), &range);
}

TEST_F(StreamConfigurationCommandTest, MatchesVideoStreamEntries) {
  auto id = [&](const char* type) {
    StreamConfiguration__StreamID s;
    s.type = type ? soap_strdup(soap_, type) : nullptr;
    s.id = 1;
    return s;
  };
  StreamConfiguration__StreamID video = id("video");
  StreamConfiguration__StreamID audio = id("audio");
  StreamConfiguration__StreamID untyped = id(nullptr);
  StreamConfiguration__StreamIDSettings entry{};
  EXPECT_FALSE(IsVideoStreamEntry(entry, 1));
  entry.stream = &video;
  EXPECT_TRUE(IsVideoStreamEntry(entry, 1));
  EXPECT_FALSE(IsVideoStreamEntry(entry, 0));
  entry.stream = &audio;
  EXPECT_FALSE(IsVideoStreamEntry(entry, 1));
  entry.stream = &untyped;
  EXPECT_FALSE(IsVideoStreamEntry(entry, 1));
}

TEST_F(StreamConfigurationCommandTest, ClearsStreamsThatNoProfileUses) {
  std::vector<SD> streams{SD(tMedia::kVideo, tStream::kFirst),
                          SD(tMedia::kVideo, tStream::kSecond)};
  Set(streams[0], SD::kEncodingH264, 1280, 720, 30000, 2000000, 30);
  Set(streams[1], SD::kEncodingH264, 640, 360, 15000, 500000, 15);
  ClearStreamsWithoutProfiles(streams);
  EXPECT_TRUE(streams[0].isConfigured());
  EXPECT_FALSE(streams[1].isConfigured());
  EXPECT_EQ(streams[1].getImageWidth(), 0);

  std::vector<SD> one{SD(tMedia::kVideo, tStream::kFirst)};
  Set(one[0], SD::kEncodingH264, 1280, 720, 30000, 2000000, 30);
  EXPECT_EQ(Reason([&] { ClearStreamsWithoutProfiles(one); }), "out of range");
  EXPECT_TRUE(one[0].isConfigured());
}

TEST_F(StreamConfigurationCommandTest, DebugLinesGoThroughTheStoredLogger) {
  core::MemoryAppender log;
  core::Logger::SetLevelDefault(core::Logger::kTrace, true);
  core::Logger::AddAppender(&log, false);
  SetStreamConfigurationLogger(nullptr);
  LogStreamConfigurationDebug("GOP: %d.", 5);
  EXPECT_EQ(log.GetMessageCount(), 0);
  SetStreamConfigurationLogger(core::Logger::GetLogger("StreamConfigurationCommand"));
  LogStreamConfigurationDebug("Encoding: %s.", "H264");
  core::Logger::RemoveAppender(&log);
  ASSERT_EQ(log.GetMessageCount(), 1);
  EXPECT_NE(log.GetMessage(0).find("Encoding: H264."), std::string::npos);
  SetStreamConfigurationLogger(nullptr);
}

}  // namespace
}  // namespace tavik::vorlan
