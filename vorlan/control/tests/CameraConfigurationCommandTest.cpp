// The camera configuration commands over fake owners that record every
// change they are asked for, a stream configurator over a small capability
// table, and the prune flags in a local settings file
// (TAVIK_SETTINGS_LOCALFILE): the record a Get builds, the order of a Set's
// steps and where a failure stops it, the frame-rate and size choices, the
// clamps and the fault texts.
#include "CameraConfigurationCommand.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/PipeMgrComponentCollection.h"
#include "tavik/vorlan/StreamCollection.h"
#include "tavik/vorlan/TessvarSource.h"
#include "tavik/vorlan/VideoStreamConfigurator.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VozuvazodPlatformResourceModel.h"

namespace tavik::vorlan {
namespace {

using SD = StreamDescription;
using Values = imp::RtpImp::tValues;
using VideoProperties = VideoPropertiesHandlerImp::VideoProperties;
using Dim = VideoStreamConfigurator::tDim;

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

const char kCapabilities[] =
    "Res1280x720Encodings = h264,jpeg,mjpeg\nRes1280x720Alt0SensorDim = 1280,720,30000,1,1,0\n"
    "Res640x360Encodings = h264,jpeg\nRes640x360Alt0SensorDim = 1280,720,30000,1,1,0\n"
    "Res352x240Encodings = h264,jpeg\nRes352x240Alt0SensorDim = 1280,720,30000,1,1,0\n";

std::string Text(const Values& v) {
  return "ttl=" + std::to_string(v.ttl) + " mtu=" + std::to_string(v.mtu);
}

// The owners: every change and question that matters is logged; `fail`
// names the logged call that throws instead.
class FakeOwners : public ICameraConfigurationOwners {
 public:
  FakeOwners() {
    Set(current.video.at(0), "H264", 1280, 720, 30000, 2000000, 30);
    Set(current.video.at(1), "H264", 640, 360, 15000, 500000, 15);
    current.name = "HD pair";
    rtp[0] = Values("239.1.2.3", 6780, 10, 34, 1450);
    rtp[1] = Values("239.1.2.3", 6820, 10, 34, 1450);
  }
  static void Set(SD& d, const char* encoding, int w, int h, int fpks, int bps, int gop) {
    d.setEncoding(encoding);
    d.setImageWidth(w);
    d.setImageHeight(h);
    d.setFramesPerKiloSecond(fpks);
    d.setBitsPerSecond(bps);
    d.setGop(gop);
  }

  void GetCameraInformation(const SoapContext& context,
                            CameraConfiguration__CameraConfig& config) override {
    config.cameraAddress = 7;
    config.termination = -1;
    config.coaxMode = static_cast<int*>(context.AllocInit(sizeof(int)));
  }
  void SetCameraInformation(const CameraConfiguration__CameraConfig&) override { Log("info.set"); }
  void ResetCameraInformation() override { Log("info.reset"); }
  bool GetVideoProperties(VideoProperties& out) override {
    if (!has_properties)
      return false;
    out = properties;
    return true;
  }
  bool SetVideoProperties(const VideoProperties& p) override {
    std::string text = "props.set";
    for (int i = 0; i < 4; ++i) {
      int mode = 0;
      int value = 0;
      if (p.getProperty(static_cast<VideoProperties::propType>(i), &mode, &value))
        text += " " + std::to_string(i) + ":" + std::to_string(mode) + "/" + std::to_string(value);
    }
    Log(text);
    if (has_properties)
      properties = p;
    return has_properties;
  }
  bool ResetVideoProperties() override {
    Log("props.reset");
    return has_properties;
  }
  bool IsMotionDetectionEnabled() override { return motion; }
  void SetMotionDetectionEnabled(bool enabled) override {
    Log(std::string("md.set ") + (enabled ? "1" : "0"));
    motion = enabled;
  }
  void ResetMotionDetection() override { Log("md.reset"); }
  bool IsLineInEnabled() override { return line_in; }
  void ConfigureLineInFromCastrel(bool on) override {
    Log(std::string("audio.set ") + (on ? "1" : "0"));
    line_in = on;
  }
  bool GetRtpValues(tStream::Type stream, Values& out) override {
    auto it = rtp.find(stream);
    if (it == rtp.end())
      return false;
    out = it->second;
    return true;
  }
  bool TestRtpValues(const Values& values) override {
    Log("rtp.test " + Text(values));
    return accept_rtp;
  }
  bool SetRtpValues(tStream::Type stream, const Values& values) override {
    Log("rtp.set " + std::to_string(stream) + " " + Text(values));
    Values& v = rtp[stream];
    if (values.ttl != 0)
      v.ttl = values.ttl;
    if (values.mtu != 0)
      v.mtu = values.mtu;
    return true;
  }
  std::unique_ptr<VideoStreamConfigurator> CreateStreamConfigurator(tStream::Type count) override {
    auto cfg = std::make_unique<VideoStreamConfigurator>(&components_, ResourceCollection());
    cfg->streams = current;
    for (int i = count; i < 2; ++i)
      cfg->streams.video.at(i).clear();
    return cfg;
  }
  void SaveConfiguration(const std::unique_ptr<VideoStreamConfigurator>& cfg) override {
    Log("streams.save");
    saved = cfg->streams;
    current = cfg->streams;
  }
  void SelectFirstValidPreset() override { Log("streams.preset"); }
  void DisconnectAllStreams() override { Log("sessions.disconnect"); }
  int GetVideoEncoderUseCount(const std::string& token) override {
    return token == "0" ? profiles_of_primary : profiles_of_secondary;
  }

  std::vector<std::string> calls;
  std::string fail;
  bool motion = true;
  bool line_in = true;
  bool accept_rtp = true;
  bool has_properties = true;
  VideoProperties properties;
  std::map<int, Values> rtp;
  StreamCollection current;
  std::optional<StreamCollection> saved;
  int profiles_of_primary = 1;
  int profiles_of_secondary = 1;

 private:
  void Log(const std::string& call) {
    calls.push_back(call);
    if (!fail.empty() && call.rfind(fail, 0) == 0)
      throw osa::Exception("failed: " + call);
  }
  VozuvazodPlatformResourceModel model_{1};
  Components components_{kCapabilities, &model_};
};

// The command's operations called one by one.
class Command : public CameraConfigurationCommand {
 public:
  Command(struct soap* soap, ICameraConfigurationOwners& owners)
      : CameraConfigurationCommand("CameraConfiguration:Test", soap, owners) {}

 protected:
  int DoExecute() override { return 0; }
};

std::string Reason(const std::function<void()>& f) {
  try {
    f();
    return "none";
  } catch (const IFaultException& e) {
    return std::string(e.IsSenderFault() ? "client: " : "server: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
}

class CameraConfigurationCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::filesystem::temp_directory_path() /
           ("camera-configuration-command-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::string file = (dir_ / "settings.ini").string();
    std::ofstream(file) << "[Device]\nName = camera\n";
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
    command_ = std::make_unique<Command>(soap_, owners_);
    for (int type : {0, 1}) {
      client_->OverwriteSettings(
          settings::GroupNameCollection{CameraConfigurationCommand::kPruneGroupPrefix +
                                        std::to_string(type)},
          core::IniFile());
    }
  }
  void TearDown() override {
    command_.reset();
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }

  // A request record: the current pair's channels as the camera reports them.
  CameraConfiguration__VideoChannel* Channel(double fps, int bps, const char* format, int size,
                                             int tv, double gop) {
    auto* c = soap_new_CameraConfiguration__VideoChannel(soap_);
    c->framerate = fps;
    c->bitrate = bps;
    c->format = format ? soap_strdup(soap_, format) : nullptr;
    c->videosize = size;
    c->tvformat = tv;
    c->gop = gop;
    return c;
  }
  int* Int(int v) {
    int* p = soap_new_int(soap_);
    *p = v;
    return p;
  }
  // The current pair as the camera reports it.
  CameraConfiguration__VideoPair* CurrentPair() { return command_->CreateVideoPair(); }
  CameraConfiguration__VideoPair* NewPair() {
    auto* p = soap_new_CameraConfiguration__VideoPair(soap_);
    p->name = soap_strdup(soap_, "Small pair");
    p->primary = Channel(15, 1000000, "H.264", 1, 0, 15);
    return p;
  }
  CameraConfiguration__CameraConfig* Config() {
    auto* c = soap_new_CameraConfiguration__CameraConfig(soap_);
    return c;
  }
  static std::string Stored() {
    core::IniFile ini;
    client_->GetSettings(std::string("Castrel/Compatibility/CameraConfiguration*"), ini);
    return ini.SaveToString();
  }

  static inline std::filesystem::path dir_;
  static inline settings::TavikSettingsClient* client_ = nullptr;
  static inline VorlanEnv* env_ = nullptr;
  struct soap* soap_ = nullptr;
  FakeOwners owners_;
  std::unique_ptr<Command> command_;
};

TEST_F(CameraConfigurationCommandTest, GetGathersEveryOwnersPart) {
  owners_.properties.setProperty(VideoProperties::kBrightness, 0, 70);
  owners_.properties.setProperty(VideoProperties::kHue, 1, 50);
  owners_.rtp[0] = Values("239.1.2.3", 6780, 12, 34, 1400);
  owners_.line_in = false;
  const CameraConfiguration__CameraConfig* c = command_->GetConfiguration();
  EXPECT_EQ(c->cameraAddress, 7);
  EXPECT_EQ(c->termination, -1);
  ASSERT_NE(c->videoproperties, nullptr);
  ASSERT_NE(c->videoproperties->brightness, nullptr);
  EXPECT_EQ(c->videoproperties->brightness->mode, 0);
  EXPECT_EQ(c->videoproperties->brightness->value, 70);
  EXPECT_EQ(c->videoproperties->contrast, nullptr);
  ASSERT_NE(c->videoproperties->hue, nullptr);
  EXPECT_EQ(c->videoproperties->hue->mode, 1);
  EXPECT_EQ(c->videoproperties->saturation, nullptr);
  EXPECT_EQ(c->videoproperties->filterLevel, 0);
  EXPECT_EQ(c->motionDetectionEnable, 1);
  EXPECT_EQ(c->audioEnable, 0);
  EXPECT_EQ(c->ttl, 12);
  EXPECT_EQ(c->packetsize, 1400);
  EXPECT_EQ(c->localQuality, 1);
  ASSERT_NE(c->videoQuality, nullptr);
  EXPECT_STREQ(c->videoQuality->__item, "HD pair");
  ASSERT_NE(c->videoQuality->local, nullptr);
  EXPECT_EQ(*c->videoQuality->local, 1);

  ASSERT_NE(c->videopair, nullptr);
  EXPECT_STREQ(c->videopair->name, "HD pair");
  const CameraConfiguration__VideoChannel* p = c->videopair->primary;
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->format, "H.264");
  EXPECT_DOUBLE_EQ(p->framerate, 30.0);
  EXPECT_EQ(p->bitrate, 2000000);
  EXPECT_DOUBLE_EQ(p->gop, 30.0);
  // 1280 x 720 lies nearest to the last row of the table.
  EXPECT_EQ(p->tvformat, 1);
  EXPECT_EQ(p->videosize, 4);
  EXPECT_EQ(p->pruneStoredVideo, nullptr);
  ASSERT_NE(c->videopair->secondary, nullptr);
  EXPECT_DOUBLE_EQ(c->videopair->secondary->framerate, 15.0);
  EXPECT_EQ(owners_.calls, std::vector<std::string>{});

  // Without a properties handler the record is there, empty.
  owners_.has_properties = false;
  c = command_->GetConfiguration();
  ASSERT_NE(c->videoproperties, nullptr);
  EXPECT_EQ(c->videoproperties->brightness, nullptr);
}

TEST_F(CameraConfigurationCommandTest, ChannelsOnlyForConfiguredStreamsThatAProfileUses) {
  const struct {
    const char* name;
    int primary_profiles;
    int secondary_profiles;
    bool clear_secondary;
    bool primary;
    bool secondary;
  } kCases[] = {
      {"both used", 1, 2, false, true, true},
      {"secondary unused", 1, 0, false, true, false},
      {"primary unused", 0, 1, false, false, true},
      {"secondary not configured", 1, 1, true, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeOwners owners;
    owners.profiles_of_primary = c.primary_profiles;
    owners.profiles_of_secondary = c.secondary_profiles;
    if (c.clear_secondary)
      owners.current.video.at(1).clear();
    Command command(soap_, owners);
    const CameraConfiguration__VideoPair* pair = command.CreateVideoPair();
    EXPECT_EQ(pair->primary != nullptr, c.primary);
    EXPECT_EQ(pair->secondary != nullptr, c.secondary);
  }
}

TEST_F(CameraConfigurationCommandTest, EncodingsAndSizesOfTheChannel) {
  const struct {
    const char* encoding;
    int width;
    int height;
    std::string format;
    int tvformat;
    int videosize;
  } kCases[] = {
      {"H264", 1280, 720, "H.264", 1, 4},
      {"MJPEG", 352, 240, "MJpeg", 0, 1},
      {"JPEG", 176, 144, "JPEG", 1, 0},
      {"MPEG4", 704, 576, "Mpeg-4", 1, 3},
      {"PCMU", 640, 360, "Cannot translate PCMU", 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.encoding) + " " + std::to_string(c.width));
    SD stream(tMedia::kVideo, tStream::kFirst);
    FakeOwners::Set(stream, c.encoding, c.width, c.height, 12500, 100, 8);
    CameraConfiguration__VideoChannel channel{};
    const std::string reason =
        Reason([&] { command_->ConfigureVideoChannelFromStream(channel, stream); });
    if (c.format.rfind("Cannot", 0) == 0) {
      EXPECT_EQ(reason, "other: " + c.format);
      continue;
    }
    EXPECT_EQ(reason, "none");
    EXPECT_EQ(channel.format, c.format);
    EXPECT_EQ(channel.tvformat, c.tvformat);
    EXPECT_EQ(channel.videosize, c.videosize);
    EXPECT_DOUBLE_EQ(channel.framerate, 12.5);
  }
}

TEST_F(CameraConfigurationCommandTest, NearestFrameRateAndSize) {
  const struct {
    std::list<int> options;
    int target;
    int chosen;
  } kRates[] = {
      {{30000, 25000}, 29970, 30000},        {{30000, 25000}, 27500, 30000},
      {{25000, 30000}, 27500, 25000},        {{30000, 15000, 7500}, 7500, 7500},
      {{30000, 15000, 7500}, 1, 7500},       {{30000}, 2147483647, 30000},
      {{20000, 15000, 10000}, 15000, 15000},
  };
  for (const auto& c : kRates) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(CameraConfigurationCommand::NearestFrameRate(c.options, c.target), c.chosen);
  }
  const struct {
    std::list<Dim> options;
    int width;
    int height;
    Dim chosen;
  } kSizes[] = {
      {{{1280, 720}, {640, 360}, {352, 240}}, 352, 240, {352, 240}},
      {{{1280, 720}, {640, 360}, {352, 240}}, 720, 576, {640, 360}},
      {{{1280, 720}, {640, 360}}, 176, 120, {640, 360}},
      // Equally far: the earlier one.
      {{{400, 300}, {300, 300}}, 350, 300, {400, 300}},
      {{{300, 300}, {400, 300}}, 350, 300, {300, 300}},
  };
  for (const auto& c : kSizes) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const Dim d = CameraConfigurationCommand::NearestSize(c.options, c.width, c.height);
    EXPECT_EQ(d.width, c.chosen.width);
    EXPECT_EQ(d.height, c.chosen.height);
  }
}

TEST_F(CameraConfigurationCommandTest, StreamFromChannelClampsAndFaults) {
  // The stream's least and most GOP length or bit rate, once the channel's
  // encoding, size and frame rate are set.
  constexpr int kMin = -1;
  constexpr int kMax = -2;
  const struct {
    const char* name;
    CameraConfiguration__VideoChannel* channel;
    std::string reason;
    std::string encoding;
    int width;
    int height;
    int gop;
    int bitrate;
  } kCases[] = {
      {"SIF", Channel(15, 1000000, "H.264", 1, 0, 15.9), "none", "H264", 352, 240, 15, 1000000},
      {"2SIF looked up as SIF", Channel(15, 1000000, "H.264", 2, 0, 15), "none", "H264", 352, 240,
       15, 1000000},
      {"no format is H.264", Channel(15, 1000000, nullptr, 4, 1, 15), "none", "H264", 640, 360, 15,
       1000000},
      // Only the largest size offers motion JPEG.
      {"motion JPEG", Channel(15, 1000000, "MJpeg", 4, 0, 15), "none", "MJPEG", 1280, 720, kMax,
       kMin},
      {"clamped up", Channel(15, -5, "H.264", 1, 0, -3), "none", "H264", 352, 240, kMin, kMin},
      {"clamped down", Channel(15, 2147483647, "H.264", 1, 0, 1e300), "none", "H264", 352, 240,
       kMax, kMax},
      {"not a number", Channel(15, 1000000, "H.264", 1, 0, std::nan("")), "none", "H264", 352, 240,
       kMin, 1000000},
      {"unknown encoding", Channel(15, 1000000, "VP8", 1, 0, 15),
       "client: Invalid encoding type: VP8", "", 0, 0, 0, 0},
      {"camera name", Channel(15, 1000000, "H264", 1, 0, 15), "client: Invalid encoding type: H264",
       "", 0, 0, 0, 0},
      {"size class 5", Channel(15, 1000000, "H.264", 5, 0, 15),
       "client: Invalid videosize/tvformat combination", "", 0, 0, 0, 0},
      {"tvformat 2", Channel(15, 1000000, "H.264", 1, 2, 15),
       "client: Invalid videosize/tvformat combination", "", 0, 0, 0, 0},
  };
  std::unique_ptr<VideoStreamConfigurator> cfg;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    cfg = owners_.CreateStreamConfigurator(tStream::kFirst);
    EXPECT_EQ(Reason([&] {
                command_->ConfigureStreamFromVideoChannel(tStream::kFirst, *cfg, *c.channel);
              }),
              c.reason);
    if (c.reason != "none")
      continue;
    const SD& d = cfg->streams.video.at(0);
    EXPECT_EQ(d.getEncoding(), c.encoding);
    EXPECT_EQ(d.getImageWidth(), c.width);
    EXPECT_EQ(d.getImageHeight(), c.height);
    EXPECT_EQ(d.getSensorSettingId(), -1);
    int min = 0;
    int max = 0;
    cfg->GetGopOptions(tStream::kFirst, min, max, nullptr);
    EXPECT_EQ(d.getGop(), c.gop == kMin ? min : c.gop == kMax ? max : c.gop);
    cfg->GetBitRateOptions(tStream::kFirst, min, max, nullptr);
    ASSERT_LT(min, max);
    EXPECT_EQ(d.getBitsPerSecond(), c.bitrate == kMin ? min : c.bitrate == kMax ? max : c.bitrate);
    EXPECT_TRUE(d.getCastrelSigning());
    std::list<int> rates;
    cfg->GetFrameRateOptions(tStream::kFirst, rates);
    EXPECT_EQ(d.getFramesPerKiloSecond(),
              CameraConfigurationCommand::NearestFrameRate(rates, 15000));
  }
  // Signing is switched on for the primary stream only.
  cfg = owners_.CreateStreamConfigurator(static_cast<tStream::Type>(3));
  cfg->streams.video.at(1).setCastrelSigning(false);
  command_->ConfigureStreamFromVideoChannel(tStream::kSecond, *cfg,
                                            *Channel(15, 500000, "H.264", 1, 0, 15));
  EXPECT_FALSE(cfg->streams.video.at(1).getCastrelSigning());
}

TEST_F(CameraConfigurationCommandTest, SetRefusesMissingAndEmptyRecords) {
  EXPECT_EQ(Reason([&] { command_->SetConfiguration(nullptr); }), "client: Missing: cameraConfig");
  EXPECT_EQ(Reason([&] { command_->SetConfiguration(Config()); }), "client: bad request");
  // Present but zero integers count as absent.
  auto* c = Config();
  c->coaxMode = Int(0);
  c->maxUnicast = soap_new_CameraConfiguration__MaxUnicast(soap_);
  EXPECT_EQ(Reason([&] { command_->SetConfiguration(c); }), "client: bad request");
  EXPECT_EQ(owners_.calls, std::vector<std::string>{});
  // A single non-zero element is a request.
  c->termination = -1;
  EXPECT_EQ(Reason([&] { command_->SetConfiguration(c); }), "none");
}

TEST_F(CameraConfigurationCommandTest, SetWithOnlyTtlAlsoSwitchesMotionAndLineInOff) {
  auto* c = Config();
  c->ttl = 5;
  EXPECT_EQ(Reason([&] { command_->SetConfiguration(c); }), "none");
  EXPECT_EQ(owners_.calls,
            (std::vector<std::string>{"info.set", "rtp.test ttl=5 mtu=0", "rtp.set 0 ttl=5 mtu=0",
                                      "rtp.set 1 ttl=5 mtu=0", "md.set 0", "audio.set 0"}));
  EXPECT_EQ(owners_.rtp[0].ttl, 5u);
  EXPECT_EQ(owners_.rtp[1].mtu, 1450u);

  // Negative values leave motion detection and line-in; equal values are
  // not sent again.
  owners_.calls.clear();
  c->motionDetectionEnable = -1;
  c->audioEnable = -1;
  EXPECT_EQ(Reason([&] { command_->SetConfiguration(c); }), "none");
  EXPECT_EQ(owners_.calls, (std::vector<std::string>{"info.set", "rtp.test ttl=5 mtu=0"}));

  // A stream whose values differ only on one side is set alone.
  owners_.calls.clear();
  owners_.rtp[1].mtu = 1300;
  c->packetsize = 1300;
  c->ttl = 0;
  EXPECT_EQ(Reason([&] { command_->SetConfiguration(c); }), "none");
  EXPECT_EQ(owners_.calls, (std::vector<std::string>{"info.set", "rtp.test ttl=0 mtu=1300",
                                                     "rtp.set 0 ttl=0 mtu=1300"}));

  owners_.accept_rtp = false;
  c->packetsize = 99999;
  EXPECT_EQ(Reason([&] { command_->SetConfiguration(c); }), "other: commit failed");
}

TEST_F(CameraConfigurationCommandTest, SetRunsItsStepsInOrderAndStopsAtTheFirstFailure) {
  const auto request = [this] {
    auto* c = Config();
    c->videoproperties = soap_new_CameraConfiguration__VideoProperties(soap_);
    c->videoproperties->brightness = soap_new_CameraConfiguration__MVElement(soap_);
    c->videoproperties->brightness->mode = 0;
    c->videoproperties->brightness->value = 80;
    c->videoproperties->saturation = soap_new_CameraConfiguration__MVElement(soap_);
    c->videoproperties->saturation->mode = 1;
    c->videoproperties->saturation->value = 50;
    c->ttl = 7;
    c->videopair = NewPair();
    c->motionDetectionEnable = 1;
    c->audioEnable = 1;
    return c;
  };
  const std::vector<std::string> kAll = {"info.set",
                                         "props.set 0:0/80 3:1/50",
                                         "rtp.test ttl=7 mtu=0",
                                         "rtp.set 0 ttl=7 mtu=0",
                                         "rtp.set 1 ttl=7 mtu=0",
                                         "sessions.disconnect",
                                         "streams.save",
                                         "md.set 1",
                                         "audio.set 1"};
  for (std::size_t failing = 0; failing <= kAll.size(); ++failing) {
    SCOPED_TRACE(failing < kAll.size() ? kAll[failing] : "none failing");
    FakeOwners owners;
    owners.fail = failing < kAll.size() ? kAll[failing] : "";
    Command command(soap_, owners);
    const std::string reason = Reason([&] { command.SetConfiguration(request()); });
    EXPECT_EQ(reason, failing < kAll.size() ? "other: failed: " + kAll[failing] : "none");
    const std::size_t done = failing < kAll.size() ? failing + 1 : kAll.size();
    EXPECT_EQ(owners.calls, std::vector<std::string>(kAll.begin(), kAll.begin() + done));
  }
  // Without a properties handler the rest goes on.
  FakeOwners owners;
  owners.has_properties = false;
  Command command(soap_, owners);
  EXPECT_EQ(Reason([&] { command.SetConfiguration(request()); }), "none");
  EXPECT_EQ(owners.calls, kAll);
}

TEST_F(CameraConfigurationCommandTest, OnlyAChangedPairReconfiguresTheStreams) {
  // The current pair with new prune flags: stored, nothing reconfigured.
  auto* c = Config();
  c->videopair = CurrentPair();
  c->videopair->primary->pruneStoredVideo = Int(1);
  c->videopair->secondary->pruneStoredVideo = Int(0);
  c->videopair->primary->format = soap_strdup(soap_, "MJpeg");  // not compared
  c->videopair->name = soap_strdup(soap_, "Other name");        // nor this
  c->motionDetectionEnable = -1;
  c->audioEnable = -1;
  EXPECT_EQ(Reason([&] { command_->SetConfiguration(c); }), "none");
  EXPECT_EQ(owners_.calls, (std::vector<std::string>{"info.set", "rtp.test ttl=0 mtu=0"}));
  EXPECT_FALSE(owners_.saved.has_value());
  EXPECT_EQ(Stored(),
            "[Castrel/Compatibility/CameraConfiguration/Stream#0]\nPruneStoredVideo = true\n\n"
            "[Castrel/Compatibility/CameraConfiguration/Stream#1]\nPruneStoredVideo = false\n\n");
  // Get reports them from now on.
  const CameraConfiguration__VideoPair* pair = command_->CreateVideoPair();
  ASSERT_NE(pair->primary->pruneStoredVideo, nullptr);
  EXPECT_EQ(*pair->primary->pruneStoredVideo, 1);
  ASSERT_NE(pair->secondary->pruneStoredVideo, nullptr);
  EXPECT_EQ(*pair->secondary->pruneStoredVideo, 0);

  // A new pair without secondary: sessions end, the secondary stream goes,
  // the name is taken, and the flag of the primary is stored.
  owners_.calls.clear();
  c->videopair = NewPair();
  c->videopair->primary->pruneStoredVideo = Int(0);
  EXPECT_EQ(Reason([&] { command_->SetConfiguration(c); }), "none");
  EXPECT_EQ(owners_.calls, (std::vector<std::string>{"info.set", "rtp.test ttl=0 mtu=0",
                                                     "sessions.disconnect", "streams.save"}));
  ASSERT_TRUE(owners_.saved.has_value());
  EXPECT_EQ(owners_.saved->name, "Small pair");
  EXPECT_EQ(owners_.saved->video.at(0).getImageWidth(), 352);
  EXPECT_EQ(owners_.saved->video.at(0).getImageHeight(), 240);
  EXPECT_FALSE(owners_.saved->video.at(1).isConfigured());
  EXPECT_EQ(Stored(),
            "[Castrel/Compatibility/CameraConfiguration/Stream#0]\nPruneStoredVideo = false\n\n"
            "[Castrel/Compatibility/CameraConfiguration/Stream#1]\nPruneStoredVideo = false\n\n");

  // A pair that differs but lacks its primary: the sessions are already gone.
  owners_.calls.clear();
  c->videopair = CurrentPair();
  c->videopair->primary = nullptr;
  EXPECT_EQ(Reason([&] { command_->SetConfiguration(c); }), "client: Missing: videopair/primary");
  EXPECT_EQ(owners_.calls,
            (std::vector<std::string>{"info.set", "rtp.test ttl=0 mtu=0", "sessions.disconnect"}));
}

TEST_F(CameraConfigurationCommandTest, PairsCompareChannelByChannel) {
  auto* a = CurrentPair();
  auto* b = CurrentPair();
  EXPECT_TRUE(CameraConfigurationCommand::VideoPairsEqual(a, b));
  EXPECT_TRUE(CameraConfigurationCommand::VideoPairsEqual(nullptr, nullptr));
  EXPECT_FALSE(CameraConfigurationCommand::VideoPairsEqual(a, nullptr));
  b->secondary = nullptr;
  EXPECT_FALSE(CameraConfigurationCommand::VideoPairsEqual(a, b));
  a->secondary = nullptr;
  EXPECT_TRUE(CameraConfigurationCommand::VideoPairsEqual(a, b));
  b->primary->framerate = 30.0009;  // the same thousandth
  EXPECT_TRUE(CameraConfigurationCommand::VideoPairsEqual(a, b));
  b->primary->gop = 30.001;
  EXPECT_FALSE(CameraConfigurationCommand::VideoPairsEqual(a, b));
  // The current pair of the owners equals the reported one.
  EXPECT_FALSE(command_->IsUpdateRequired(*CurrentPair()));
  EXPECT_TRUE(command_->IsUpdateRequired(*NewPair()));
}

TEST_F(CameraConfigurationCommandTest, ResetRunsTheOwnersDefaultsAndKeepsThePruneFlags) {
  command_->ConfigurePruneStoredVideo(tStream::kFirst, Int(5));
  command_->ConfigurePruneStoredVideo(tStream::kSecond, nullptr);
  const std::string flags = Stored();
  EXPECT_EQ(flags,
            "[Castrel/Compatibility/CameraConfiguration/Stream#0]\nPruneStoredVideo = true\n\n");
  owners_.rtp[0] = Values("239.1.2.3", 6780, 5, 34, 1200);
  owners_.rtp[1] = Values("239.1.2.3", 6820, 10, 34, 1450);
  const std::vector<std::string> kAll = {"info.reset",
                                         "props.reset",
                                         "md.reset",
                                         "audio.set 0",
                                         "rtp.test ttl=10 mtu=1450",
                                         "rtp.set 0 ttl=10 mtu=1450",
                                         "streams.preset"};
  EXPECT_EQ(Reason([&] { command_->ResetConfiguration(); }), "none");
  EXPECT_EQ(owners_.calls, kAll);
  EXPECT_EQ(Stored(), flags);
  for (std::size_t failing = 0; failing < kAll.size(); ++failing) {
    SCOPED_TRACE(kAll[failing]);
    FakeOwners owners;
    owners.rtp[0].ttl = 5;
    owners.fail = kAll[failing];
    Command command(soap_, owners);
    EXPECT_EQ(Reason([&] { command.ResetConfiguration(); }), "other: failed: " + kAll[failing]);
    EXPECT_EQ(owners.calls, std::vector<std::string>(kAll.begin(), kAll.begin() + failing + 1));
  }
}

}  // namespace
}  // namespace tavik::vorlan
