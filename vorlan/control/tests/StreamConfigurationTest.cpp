// The stream configuration object inside scripts/isolate against the IPC
// broker program, generated recording targets of img_param, image_sensor,
// castrel_stream_config, rtsp_server_config, rtp_stream_config and
// audio_param (which remember what they are set), the settings server with
// the shipped capability and preset settings, and a private dbus-daemon.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BrokerPeerTest.h"
#include "PeerProcesses.h"
#include "TestBus.h"
#include "motiondetection/Configuration.h"
#include "motiondetection/Platform.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/MotionDetectionManager.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/imp/RtpImp.h"
#include "tavik/vorlan/imp/StreamConfigurationImp.h"
#include "tavik/vorlan/testing/TestService.h"
#include "vmark/core/Status.h"
#include "vmark/interfaces/ApiHelpers.h"
#include "vmark/test/audio_param_recorder.h"
#include "vmark/test/castrel_stream_config_recorder.h"
#include "vmark/test/image_sensor_recorder.h"
#include "vmark/test/img_param_recorder.h"
#include "vmark/test/rtp_stream_config_recorder.h"
#include "vmark/test/rtsp_server_config_recorder.h"

namespace tavik::vorlan {
namespace {

using imp::AudioConfigurationImp;
using imp::StreamConfigurationImp;
using tavik::testing::ChildProcess;
using tavik::testing::WaitUntil;
using SD = StreamDescription;
using Calls = std::vector<std::string>;
using NetworkingImp = imp::ProviderImp<interfaces::INetworkingV2Provider>;

std::string Code(const char (&four)[5]) {
  return std::to_string(static_cast<int>(AudioConfigurationImp::FourCc(four)));
}
const std::string kH264 = Code("H264");
const std::string kJpeg = Code("JPEG");
const std::string kS420 = Code("S420");
const std::string kUnkn = Code("UNKN");

struct BrokerQuery : vmark::test::BrokerPeerTest {
  using BrokerPeerTest::Registered;
};

// The network configuration service: its "[RTSP]Port" answer is scripted
// as raw JSON text ("" leaves the key out, "throw" fails the call, "!"
// followed by text answers that text whole).
class Networking : public interfaces::INetworkingV2Provider {
 public:
  std::string Get(const std::string& request) override {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    if (port_ == "throw")
      throw osa::Exception("DBUS call com.vantrel.networkingV2::Get failed: no reply");
    if (!port_.empty() && port_[0] == '!')
      return port_.substr(1);
    std::string answer = R"({"[IPv4/Actual]Address":"10.1.2.3","[NIC/eth0]EUI64":)"
                         R"("02:11:22:ff:fe:33:44:55")";
    if (!port_.empty())
      answer += R"(,"[RTSP]Port":)" + port_;
    return answer + "}";
  }
  void SetPort(const std::string& port) {
    std::lock_guard<std::mutex> lock(mutex_);
    port_ = port;
  }
  Calls TakeRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    Calls taken;
    taken.swap(requests_);
    return taken;
  }

 private:
  std::mutex mutex_;
  std::string port_ = "554";
  Calls requests_;
};

// Told of saved configurations: the primary width and name it got, and the
// configuration name the settings held then.
class Subscriber : public StreamConfigurationImp::IStreamConfigurationChangeSubscriber {
 public:
  Subscriber(settings::TavikSettingsClient* client, bool fail) : client_(client), fail_(fail) {}
  void StreamConfigurationChange(const StreamCollection& streams) override {
    widths.push_back(streams.video.at(0).getImageWidth());
    names.push_back(streams.name);
    stored_names.push_back(client_->GetValue("[Video/Streams/Current]ConfigurationName"));
    if (fail_)
      throw std::runtime_error("subscriber failed");
  }
  std::vector<int> widths;
  Calls names;
  Calls stored_names;

 private:
  settings::TavikSettingsClient* client_;
  bool fail_;
};

class StreamConfigurationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tavik::testing::SharedBusDaemon();
    const std::string dir = "/tmp/stream-configuration";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/defaults");
    std::filesystem::copy_file(
        std::string(TAVIK_SOURCE_DIR) + "/hosts/settings-server/defaults/video-capabilities.ini",
        dir + "/defaults/video-capabilities.ini");
    // The current streams as the first preset has them.
    std::ofstream(dir + "/defaults/test.ini")
        << "[Audio/Streams/Preset#1/Stream#0]\nAudioAvailable = true\n"
           "[Video/Streams/Current]\nConfigurationName = HD 720p\n"
           "[Video/Streams/Current/Stream#0]\nDescriptiveName = Primary Stream\nEncoding = H264\n"
           "ImageWidth = 1280\nImageHeight = 720\nFramerate.fpks = 15000\n"
           "Bitrate.bps = 2000000\nGop = 15\nGopStructure = IP\nProfile = High\n"
           "RateControl = VBR\n"
           "[Video/Streams/Current/Stream#1]\nDescriptiveName = Secondary Stream\n"
           "Encoding = H264\nImageWidth = 640\nImageHeight = 360\nFramerate.fpks = 15000\n"
           "Bitrate.bps = 500000\nGop = 15\nGopStructure = IP\nProfile = Main\n"
           "RateControl = VBR\n";
    std::ofstream(dir + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << dir << "/data\nStartupScriptsDir = " << dir
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << dir << "/defaults\n";
    settings_server_ =
        new ChildProcess({TAVIK_SETTINGS_SERVER_PROGRAM, "--foreground", dir + "/server.ini"});
    ASSERT_TRUE(WaitUntil([] {
      struct stat s;
      return ::stat("/tmp/sockets/tavik-settings-server", &s) == 0;
    }));
    broker_ = new vmark::test::BrokerProcess();
    ASSERT_TRUE(broker_->Start(VMARK_BROKER_PROGRAM));

    journal_ = new vmark::test::Journal();
    Remember();
    Baseline();
    targets_.push_back(std::make_unique<vmark::test::ImgParamRecorder>(*journal_, "img_param"));
    targets_.push_back(
        std::make_unique<vmark::test::ImageSensorRecorder>(*journal_, "image_sensor"));
    targets_.push_back(
        std::make_unique<vmark::test::RtspServerConfigRecorder>(*journal_, "rtsp_server_config"));
    targets_.push_back(std::make_unique<vmark::test::AudioParamRecorder>(*journal_, "audio_param"));
    for (const char* id : {"record_video", "view_video"})
      targets_.push_back(std::make_unique<vmark::test::CastrelStreamConfigRecorder>(*journal_, id));
    for (const char* id : {"audio", "castrel_audio", "metadata", "record_video", "view_video"})
      targets_.push_back(std::make_unique<vmark::test::RtpStreamConfigRecorder>(*journal_, id));
    const char* const kCategories[] = {
        "img_param",         "image_sensor",          "rtsp_server_config",
        "audio_param",       "castrel_stream_config", "castrel_stream_config",
        "rtp_stream_config", "rtp_stream_config",     "rtp_stream_config",
        "rtp_stream_config", "rtp_stream_config"};
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      ASSERT_TRUE(targets_[i]->registered()) << targets_[i]->identifier();
      ASSERT_TRUE(BrokerQuery::Registered(kCategories[i], targets_[i]->identifier().c_str()));
    }

    client_ = new settings::TavikSettingsClient(settings::TavikSettingsClient::kMultiThreaded);
    env_ = new VorlanEnv(client_);
    networking_ = new Networking();
    osa::NetworkUtils::SetProvider(networking_);
    env_->AddImp(TypeInfo::Of<NetworkingImp>(), new NetworkingImp(new Networking()));
    core::Logger::SetLevelDefault(core::Logger::kTrace, true);
    core::Logger::AddAppender(&log_, false);
    ASSERT_NE(StreamConfigurationImp::TryGet(), nullptr);
  }
  static void TearDownTestSuite() {
    core::Logger::RemoveAppender(&log_);
    delete env_;
    osa::NetworkUtils::SetProvider(nullptr);
    delete networking_;
    delete client_;
    targets_.clear();
    delete journal_;
    delete broker_;
    delete settings_server_;
  }

  void SetUp() override {
    Baseline();
    journal_->ClearFailures();
    client_->EraseGroups(
        settings::GroupNameCollection{"Video/Streams/Current*", "Video/Streams/Preset#*"});
    client_->RestoreToDefaults(
        settings::GroupNameCollection{"Video/Streams/Current*", "Video/Streams/Preset#*"});
    client_->SetValue("[Resources/CPU/Consumers/Video]CurrentlyUsed", "0");
    Port("554");
    journal_->Take();
    log_.Clear();
  }

  // What the encoder chain and the streaming module say when nothing was set:
  // the first preset at a sensor rate of 30 frames per second.
  static void Baseline() {
    const std::vector<std::pair<std::string, Calls>> kAnswers = {
        {"img_param get_sensor_framerate_milli_hz 1", {"30000"}},
        {"img_param get_encode 0 1", {kH264, "2000000", "15"}},
        {"img_param get_h264_settings 0 1", {"2", "1", "1"}},
        {"img_param get_stream_dim 0 1", {"1280", "720"}},
        {"img_param get_stream_fr_div 0 1", {"2"}},
        {"img_param get_encode 1 1", {kH264, "500000", "15"}},
        {"img_param get_h264_settings 1 1", {"1", "1", "1"}},
        {"img_param get_stream_dim 1 1", {"640", "360"}},
        {"img_param get_stream_fr_div 1 1", {"2"}},
        {"img_param get_encode 2 1", {kJpeg, "1000000", "30"}},
        {"img_param get_stream_dim 2 1", {"640", "352"}},
        {"img_param get_stream_fr_div 2 1", {"30"}},
        {"img_param get_encode 3 1", {kS420, "1000000", "30"}},
        {"img_param get_stream_dim 3 1", {"320", "176"}},
        {"img_param get_stream_fr_div 3 1", {"3"}},
        {"record_video get_signing_mode", {"0"}},
        {"view_video get_signing_mode", {"0"}},
        {"rtsp_server_config get_server_config", {"554", "86", "60"}},
        {"image_sensor get_dimensions 0", {"1920", "1080"}},
        {"image_sensor get_border 0", {"0", "0", "0", "0"}},
        {"audio_param get_audio_source 5 1", {"0"}},
        {"audio_param get_audio_type 5 1", {Code("ULAW")}},
        {"audio_param get_audio_rate 5 1", {"8000"}},
        {"audio_param get_audio_frame_size 5 1", {"320"}},
        {"audio_param get_audio_volume 5 1", {"60"}},
    };
    for (const auto& [call, outputs] : kAnswers)
      journal_->Answer(call, outputs);
    const struct {
      const char* id;
      const char* port;
    } kRtp[] = {{"record_video", "6780"},
                {"view_video", "6820"},
                {"audio", "6880"},
                {"castrel_audio", "6920"},
                {"metadata", "7880"}};
    for (const auto& t : kRtp) {
      const std::string id = t.id;
      journal_->Answer(id + " get_config", {"239.1.2.3", t.port, "10", "5000", "34", "1450"});
      journal_->Answer(id + " get_resource_model", {"2", "3", "1.5", "0.25"});
      journal_->Answer(id + " get_enabled", {"1"});
      journal_->Answer(id + " get_auto_start_multicast", {"0"});
    }
  }

  // Every target remembers what it is set.
  static void Remember() {
    for (const char* s :
         {"get_stream_dim", "get_stream_fr_div", "get_encode", "get_h264_settings"}) {
      const std::string getter = s;
      journal_->Echo("img_param s" + getter.substr(1), "img_param " + getter, 2, true);
    }
    journal_->Echo("img_param set_sensor_framerate_milli_hz",
                   "img_param get_sensor_framerate_milli_hz", 1);
    journal_->Echo("rtsp_server_config set_server_config", "rtsp_server_config get_server_config",
                   0);
    for (const char* id : {"record_video", "view_video"})
      journal_->Echo(std::string(id) + " set_signing_mode", std::string(id) + " get_signing_mode",
                     0);
    for (const char* id : {"record_video", "view_video", "audio", "castrel_audio", "metadata"}) {
      const std::string p = id;
      journal_->Echo(p + " set_config", p + " get_config", 0);
      journal_->Echo(p + " set_resource_model", p + " get_resource_model", 0);
      journal_->Echo(p + " set_enabled", p + " get_enabled", 0);
      journal_->Echo(p + " set_auto_start_multicast", p + " get_auto_start_multicast", 0);
    }
    for (const char* v : {"source", "type", "rate", "frame_size"}) {
      const std::string name = v;
      journal_->Echo("audio_param set_audio_" + name, "audio_param get_audio_" + name, 2);
    }
  }

  static void Port(const std::string& port) {
    auto& networking = env_->SummonImpAs<NetworkingImp>();
    static_cast<Networking*>(networking.GetProvider())->SetPort(port);
  }
  static Networking& NetworkingService() {
    return *static_cast<Networking*>(env_->SummonImpAs<NetworkingImp>().GetProvider());
  }

  static int Logged(const std::string& text) {
    int n = 0;
    for (int i = 0; i < log_.GetMessageCount(); ++i)
      n += log_.GetMessage(i).find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  static std::string Stored(const std::string& setting) { return client_->GetValue(setting); }
  // The primary stream's width as the encoder chain holds it.
  static int EncoderWidth() {
    return Imp()
        .CreateStreamConfigurator(ResourceCollection::EMPTY)
        ->streams.video.at(0)
        .getImageWidth();
  }

  // The object, made once for the whole suite as the registry makes it.
  static StreamConfigurationImp& Imp() { return *StreamConfigurationImp::Get(); }

  // Calls of one target and method family, each without the identifier.
  static Calls Only(const Calls& calls, const std::string& prefix) {
    Calls matching;
    for (const std::string& call : calls) {
      if (call.compare(0, prefix.size(), prefix) == 0)
        matching.push_back(call.substr(prefix.size()));
    }
    return matching;
  }

  static inline ChildProcess* settings_server_ = nullptr;
  static inline vmark::test::BrokerProcess* broker_ = nullptr;
  static inline vmark::test::Journal* journal_ = nullptr;
  static inline std::vector<std::unique_ptr<vmark::test::RecordingTarget>> targets_;
  static inline settings::TavikSettingsClient* client_ = nullptr;
  static inline VorlanEnv* env_ = nullptr;
  static inline Networking* networking_ = nullptr;
  static inline core::MemoryAppender log_;
};

// A configurator of the current streams with the primary stream and the
// configuration's name changed.
std::unique_ptr<VideoStreamConfigurator> Changed(StreamConfigurationImp& imp, int width, int height,
                                                 int fpks, const std::string& name = "Changed") {
  auto cfg = imp.CreateStreamConfigurator(ResourceCollection::EMPTY);
  cfg->streams.name = name;
  SD& primary = cfg->streams.video.at(0);
  primary.setImageWidth(width);
  primary.setImageHeight(height);
  primary.setSensorSettingId(-1);
  primary.setFramesPerKiloSecond(fpks);
  cfg->AdjustQuickViewAspectRatio(cfg->streams);
  return cfg;
}

TEST_F(StreamConfigurationTest, ReadsTheEncoderChainThroughTheMappings) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, Calls>> answers;
    SD::tRateCtrlType rate_control;
    SD::tGopStructType gop_structure;
    bool signing;
    SD::tSigningType signing_type;
    SD::tEncodingType secondary;
  } kCases[] = {
      {"rate_cntl 0 is CBR",
       {{"img_param get_h264_settings 0 1", {"2", "0", "1"}}},
       SD::kRateCbr,
       SD::kGopIP,
       false,
       SD::kSigningNone,
       SD::kEncodingH264},
      {"rate_cntl 2 is CVBR, interval 4 IBBrBP",
       {{"img_param get_h264_settings 0 1", {"2", "2", "4"}}},
       SD::kRateCvbr,
       SD::kGopIBBrBP,
       false,
       SD::kSigningNone,
       SD::kEncodingH264},
      {"rate_cntl 3 is the unnamed value 4",
       {{"img_param get_h264_settings 0 1", {"2", "3", "1"}}},
       SD::kRateInvalid,
       SD::kGopIP,
       false,
       SD::kSigningNone,
       SD::kEncodingH264},
      {"signing mode 1 is I-frames",
       {{"record_video get_signing_mode", {"1"}}},
       SD::kRateVbr,
       SD::kGopIP,
       true,
       SD::kSigningIframe,
       SD::kEncodingH264},
      {"signing mode 2 is all frames",
       {{"record_video get_signing_mode", {"2"}}},
       SD::kRateVbr,
       SD::kGopIP,
       true,
       SD::kSigningAll,
       SD::kEncodingH264},
      {"JPEG over RTP is Motion JPEG",
       {{"img_param get_encode 1 1", {kJpeg, "800000", "0"}}},
       SD::kRateVbr,
       SD::kGopIP,
       false,
       SD::kSigningNone,
       SD::kEncodingMjpeg},
      {"no encoder",
       {{"img_param get_encode 1 1", {kUnkn, "800000", "10"}}},
       SD::kRateVbr,
       SD::kGopIP,
       false,
       SD::kSigningNone,
       SD::kEncodingNone},
  };
  imp::RtpImp::Get()->SetVideoUseRtp(tStream::kSecond, true);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Baseline();
    for (const auto& [call, outputs] : c.answers)
      journal_->Answer(call, outputs);
    const auto cfg = Imp().CreateStreamConfigurator(ResourceCollection::EMPTY);
    const SD& primary = cfg->streams.video.at(0);
    EXPECT_EQ(primary.getRateControl(), c.rate_control);
    EXPECT_EQ(primary.getGopStructure(), c.gop_structure);
    EXPECT_EQ(primary.getCastrelSigning(), c.signing);
    EXPECT_EQ(primary.getFrameSigningType(), c.signing_type);
    EXPECT_EQ(primary.getProfile(), SD::kProfileHigh);
    EXPECT_EQ(primary.getImageWidth(), 1280);
    EXPECT_EQ(primary.getFramesPerKiloSecond(), 15000);  // 30000 mHz / 2
    EXPECT_EQ(primary.getBitsPerSecond(), 2000000);
    EXPECT_EQ(primary.getDescriptiveName(), "Primary Stream");
    const SD& secondary = cfg->streams.video.at(1);
    EXPECT_EQ(secondary.getEncodingType(), c.secondary);
    if (c.secondary == SD::kEncodingNone) {
      EXPECT_EQ(secondary.getImageWidth(), 0);
      EXPECT_EQ(secondary.getFramesPerKiloSecond(), 0);
      EXPECT_EQ(secondary.getBitsPerSecond(), 0);
      EXPECT_FALSE(secondary.isConfigured());
    }
    EXPECT_EQ(cfg->streams.video.at(2).getEncodingType(), SD::kEncodingJpeg);
    EXPECT_EQ(cfg->streams.name, "HD 720p");
  }
  imp::RtpImp::Get()->SetVideoUseRtp(tStream::kSecond, false);
}

TEST_F(StreamConfigurationTest, ReadingStopsAtTheFirstFailure) {
  const struct {
    const char* name;
    std::pair<std::string, Calls> answer;  // or a failing call
    std::string fail;
    std::string logged;
    int last_encode;  // the last stream whose encoder was asked (-1: none)
    int secondary_fpks;
  } kCases[] = {
      {"sensor rate",
       {},
       "img_param get_sensor_framerate_milli_hz",
       "Failed vmark api call: vmark_api_img_param_get_sensor_framerate_milli_hz_send(_videoCookie,"
       " kImgParamId, kImgParamSettingTypeStatic, &sensorFramerateMilliHz) (",
       -1,
       25000},
      {"encoder of stream 1",
       {},
       "img_param get_encode 1",
       "Failed vmark api call: vmark_api_img_param_get_encode_send(_videoCookie, kImgParamId, "
       "imageLinkIndex, kImgParamSettingTypeStatic, reinterpret_cast<int*>(&encodingType), "
       "&bitsPerSecond, &gop) (",
       1,
       25000},
      {"H.264 settings",
       {},
       "img_param get_h264_settings 0",
       "Failed vmark api call: vmark_api_img_param_get_h264_settings_send( _videoCookie, "
       "kImgParamId, imageLinkIndex, kImgParamSettingTypeStatic, "
       "reinterpret_cast<int*>(&h264Profile), reinterpret_cast<int*>(&rateControl), "
       "&interIFrameInterval) (",
       0,
       25000},
      {"size",
       {},
       "img_param get_stream_dim 0",
       "Failed vmark api call: vmark_api_img_param_get_stream_dim_send( _videoCookie, "
       "kImgParamId, imageLinkIndex, kImgParamSettingTypeStatic, &width, &height) (",
       0,
       25000},
      {"divider",
       {},
       "img_param get_stream_fr_div 1",
       "Failed vmark api call: vmark_api_img_param_get_stream_fr_div_send( _videoCookie, "
       "kImgParamId, imageLinkIndex, kImgParamSettingTypeStatic, &frdiv) (",
       1,
       25000},
      {"signing",
       {},
       "view_video get_signing_mode",
       "Failed vmark api call: vmark_api_castrel_stream_config_get_signing_mode_send( "
       "_castrelConfigCookie, VideoAPITargetId(desc), reinterpret_cast<unsigned int*>(&mode)) (",
       1,
       15000},
      {"profile out of range",
       {"img_param get_h264_settings 0 1", {"3", "1", "1"}},
       "",
       "Invalid h264 profile",
       0,
       25000},
      {"rate control out of range",
       {"img_param get_h264_settings 0 1", {"2", "4", "1"}},
       "",
       "Invalid H264 rate control",
       0,
       25000},
      {"interval out of range",
       {"img_param get_h264_settings 1 1", {"2", "1", "2"}},
       "",
       "Invalid gop structure",
       1,
       25000},
      {"signing mode out of range",
       {"record_video get_signing_mode", {"3"}},
       "",
       "Invalid frame signing mode",
       0,
       25000},
  };
  // What a failure leaves is what the settings held: stream 1 at 25 fps here
  // (15 fps once its encoder was read).
  client_->SetValue("[Video/Streams/Current/Stream#1]Framerate.fpks", "25000");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Baseline();
    journal_->ClearFailures();
    if (!c.fail.empty())
      journal_->Fail(c.fail, VMARK_CORE_STATUS_INVALID_PARAMS);
    if (!c.answer.first.empty())
      journal_->Answer(c.answer.first, c.answer.second);
    journal_->Take();
    log_.Clear();
    std::unique_ptr<VideoStreamConfigurator> cfg;
    ASSERT_NO_THROW(cfg = Imp().CreateStreamConfigurator(ResourceCollection::EMPTY));
    EXPECT_EQ(Logged(c.logged), 1);
    const Calls calls = journal_->Take();
    const Calls encodes = Only(calls, "img_param get_encode ");
    ASSERT_EQ(encodes.size(), static_cast<std::size_t>(c.last_encode + 1));
    // Nothing after the failure: no quick-view stream, no audio.
    EXPECT_TRUE(Only(calls, "audio_param").empty());
    EXPECT_TRUE(Only(calls, "img_param get_stream_dim 2").empty());
    EXPECT_EQ(cfg->streams.video.at(1).getFramesPerKiloSecond(), c.secondary_fpks);
    // The quick-view stream as stored.
    EXPECT_EQ(cfg->streams.video.at(2).getImageWidth(), 640);
  }
}

TEST_F(StreamConfigurationTest, SavingSendsTheConfigurationInOrder) {
  auto cfg = Imp().CreateStreamConfigurator(ResourceCollection::EMPTY);
  SD& primary = cfg->streams.video.at(0);
  primary.setGop(30);
  primary.setGopStructure(SD::kGopIBBrBP);
  primary.setCastrelSigning(true);
  primary.setFrameSigningType(SD::kSigningIframe);
  SD& secondary = cfg->streams.video.at(1);
  secondary.setRateControl(SD::kRateInvalid);
  secondary.setGopStructure(SD::kGopUnset);
  secondary.setFrameSigningType(SD::kSigningAll);
  secondary.setCastrelSigning(false);
  imp::RtpImp::Get()->SetAudioEnabled(tStream::kFirst, true);
  imp::RtpImp::Get()->SetAudioEnabled(tStream::kThird, false);
  journal_->Take();
  Imp().SaveConfiguration(cfg);
  const Calls calls = journal_->Take();

  // Streaming module first, the encoder chain after, one apply at the end.
  const Calls rtsp = Only(calls, "rtsp_server_config ");
  ASSERT_EQ(rtsp.size(), 2u);
  EXPECT_EQ(rtsp[0], "get_server_config");
  EXPECT_EQ(rtsp[1].rfind("set_available_resource ", 0), 0u);
  EXPECT_EQ(Only(calls, "record_video set_signing_mode "), Calls{"1"});
  EXPECT_EQ(Only(calls, "view_video set_signing_mode "), Calls{"0"});
  const Calls models = Only(calls, "record_video set_resource_model ");
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].rfind("2 ", 0), 0u);
  EXPECT_EQ(models[0].substr(models[0].size() - 10), " 1.02 1.02");

  // After the reads of the current configuration:
  Calls img = Only(calls, "img_param ");
  img.erase(img.begin(),
            std::find(img.begin(), img.end(), "set_sensor_framerate_milli_hz 1 30000"));
  const Calls kExpected = {
      "set_sensor_framerate_milli_hz 1 30000",
      // GOP 30 on intervals of 4 goes as 32.
      "set_h264_settings 0 1 2 1 4",
      "set_encode 0 1 " + kH264 + " 2000000 32",
      "set_stream_dim 0 1 1280 720",
      "set_crop 0 1 10000 10000 5000 5000",
      "set_stream_fr_div 0 1 2",
      // The unnamed rate control goes as -1, an unset structure with -1 and
      // the GOP length as it is.
      "set_h264_settings 1 1 1 -1 -1",
      "set_encode 1 1 " + kH264 + " 500000 15",
      "set_stream_dim 1 1 640 360",
      "set_crop 1 1 10000 10000 5000 5000",
      "set_stream_fr_div 1 1 2",
      "set_encode 2 1 " + kJpeg + " 1000000 -1",
      "set_stream_dim 2 1 640 352",
      "set_crop 2 1 10000 9777 5000 5000",
      "set_stream_fr_div 2 1 30",
  };
  ASSERT_GE(img.size(), kExpected.size() + 2);
  for (std::size_t i = 0; i < kExpected.size(); ++i)
    EXPECT_EQ(img[i], kExpected[i]) << i;
  // Then the analytics stream on image link 3 (read first), and one apply.
  EXPECT_EQ(img[kExpected.size()], "get_encode 3 1");
  EXPECT_EQ(img.back(), "apply_static_settings");
  EXPECT_EQ(std::count(img.begin(), img.end(), "apply_static_settings"), 1);
  bool analytics_sent = false;
  for (const std::string& call : img)
    analytics_sent |= call.rfind("set_stream_dim 3 1 ", 0) == 0;
  EXPECT_TRUE(analytics_sent);
  // Audio streams 0 and 2 follow line-in, which is off with stream 2 off.
  EXPECT_EQ(Only(calls, "audio set_enabled "), Calls{"0"});
  EXPECT_TRUE(Only(calls, "castrel_audio set_enabled ").empty());

  EXPECT_EQ(Stored("[Imaging/Exposure]RequestedFramerate"), "30.000000");
}

TEST_F(StreamConfigurationTest, OneStreamsEncoderValues) {
  const struct {
    const char* name;
    SD::tEncodingType encoding;
    int width, height, source_width, source_height, gop;
    SD::tGopStructType structure;
    SD::tRateCtrlType rate;
    Calls expected;
  } kCases[] = {
      {"IP keeps the GOP",
       SD::kEncodingH264,
       1280,
       720,
       1920,
       1080,
       30,
       SD::kGopIP,
       SD::kRateCbr,
       {"set_h264_settings 0 1 0 0 1", "set_encode 0 1 " + kH264 + " 1000000 30",
        "set_stream_dim 0 1 1280 720", "set_crop 0 1 10000 10000 5000 5000",
        "set_stream_fr_div 0 1 2"}},
      {"4:3 on 16:9 is cut in width",
       SD::kEncodingH264,
       640,
       480,
       1920,
       1080,
       30,
       SD::kGopIBBrBP,
       SD::kRateCvbr,
       {"set_h264_settings 0 1 0 2 4", "set_encode 0 1 " + kH264 + " 1000000 32",
        "set_stream_dim 0 1 640 480", "set_crop 0 1 7500 10000 5000 5000",
        "set_stream_fr_div 0 1 2"}},
      {"16:9 on 4:3 is cut in height",
       SD::kEncodingH264,
       1280,
       720,
       1440,
       1080,
       31,
       SD::kGopIBBrBP,
       SD::kRateVbr,
       {"set_h264_settings 0 1 0 1 4", "set_encode 0 1 " + kH264 + " 1000000 32",
        "set_stream_dim 0 1 1280 720", "set_crop 0 1 10000 7500 5000 5000",
        "set_stream_fr_div 0 1 2"}},
      {"no source size: the whole picture",
       SD::kEncodingJpeg,
       640,
       480,
       0,
       0,
       30,
       SD::kGopIP,
       SD::kRateVbr,
       {"set_encode 0 1 " + kJpeg + " 1000000 -1", "set_stream_dim 0 1 640 480",
        "set_crop 0 1 10000 10000 5000 5000", "set_stream_fr_div 0 1 2"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SD desc(tMedia::kVideo, tStream::kFirst);
    desc.setEncodingType(c.encoding);
    desc.setImageWidth(c.width);
    desc.setImageHeight(c.height);
    desc.setFramesPerKiloSecond(15000);
    desc.setBitsPerSecond(1000000);
    desc.setGop(c.gop);
    desc.setGopStructure(c.structure);
    desc.setRateControl(c.rate);
    desc.setProfile(SD::kProfileBaseline);
    journal_->Take();
    Imp().ReconfigureVideoStream(desc, c.source_width, c.source_height, 30000);
    EXPECT_EQ(Only(journal_->Take(), "img_param "), c.expected);
  }
  // A stream without frame rate is not configured and is not sent.
  SD none(tMedia::kVideo, tStream::kSecond);
  none.setEncodingType(SD::kEncodingH264);
  none.setImageWidth(640);
  none.setImageHeight(360);
  Imp().ReconfigureVideoStream(none, 1920, 1080, 30000);
  EXPECT_TRUE(journal_->Take().empty());
  EXPECT_EQ(Logged("Attempt to save an incomplete configuration for stream 1"), 1);
  try {
    SD other(tMedia::kVideo, static_cast<tStream::Type>(3));
    Imp().ReconfigureVideoStream(other, 1920, 1080, 30000);
    ADD_FAILURE() << "sent";
  } catch (const osa::Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid stream type");
  }
  EXPECT_EQ(StreamConfigurationImp::VideoAPITargetId(tStream::kSecond), "view_video");
  EXPECT_THROW(StreamConfigurationImp::VideoAPITargetId(tStream::kThird), osa::Exception);
}

TEST_F(StreamConfigurationTest, AnUnconfiguredSecondaryStreamIsNotSent) {
  auto cfg = Imp().CreateStreamConfigurator(tStream::kSecond, ResourceCollection::EMPTY);
  ASSERT_FALSE(cfg->streams.video.at(1).isConfigured());
  imp::RtpImp::Get()->SetVideoUseRtp(tStream::kSecond, true);
  journal_->Take();
  Imp().SaveConfiguration(cfg);
  const Calls img = Only(journal_->Take(), "img_param ");
  for (const std::string& call : img)
    EXPECT_EQ(call.find(" 1 1 "), std::string::npos) << call;
  EXPECT_EQ(Logged("Attempt to save an incomplete configuration for stream 1"), 1);
  EXPECT_FALSE(imp::RtpImp::Get()->GetVideoUseRtp(tStream::kSecond));
  // Only configured streams are stored.
  core::IniFile stored;
  client_->GetSettings("Video/Streams/Current*", stored);
  EXPECT_FALSE(stored.HasGroup("Video/Streams/Current/Stream#1"));
  EXPECT_TRUE(stored.HasGroup("Video/Streams/Current/Stream#0"));
  EXPECT_TRUE(stored.HasGroup("Video/Streams/Current/Stream#2"));
}

TEST_F(StreamConfigurationTest, FailedCallsGiveTheirTexts) {
  const struct {
    std::string fail;
    std::string text;
  } kCases[] = {
      {"img_param set_sensor_framerate_milli_hz",
       "vmark_api_img_param_set_sensor_framerate_milli_hz_send(_videoCookie, kImgParamId, "
       "kImgParamSettingTypeStatic, sensorFramerateMilliHz)"},
      {"img_param set_h264_settings",
       "vmark_api_img_param_set_h264_settings_send( _videoCookie, kImgParamId, imageLinkIndex, "
       "kImgParamSettingTypeStatic, profileTypeToH264Profile(desc.getProfile()), "
       "rateCtrlTypeToRateControl(desc.getRateControl()), h264InterFrameInt)"},
      {"img_param set_encode",
       "vmark_api_img_param_set_encode_send(_videoCookie, kImgParamId, imageLinkIndex, "
       "kImgParamSettingTypeStatic, StreamDescription::encodingTypeToImgDataType( "
       "desc.getEncodingType()), desc.getBitsPerSecond(), streamGop)"},
      {"img_param set_stream_dim",
       "vmark_api_img_param_set_stream_dim_send( _videoCookie, kImgParamId, imageLinkIndex, "
       "kImgParamSettingTypeStatic, desc.getImageWidth(), desc.getImageHeight())"},
      {"img_param set_crop",
       "vmark_api_img_param_set_crop_send(_videoCookie, kImgParamId, imageLinkIndex, "
       "kImgParamSettingTypeStatic, cropW, cropH, cropX0, cropY0)"},
      {"img_param set_stream_fr_div",
       "vmark_api_img_param_set_stream_fr_div_send( _videoCookie, kImgParamId, imageLinkIndex, "
       "kImgParamSettingTypeStatic, frdiv)"},
      {"img_param apply_static_settings",
       "vmark_api_img_param_apply_static_settings_send_with_timeout( _videoCookie, kImgParamId, "
       "60000)"},
      {"record_video set_signing_mode",
       "vmark_api_castrel_stream_config_set_signing_mode_send( _castrelConfigCookie, "
       "VideoAPITargetId(streamDesc), mode)"},
  };
  const std::string status = " (" + vmarkCoreStatusToString(VMARK_CORE_STATUS_INVALID_PARAMS) + ")";
  int width = 960;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fail);
    journal_->ClearFailures();
    auto cfg = Changed(Imp(), width, width * 9 / 16, 15000, "Failed");
    width = width == 960 ? 1920 : 960;
    const std::string before = Stored("[Video/Streams/Current]ConfigurationName");
    journal_->Fail(c.fail, VMARK_CORE_STATUS_INVALID_PARAMS);
    log_.Clear();
    try {
      Imp().SaveConfiguration(cfg);
      ADD_FAILURE() << "saved";
    } catch (const ClientFaultException& e) {
      EXPECT_STREQ(e.what(), "Invalid RTP configuration");
    }
    EXPECT_EQ(Logged("Failed vmark api call: " + c.text + status), 1);
    EXPECT_EQ(Logged("Invalid RTP configuration"), 1);
    EXPECT_EQ(Stored("[Video/Streams/Current]ConfigurationName"), before);
    journal_->ClearFailures();
    Baseline();
  }

  // The RTSP server's own failures are logged and the save goes on.
  const struct {
    std::string fail;
    std::string text;
  } kRtsp[] = {
      {"rtsp_server_config get_server_config",
       "vmark_api_rtsp_server_config_get_server_config_send( _rtspCookie, kRtspConfigId, "
       "&rtspPort, &rtspTunnelPort, &rtspSessionTimeoutSecs)"},
      {"rtsp_server_config set_server_config",
       "vmark_api_rtsp_server_config_set_server_config_send( _rtspCookie, kRtspConfigId, "
       "newRtspPort, rtspTunnelPort, rtspSessionTimeoutSecs)"},
      {"rtsp_server_config set_available_resource",
       "vmark_api_rtsp_server_config_set_available_resource_send( _rtspCookie, kRtspConfigId, "
       "leftoverResource)"},
  };
  Port("8554");
  for (const auto& c : kRtsp) {
    SCOPED_TRACE(c.fail);
    auto cfg = Changed(Imp(), width, width * 9 / 16, 15000, c.fail);
    width = width == 960 ? 1920 : 960;
    journal_->Fail(c.fail, VMARK_CORE_STATUS_INVALID_PARAMS);
    log_.Clear();
    journal_->Take();
    EXPECT_NO_THROW(Imp().SaveConfiguration(cfg));
    EXPECT_EQ(Logged("Failed vmark api call: " + c.text + status), 1);
    // A failed port update skips the resource update.
    EXPECT_EQ(Only(journal_->Take(), "rtsp_server_config set_available_resource").size(),
              c.fail == "rtsp_server_config set_available_resource" ? 1u : 0u);
    EXPECT_EQ(Stored("[Video/Streams/Current]ConfigurationName"), c.fail);
    journal_->ClearFailures();
    EXPECT_EQ(EncoderWidth(), width == 960 ? 1920 : 960);
  }
}

TEST_F(StreamConfigurationTest, TheRtspPortComesFromTheNetworkConfiguration) {
  const struct {
    std::string answer;
    unsigned port;
    bool warned;
  } kCases[] = {
      {"8554", 8554, false}, {"8554.4", 8554, false}, {"8554.6", 8555, false},
      {"1", 1, false},       {"65535", 65535, false}, {"554", 554, false},
      {"", 554, true},       {"0", 554, true},        {"-1", 554, true},
      {"65536", 554, true},  {"1e300", 554, true},    {"\"8554\"", 554, true},
      {"null", 554, true},   {"throw", 554, true},    {"!not json", 554, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.answer);
    journal_->Answer("rtsp_server_config get_server_config", {"7000", "86", "60"});
    Port(c.answer);
    log_.Clear();
    journal_->Take();
    NetworkingService().TakeRequests();
    Imp().UpdateRtspPort();
    // Tunnel port and time-out stay.
    EXPECT_EQ(journal_->Take(),
              (Calls{"rtsp_server_config get_server_config",
                     "rtsp_server_config set_server_config " + std::to_string(c.port) + " 86 60"}));
    EXPECT_EQ(NetworkingService().TakeRequests(), Calls{R"({"settings":["[RTSP]Port"]})"});
    EXPECT_EQ(Logged("GetRtspPort can't get RTSP port: using default 554"), c.warned ? 1 : 0);
  }
  // The same port: nothing is set.
  journal_->Answer("rtsp_server_config get_server_config", {"7000", "86", "60"});
  Port("7000");
  journal_->Take();
  Imp().UpdateRtspPort();
  EXPECT_EQ(journal_->Take(), Calls{"rtsp_server_config get_server_config"});
}

TEST_F(StreamConfigurationTest, SavingChecksFirstAndChangesNothingOnFailure) {
  // No quick-view stream: refused before anything else.
  auto cfg = Imp().CreateStreamConfigurator(ResourceCollection::EMPTY);
  cfg->streams.video.at(2).clear();
  journal_->Take();
  try {
    Imp().SaveConfiguration(cfg);
    ADD_FAILURE() << "saved";
  } catch (const ClientFaultException& e) {
    EXPECT_STREQ(e.what(), "Missing Mjpeg Stream configuration");
  }
  EXPECT_TRUE(journal_->Take().empty());

  // An unchanged configuration: nothing reconfigured, told or written.
  Subscriber subscriber(client_, false);
  Imp().AddSubscriber(&subscriber);
  client_->SetValue("[Video/Streams/Current/Stream#0]Marker", "kept");
  cfg = Imp().CreateStreamConfigurator(ResourceCollection::EMPTY);
  ResourceCollection checked;
  ASSERT_EQ(cfg->PrepareForSave(checked, false), 0);  // caches its size lookups
  journal_->Take();
  Imp().SaveConfiguration(cfg);
  EXPECT_EQ(Logged("SaveConfiguration is N/A - no changes to report"), 1);
  for (const std::string& call : journal_->Take())
    EXPECT_EQ(call.find(" set"), std::string::npos) << call;
  EXPECT_TRUE(subscriber.widths.empty());
  EXPECT_EQ(Stored("[Video/Streams/Current/Stream#0]Marker"), "kept");

  // A size the sensor table lacks fails the check; the other consumers' use
  // leaves too little to book.
  const struct {
    const char* name;
    int width;
    std::string other_dsp;
    const char* logged;
  } kCases[] = {
      {"no such size", 1000, "0", "CheckStreams failed"},
      {"no DSP left to book", 960, "97", "Failed to reserve resources for vorlan: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    cfg = Changed(Imp(), c.width, 540, 15000);
    client_->SetValue("[Resources/DSP/Consumers/Other]CurrentlyUsed", c.other_dsp);
    journal_->Take();
    log_.Clear();
    try {
      Imp().SaveConfiguration(cfg);
      ADD_FAILURE() << "saved";
    } catch (const ClientFaultException& e) {
      EXPECT_STREQ(e.what(), "Invalid configuration");
    }
    EXPECT_EQ(Logged(c.logged), 1);
    for (const std::string& call : journal_->Take())
      EXPECT_EQ(call.find(" set"), std::string::npos) << call;
    EXPECT_TRUE(subscriber.widths.empty());
    EXPECT_EQ(Stored("[Video/Streams/Current/Stream#0]Marker"), "kept");
    EXPECT_EQ(Stored("[Video/Streams/Current]ConfigurationName"), "HD 720p");
  }
  client_->SetValue("[Resources/DSP/Consumers/Other]CurrentlyUsed", "0");
  Imp().RemoveSubscriber(&subscriber);
}

TEST_F(StreamConfigurationTest, SubscribersHearBeforeTheSettingsChange) {
  Subscriber failing(client_, true), second(client_, false);
  Imp().AddSubscriber(&failing);
  Imp().AddSubscriber(&second);
  client_->SetValue("[Video/Streams/Current/Stream#0]Marker", "gone after the save");
  auto cfg = Changed(Imp(), 960, 540, 10000, "Mine");
  Imp().SaveConfiguration(cfg);
  // The failing subscriber's exception reaches nobody.
  for (const Subscriber* s : {&failing, &second}) {
    EXPECT_EQ(s->widths, std::vector<int>{960});
    EXPECT_EQ(s->names, Calls{"Mine"});
    EXPECT_EQ(s->stored_names, Calls{"HD 720p"});
  }
  // The configured streams' groups are written anew: only what the
  // descriptions keep in the settings stays.
  EXPECT_EQ(Stored("[Video/Streams/Current/Stream#0]Marker"), "");
  EXPECT_EQ(Stored("[Video/Streams/Current/Stream#0]DescriptiveName"), "Primary Stream");
  EXPECT_EQ(Stored("[Video/Streams/Current/Stream#2]ImageWidth"), "640");
  EXPECT_EQ(Stored("[Video/Streams/Current/Stream#0]ImageWidth"), "960");
  EXPECT_EQ(Stored("[Video/Streams/Current]ConfigurationName"), "Mine");
  EXPECT_EQ(Stored("[Imaging/Exposure]RequestedFramerate"), "30.000000");
  // What was saved is what the next configurator holds (the size lookups
  // that the checks cached aside).
  const auto current = Imp().CreateStreamConfigurator(ResourceCollection::EMPTY);
  for (const SD& stream : cfg->streams.video)
    stream.setSensorSettingId(-1);
  EXPECT_TRUE(current->streams == cfg->streams);
  Imp().RemoveSubscriber(&failing);
  Imp().RemoveSubscriber(&second);
  Imp().SaveConfiguration(cfg);  // unchanged: nobody to tell anyway
  EXPECT_EQ(second.widths.size(), 1u);
}

TEST_F(StreamConfigurationTest, ConfiguratorsCarryTheStreamsBeforeTheirCount) {
  client_->SetValue("[Video/Streams/Current/Stream#3]Encoding", "H264");
  client_->SetValue("[Resources/CPU/Consumers/Other]CurrentlyUsed", "20");
  const struct {
    int count;
    bool primary, secondary;
    float cpu;  // the base reservation plus the streams' 0.01
  } kCases[] = {{0, false, false, 20.01F}, {1, true, false, 20.01F}, {3, true, true, 20.01F}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.count);
    log_.Clear();
    const auto cfg = Imp().CreateStreamConfigurator(static_cast<tStream::Type>(c.count),
                                                    ResourceCollection::EMPTY);
    EXPECT_EQ(cfg->streams.video.at(0).isConfigured(), c.primary);
    EXPECT_EQ(cfg->streams.video.at(1).isConfigured(), c.secondary);
    EXPECT_TRUE(cfg->streams.video.at(2).isConfigured());
    EXPECT_EQ(Logged("Ignoring invalid stream index 3"), 1);
    if (c.count == 3) {
      ResourceCollection usage;
      EXPECT_EQ(cfg->CheckStreams(usage, false), 0);
      EXPECT_NEAR(usage.cpu, c.cpu, 0.001);
    }
  }
  // No other consumer: 35 CPU stand for the rest of the system.
  client_->SetValue("[Resources/CPU/Consumers/Other]CurrentlyUsed", "0");
  ResourceCollection extra;
  extra.cpu = 5;
  const auto cfg = Imp().CreateStreamConfigurator(extra);
  ResourceCollection usage;
  EXPECT_EQ(cfg->CheckStreams(usage, false), 0);
  EXPECT_NEAR(usage.cpu, 40.01F, 0.001);
}

TEST_F(StreamConfigurationTest, AMissingQuickViewStreamIsRestored) {
  client_->EraseGroups(settings::GroupNameCollection{"Video/Streams/Current/Stream#2"});
  journal_->Answer("img_param get_encode 2 1", {kUnkn, "0", "0"});
  const auto cfg = Imp().CreateStreamConfigurator(ResourceCollection::EMPTY);
  EXPECT_EQ(Logged("Quickview stream missing, reconfiguring it"), 1);
  const SD& quick = cfg->streams.video.at(2);
  EXPECT_EQ(quick.getEncodingType(), SD::kEncodingJpeg);
  EXPECT_EQ(quick.getImageWidth(), 640);
  EXPECT_EQ(quick.getImageHeight(), 352);
  EXPECT_EQ(Stored("[Video/Streams/Current/Stream#2]ImageHeight"), "352");
}

TEST_F(StreamConfigurationTest, PresetsInByteOrder) {
  core::IniFile presets;
  presets.SetValue("Video/Streams/Preset#10", "Name", "Ten");
  for (const char* key : {"Encoding", "ImageWidth", "ImageHeight", "Framerate.fpks", "Bitrate.bps",
                          "Gop", "GopStructure", "Profile", "RateControl"}) {
    const std::string stream0 = "Video/Streams/Preset#2/Stream#0";
    presets.SetValue("Video/Streams/Preset#10/Stream#0", key,
                     client_->GetValue("[" + stream0 + "]" + key));
  }
  presets.SetValue("Video/Streams/Preset#10/Stream#0", "Framerate.fpks", "10000");
  client_->MergeSettings(presets);
  // Preset#1 is made invalid: Preset#10 comes before Preset#2.
  client_->SetValue("[Video/Streams/Preset#1/Stream#0]ImageWidth", "1000");
  core::IniFile ini;
  std::list<std::string> groups;
  Imp().ReadPresetsIni(ini, groups);
  EXPECT_EQ(groups, (std::list<std::string>{"Video/Streams/Preset#1", "Video/Streams/Preset#10",
                                            "Video/Streams/Preset#2", "Video/Streams/Preset#3"}));
  const auto first = Imp().GetFirstValidPreset();
  EXPECT_EQ(Logged("First valid preset is Video/Streams/Preset#10"), 1);
  EXPECT_EQ(first->streams.video.at(0).getFramesPerKiloSecond(), 10000);
  EXPECT_EQ(first->streams.video.at(0).getImageWidth(), 1920);
  EXPECT_EQ(first->streams.name, "HD 720p");  // the current name stays

  Imp().SelectFirstValidPreset();
  EXPECT_EQ(Logged("Replacing current pemberk configuration with preset"), 1);
  EXPECT_EQ(Stored("[Video/Streams/Current/Stream#0]Framerate.fpks"), "10000");
}

TEST_F(StreamConfigurationTest, EveryShippedPresetFitsTheCamera) {
  core::IniFile ini;
  std::list<std::string> groups;
  Imp().ReadPresetsIni(ini, groups);
  ASSERT_EQ(groups.size(), 3u);
  for (const std::string& group : groups) {
    SCOPED_TRACE(group);
    const auto preset = Imp().LoadPresets(ini, group);
    ResourceCollection usage;
    EXPECT_EQ(preset->CheckStreams(usage, true), 0);
    ResourceCollection needed;
    EXPECT_EQ(preset->PrepareForSave(needed, true), 0);
    for (const SD& stream : preset->streams.video)
      EXPECT_TRUE(stream.isFullySpecified());
  }
}

TEST_F(StreamConfigurationTest, StartUpRepairsFromTheFirstValidPreset) {
  // The encoder chain streams nothing on stream 0: the first preset is saved.
  journal_->Answer("img_param get_encode 0 1", {kUnkn, "0", "0"});
  {
    StreamConfigurationImp fresh(env_);
    EXPECT_EQ(Logged("Current pemberk configuration is invalid, reconfiguring with a preset"), 1);
    EXPECT_EQ(Logged("First valid preset is Video/Streams/Preset#1"), 1);
    EXPECT_FALSE(fresh._mpeg4Supported);
  }
  const Calls img = Only(journal_->Take(), "img_param ");
  EXPECT_NE(std::find(img.begin(), img.end(), "set_stream_dim 0 1 1280 720"), img.end());

  // No valid preset: logged, and the object is still made.
  journal_->Answer("img_param get_encode 0 1", {kUnkn, "0", "0"});
  for (int p = 1; p <= 3; ++p)
    client_->SetValue("[Video/Streams/Preset#" + std::to_string(p) + "/Stream#0]ImageWidth",
                      "1000");
  log_.Clear();
  EXPECT_NO_THROW({ StreamConfigurationImp fresh(env_); });
  EXPECT_EQ(Logged("No valid presets found"), 1);

  // An image sensor that does not answer fails construction.
  journal_->Fail("image_sensor get_border", VMARK_CORE_STATUS_INVALID_PARAMS);
  try {
    StreamConfigurationImp fresh(env_);
    ADD_FAILURE() << "constructed";
  } catch (const VmarkApiException& e) {
    EXPECT_EQ(std::string(e.what()).rfind(
                  "Failed vmark api call: vmark_api_image_sensor_get_border_send( "
                  "imageSensorCookie, kImageSensor, kImageSensorIndex, &sensorBorderX0, "
                  "&sensorBorderY0, &sensorBorderX1, &sensorBorderY1) (",
                  0),
              0u);
  }
}

TEST_F(StreamConfigurationTest, TheSensorBorderMovesTheCrop) {
  // A sensor of 2000 x 1000 whose border leaves 1800 x 900 from (150, 60).
  journal_->Answer("image_sensor get_dimensions 0", {"2000", "1000"});
  journal_->Answer("image_sensor get_border 0", {"150", "60", "-50", "-40"});
  // Nothing streams on stream 0: the start-up repair already crops to the
  // active area.
  journal_->Answer("img_param get_encode 0 1", {kUnkn, "0", "0"});
  StreamConfigurationImp fresh(env_);
  const Calls crops = Only(journal_->Take(), "img_param set_crop 0 1 ");
  EXPECT_EQ(crops, Calls{"9000 9000 7500 5999"});
  const struct {
    int w, h, x, y;
    int ew, eh, ex, ey;
  } kCases[] = {
      // The whole picture is the active area: 90 % from 7.5 % and 6 %.
      // (single precision, truncated).
      {10000, 10000, 5000, 5000, 9000, 9000, 7500, 5999},
      {7500, 10000, 5000, 5000, 6749, 9000, 5769, 5999},
  };
  for (const auto& c : kCases) {
    int w = c.w, h = c.h, x = c.x, y = c.y;
    fresh.AdjustCropRegion(w, h, x, y);
    EXPECT_EQ(std::vector<int>({w, h, x, y}), std::vector<int>({c.ew, c.eh, c.ex, c.ey}));
  }
}

TEST_F(StreamConfigurationTest, ConcurrentSavesEndWithTheLastOne) {
  // Subscribers are told in the order of the saves (under the object's lock).
  Subscriber order(client_, false);
  Imp().AddSubscriber(&order);
  auto saver = [&](int width) {
    for (int i = 0; i < 6; ++i) {
      Imp().SaveConfiguration(
          Changed(Imp(), width, width * 9 / 16, 15000, "width " + std::to_string(width)));
    }
  };
  std::thread a(saver, 960);
  std::thread b(saver, 1920);
  a.join();
  b.join();
  Imp().RemoveSubscriber(&order);
  ASSERT_FALSE(order.widths.empty());
  const int width = order.widths.back();
  // Each save found the settings of the one before it, and the last one's
  // stay in the settings and in the encoder chain.
  for (std::size_t i = 1; i < order.names.size(); ++i)
    EXPECT_EQ(order.stored_names[i], order.names[i - 1]) << i;
  EXPECT_EQ(Stored("[Video/Streams/Current]ConfigurationName"), "width " + std::to_string(width));
  const Calls dims = Only(journal_->Take(), "img_param set_stream_dim 0 1 ");
  ASSERT_FALSE(dims.empty());
  EXPECT_EQ(dims.back(), std::to_string(width) + " " + std::to_string(width * 9 / 16));
  EXPECT_EQ(EncoderWidth(), width);
}

// The motion-detection grid follows the primary stream; what the manager
// saves is what the analytics reader of the same settings finds.
TEST_F(StreamConfigurationTest, MotionDetectionGridFollowsThePrimaryStream) {
  client_->EraseGroups(settings::GroupNameCollection{"Video/MotionDetection*"});
  struct Listener {
    void Changed(const bool& value) { calls.push_back(value); }
    std::vector<bool> calls;
  } listener;
  auto manager = std::make_unique<MotionDetectionManager>(env_);
  manager->AddListener(core::CreateDelegate(&listener, &Listener::Changed));
  // First start on 1280 x 720: 45 x 80 cells, saved at once.
  EXPECT_EQ(Stored("[Video/MotionDetection/RegionMap]Height"), "45");
  EXPECT_EQ(Stored("[Video/MotionDetection/RegionMap]Width"), "80");
  EXPECT_EQ(Stored("[Video/MotionDetection/RegionMap]Map"), std::string(3600, '0'));
  EXPECT_EQ(Stored("[Video/MotionDetection]Enabled"), "false");

  MotionDetectionConfiguration configuration = manager->GetConfiguration();
  configuration.regions[0] = Region{"Door", 30, 25.0, 1};
  configuration.map.OverlayMap('1', 0, 0, 1, 8, "/w==");
  configuration.silence = true;
  manager->SetConfig(configuration);
  manager->SetSilence(true);
  // Changes do not wait for the server: a read on the same client comes
  // after them, then the reader's own client sees them.
  EXPECT_EQ(Stored("[Video/MotionDetection]Silence"), "true");
  motiondetection::Configuration read;
  ASSERT_TRUE(Platform::LoadMotionConfiguration(read));
  EXPECT_EQ(read.Rows(), 45);
  EXPECT_EQ(read.Columns(), 80);
  EXPECT_FALSE(read.Enabled());
  EXPECT_TRUE(read.Silenced());
  ASSERT_EQ(read.GetMap().size(), 3600u);
  EXPECT_EQ(std::vector<std::uint8_t>(read.GetMap().begin(), read.GetMap().begin() + 9),
            (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1, 1, 1, 0}));
  ASSERT_EQ(read.GetRegions().size(), 1u);
  EXPECT_EQ(read.GetRegions().front().Name(), "Door");
  EXPECT_EQ(read.GetRegions().front().Sensitivity(), 30);
  EXPECT_EQ(read.GetRegions().front().Threshold(), 2);  // 25 % of 8 cells
  EXPECT_TRUE(read.GetRegions().front().AlarmEnabled());

  // A save at 1920 x 1080 clears the grid to 68 x 120 and keeps the regions.
  Imp().SaveConfiguration(Changed(Imp(), 1920, 1080, 15000, "Full HD"));
  const MotionDetectionConfiguration resized = manager->GetConfiguration();
  EXPECT_EQ(resized.map.GetRows(), 68);
  EXPECT_EQ(resized.map.GetColumns(), 120);
  EXPECT_EQ(resized.map.GetMap(), std::string(68 * 120, '0'));
  EXPECT_EQ(resized.regions[0].name, "Door");
  EXPECT_TRUE(resized.silence);
  EXPECT_EQ(Stored("[Video/MotionDetection/RegionMap]Width"), "120");
  ASSERT_TRUE(Platform::LoadMotionConfiguration(read));
  EXPECT_EQ(read.Rows(), 68);
  EXPECT_EQ(read.Columns(), 120);
  EXPECT_EQ(read.GetMap(), std::vector<std::uint8_t>(68 * 120, 0));
  EXPECT_EQ(read.GetRegions().front().Name(), "Door");

  // None of these tell the listeners; switching off an already-off
  // detection neither.
  manager->ResetConfiguration();
  manager->SetEnabled(false);
  EXPECT_TRUE(listener.calls.empty());
  EXPECT_EQ(Stored("[Video/MotionDetection/RegionMap]Width"), "0");
  EXPECT_EQ(Stored("[Video/MotionDetection/RegionMap]Map"), "");
  // Destroyed, it is no subscriber any more.
  manager.reset();
  Imp().SaveConfiguration(Changed(Imp(), 1280, 720, 15000, "HD 720p"));
  EXPECT_EQ(Stored("[Video/MotionDetection/RegionMap]Width"), "0");
}

// The StreamConfiguration service through the runtime's serve steps and the
// dispatcher with hand-written SOAP 1.1 envelopes, over the same peers; the
// replies are read by python3's xml.etree into lines: "S <stream> name=value"
// per setting, "O <stream> name kind values" per option, "U resource pct",
// "P name valid" per preset, "F code reason" for a fault and "V element
// text" for other leaves.
class StreamConfigurationServiceTest : public StreamConfigurationTest {
 protected:
  void SetUp() override {
    StreamConfigurationTest::SetUp();
    // The shipped media profiles: profile "0" streams the primary stream,
    // "1" the secondary one.
    client_->EraseGroups(settings::GroupNameCollection{"ONVIF/Media*"});
    core::IniFile media;
    media.Load((std::string(TAVIK_SOURCE_DIR) + "/hosts/settings-server/defaults/onvif-media.ini")
                   .c_str());
    client_->MergeSettings(media);
  }

  static std::vector<std::string> Call(const std::string& operation, const std::string& body) {
    const std::string envelope =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\""
        " xmlns:sc=\"urn:schemas-vantrel-com:service:StreamConfiguration:1\"><s:Body><sc:" +
        operation + ">" + body + "</sc:" + operation + "></s:Body></s:Envelope>";
    const std::string reply = testing::ServeOne(
        testing::HttpPost("/control/StreamConfiguration-1", envelope), nullptr, nullptr);
    return Read(reply);
  }
  static std::vector<std::string> Read(const std::string& reply) {
    static int count = 0;
    const std::string dir = "/tmp/stream-configuration";
    const std::string file = dir + "/reply" + std::to_string(++count) + ".xml";
    const auto start = reply.find('<');
    std::ofstream(file) << (start == std::string::npos ? reply : reply.substr(start));
    std::ofstream(dir + "/read.py") << R"PY(import sys, xml.etree.ElementTree as E
t = E.parse(sys.argv[1]).getroot()
def L(e): return e.tag.split('}')[-1]
def txt(e, n):
    for c in e:
        if L(c) == n: return c.text or ''
    return '-'
def walk(e, stream):
    for c in e:
        n = L(c)
        if n in ('streamInfo', 'streamIDSettings'):
            s = [x for x in c if L(x) == 'stream']
            walk(c, txt(s[0], 'id') if s else '-')
        elif n == 'preset':
            print('P', txt(c, 'descriptiveName'), txt(c, 'valid'))
            walk(c, stream)
        elif n == 'setting':
            val = '-'
            for x in c:
                if L(x) == 'resolutionValue': val = txt(x, 'width') + 'x' + txt(x, 'height')
                elif L(x) != 'name': val = x.text or ''
            print('S', stream, txt(c, 'name') + '=' + val)
        elif n == 'settingOptions':
            d = ''
            for x in c:
                k = L(x)
                if k == 'name': continue
                if k == 'intRange': d = 'range %s %s %s' % (txt(x, 'minValue'), txt(x, 'maxValue'), txt(x, 'default'))
                elif k == 'freeFormString': d = 'free ' + txt(x, 'maxLength')
                elif k == 'boolean': d = 'bool ' + txt(x, 'default')
                elif k == 'resolutionEnumeration': d = 'res ' + ','.join(txt(v, 'width') + 'x' + txt(v, 'height') for v in x)
                else: d = k[:3] + ' ' + ','.join((v.text or '') for v in x)
            print('O', stream, txt(c, 'name'), d)
        elif n == 'resourceUtilization':
            print('U', txt(c, 'resource'), txt(c, 'utilizationPct'))
        elif n == 'Fault':
            print('F', txt(c, 'faultcode'), txt(c, 'faultstring'))
        elif n == 'stream':
            pass
        elif len(c) == 0:
            print('V', n, c.text or '')
        else:
            walk(c, stream)
walk([x for x in t if L(x) == 'Body'][0], '-')
)PY";
    FILE* pipe = ::popen(("/usr/bin/python3 " + dir + "/read.py " + file + " 2>&1").c_str(), "r");
    std::vector<std::string> lines;
    char buffer[4096];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
      std::string line = buffer;
      if (!line.empty() && line.back() == '\n')
        line.pop_back();
      lines.push_back(line);
    }
    if (pipe != nullptr)
      ::pclose(pipe);
    return lines;
  }
  // The lines beginning with `prefix`, without it.
  static std::vector<std::string> With(const std::vector<std::string>& lines,
                                       const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
      if (l.compare(0, prefix.size(), prefix) == 0)
        out.push_back(l.substr(prefix.size()));
    return out;
  }
  static std::string Stream(int id) {
    return "<stream><type>video</type><id>" + std::to_string(id) + "</id></stream>";
  }
  static std::string IntSetting(const std::string& name, int v) {
    return "<setting><name>" + name + "</name><intValue>" + std::to_string(v) +
           "</intValue></setting>";
  }
  static std::string TextSetting(const std::string& name, const std::string& v) {
    return "<setting><name>" + name + "</name><stringValue>" + v + "</stringValue></setting>";
  }
  static std::string DecimalSetting(const std::string& name, const std::string& v) {
    return "<setting><name>" + name + "</name><decimalValue>" + v + "</decimalValue></setting>";
  }
  static std::string Resolution(int w, int h) {
    return "<setting><name>resolution</name><resolutionValue><width>" + std::to_string(w) +
           "</width><height>" + std::to_string(h) + "</height></resolutionValue></setting>";
  }
  static std::string Entry(int id, const std::string& settings) {
    return "<streamIDSettings>" + Stream(id) + "<settings>" + settings +
           "</settings></streamIDSettings>";
  }
  // A fully specified H.264 stream: a single-stream save starts the stream
  // unconfigured.
  static std::string H264(int w, int h, const std::string& fps, int bps = 2000000) {
    return TextSetting("encoding", "H264") + Resolution(w, h) + DecimalSetting("framerate", fps) +
           IntSetting("bitrate", bps) + IntSetting("gop", 15);
  }
  // The reply of an operation without response elements.
  static std::vector<std::string> Ok(const std::string& operation) {
    return {"V " + operation + "Response "};
  }
  static const inline std::string kClient = "F SOAP-ENV:Client ";
};

TEST_F(StreamConfigurationServiceTest, CountsThreeStreamsAndRefusesOtherStreamIds) {
  log_.Clear();
  EXPECT_EQ(Call("GetStreamCount", ""), (std::vector<std::string>{"V streamCount 3"}));
  EXPECT_EQ(Logged("StreamConfiguration:GetStreamCount"), 0);
  const struct {
    const char* operation;
    std::string body;
  } kCases[] = {
      {"GetCurrentConfiguration", Stream(3)},
      {"GetCurrentConfiguration", ""},
      {"GetCurrentConfiguration", "<stream><type>video</type><id>-1</id></stream>"},
      {"QueryOptions", Stream(5)},
      {"SaveSettings", "<settings>" + IntSetting("bitrate", 1) + "</settings>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Call(c.operation, c.body),
              (std::vector<std::string>{kClient + "Invalid value for streamID"}));
  }
  EXPECT_EQ(Stored("[Video/Streams/Current/Stream#0]ImageWidth"), "1280");
}

TEST_F(StreamConfigurationServiceTest, ReadsTheCurrentConfigurationOfAStream) {
  const auto reply = Call("GetCurrentConfiguration", Stream(0));
  EXPECT_EQ(
      With(reply, "S - "),
      (std::vector<std::string>{"descriptiveName=Primary Stream", "encoding=H264", "framerate=15",
                                "resolution=1280x720", "sign=false", "bitrate=2000000", "gop=15",
                                "dscp=34", "rateControl=VBR", "profile=High", "gopStructure=IP"}));
  const auto options = With(reply, "O - ");
  ASSERT_GE(options.size(), 4u);
  EXPECT_EQ(options[0], "descriptiveName free 255");
  EXPECT_NE(std::find(options.begin(), options.end(), "dscp range 0 63 34"), options.end());
  EXPECT_NE(options[2].find("framerate dec 30,"), std::string::npos) << options[2];

  // A secondary stream that no media profile uses reads as unconfigured.
  client_->SetValue("[ONVIF/Media/Profile#1]VideoEncoderConfiguration", "");
  const auto secondary = Call("GetCurrentConfiguration", Stream(1));
  EXPECT_EQ(With(secondary, "S - "), (std::vector<std::string>{"descriptiveName="}));
  EXPECT_FALSE(With(secondary, "O - encoding").empty());
}

TEST_F(StreamConfigurationServiceTest, QueriesAnswerTheFilterWithTheOptions) {
  const auto reply =
      Call("QueryOptions", Stream(1) + "<filter>" + TextSetting("encoding", "H264") + "</filter>");
  EXPECT_EQ(With(reply, "S - "), (std::vector<std::string>{"encoding=H264"}));
  const auto encodings = With(reply, "O - encoding ");
  ASSERT_EQ(encodings.size(), 1u);
  EXPECT_NE(encodings[0].find("H264"), std::string::npos);
  const struct {
    std::string filter;
    std::string fault;
  } kCases[] = {
      {DecimalSetting("framerate", "29.97"), "Invalid value for framerate"},
      {Resolution(1000, 500), "Invalid value for resolution"},
      {TextSetting("bitrate", "5"), "bitrate must be an int"},
      {IntSetting("gop", 5) + IntSetting("gop", 6), "gop: duplicate setting found"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fault);
    EXPECT_EQ(Call("QueryOptions", Stream(1) + "<filter>" + c.filter + "</filter>"),
              (std::vector<std::string>{kClient + c.fault}));
  }
}

TEST_F(StreamConfigurationServiceTest, SavesThePrimaryStream) {
  const auto reply = Call("SaveSettings", Stream(0) + "<settings>" + H264(960, 540, "10") +
                                              IntSetting("brightness", 4) + "</settings>");
  EXPECT_EQ(reply, Ok("SaveSettings"));
  EXPECT_EQ(Stored("[Video/Streams/Current/Stream#0]ImageWidth"), "960");
  EXPECT_EQ(Stored("[Video/Streams/Current/Stream#0]Framerate.fpks"), "10000");
  EXPECT_EQ(Stored("[Video/Streams/Current]ConfigurationName"), "");
  const auto read = With(Call("GetCurrentConfiguration", Stream(0)), "S - ");
  EXPECT_NE(std::find(read.begin(), read.end(), "resolution=960x540"), read.end());
  EXPECT_NE(std::find(read.begin(), read.end(), "framerate=10"), read.end());
  // A duplicate fails before anything is saved.
  EXPECT_EQ(Call("SaveSettings", Stream(0) + "<settings>" + Resolution(1280, 720) +
                                     Resolution(1280, 720) + "</settings>"),
            (std::vector<std::string>{kClient + "resolution: duplicate setting found"}));
  EXPECT_EQ(Stored("[Video/Streams/Current/Stream#0]ImageWidth"), "960");
}

TEST_F(StreamConfigurationServiceTest, MulticastSettingsAreReportedAllOrNone) {
  auto multicast = [] {
    return With(With(Call("GetCurrentConfiguration", Stream(0)), "S - "), "multicast");
  };
  EXPECT_TRUE(multicast().empty());
  EXPECT_EQ(Call("SaveSettings", Stream(0) + "<settings>" + H264(1280, 720, "15") +
                                     IntSetting("multicastTTL", 12) + "</settings>"),
            Ok("SaveSettings"));
  const auto four = multicast();
  ASSERT_EQ(four.size(), 4u) << ::testing::PrintToString(four);
  EXPECT_EQ(four[2], "TTL=12");
}

TEST_F(StreamConfigurationServiceTest, SaveAllSettingsChecksItsEntries) {
  const struct {
    std::string list;
    std::string fault;
  } kCases[] = {
      {"<streamIDSettings>" + Stream(0) + "</streamIDSettings>", "settings element was missing"},
      {"<streamIDSettings><settings/></streamIDSettings>", "stream element was missing"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fault);
    EXPECT_EQ(Call("SaveAllSettings", "<streamSettingsList>" + c.list + "</streamSettingsList>"),
              (std::vector<std::string>{kClient + c.fault}));
  }
}

TEST_F(StreamConfigurationServiceTest, SaveAllSettingsTurnsAnUnspecifiedSecondaryIntoJpeg) {
  const std::string primary = TextSetting("encoding", "H264") + Resolution(1280, 720) +
                              DecimalSetting("framerate", "15") + IntSetting("bitrate", 2000000);
  const auto reply = Call("SaveAllSettings", "<streamType>video</streamType><streamSettingsList>" +
                                                 Entry(0, primary) + "</streamSettingsList>");
  EXPECT_EQ(reply, Ok("SaveAllSettings"));
  // H.264 completed to High, CVBR, IP and the default GOP length.
  EXPECT_EQ(Stored("[Video/Streams/Current/Stream#0]Profile"), "High");
  EXPECT_EQ(Stored("[Video/Streams/Current/Stream#0]RateControl"), "CVBR");
  EXPECT_EQ(Stored("[Video/Streams/Current/Stream#0]GopStructure"), "IP");
  EXPECT_NE(Stored("[Video/Streams/Current/Stream#0]Gop"), "0");
  EXPECT_EQ(Stored("[Video/Streams/Current/Stream#1]Encoding"), "JPEG");
  EXPECT_EQ(Stored("[ONVIF/Media/Profile#1]VideoEncoderConfiguration"), "");
  EXPECT_EQ(Stored("[ONVIF/Media/Profile#0]VideoEncoderConfiguration"), "0");
}

// The shipped streams saved as they are: the secondary stream's 640x360 is
// kept, not moved to the 640x352 quick-view frame that its encoder lacks.
TEST_F(StreamConfigurationServiceTest, SaveAllSettingsKeepsTheShippedSecondaryStream) {
  const std::string list = Entry(0, H264(1280, 720, "15")) + Entry(1, H264(640, 360, "15", 500000));
  EXPECT_EQ(Call("SaveAllSettings", "<streamSettingsList>" + list + "</streamSettingsList>"),
            Ok("SaveAllSettings"));
  EXPECT_EQ(Stored("[Video/Streams/Current/Stream#1]ImageWidth"), "640");
  EXPECT_EQ(Stored("[Video/Streams/Current/Stream#1]ImageHeight"), "360");
  EXPECT_EQ(Stored("[Video/Streams/Current/Stream#1]Encoding"), "H264");
  EXPECT_EQ(Stored("[Video/Streams/Current/Stream#2]ImageHeight"), "352");
}

TEST_F(StreamConfigurationServiceTest, SaveAllSettingsAdjustsBitratesThatDoNotFit) {
  const std::string list =
      Entry(0, H264(1280, 720, "15")) + Entry(1, H264(960, 540, "15", 40000000));
  log_.Clear();
  const auto reply =
      Call("SaveAllSettings", "<streamSettingsList>" + list + "</streamSettingsList>");
  EXPECT_EQ(reply, Ok("SaveAllSettings"));
  EXPECT_EQ(Logged("SaveConfiguration failed with exception 'Invalid configuration', trying to "
                   "adjust bitrates"),
            1);
  EXPECT_LT(std::stoi(Stored("[Video/Streams/Current/Stream#1]Bitrate.bps")), 40000000);
  EXPECT_EQ(Logged("Adjusting stream 1 bitrate from 40000000 to "), 1);
}

TEST_F(StreamConfigurationServiceTest, AllStreamQueriesReportUtilisation) {
  const auto reply = Call("GetAllCurrentConfiguration", "<streamType>video</streamType>");
  std::vector<std::string> resources;
  for (const std::string& u : With(reply, "U "))
    resources.push_back(u.substr(0, u.find(' ')));
  EXPECT_EQ(resources,
            (std::vector<std::string>{"ipipe", "dsp", "coprocessor", "bandwidth", "cpu"}));
  EXPECT_FALSE(With(reply, "S 0 encoding=H264").empty());
  EXPECT_FALSE(With(reply, "S 1 encoding=H264").empty());
  const auto query =
      Call("QueryAllOptions", "<streamSettingsList>" + Entry(1, TextSetting("encoding", "H264")) +
                                  "<streamIDSettings><stream><type>audio</type><id>0</id></stream>"
                                  "<settings>" +
                                  IntSetting("gop", 1) + IntSetting("gop", 1) +
                                  "</settings></streamIDSettings></streamSettingsList>");
  EXPECT_TRUE(With(query, "F ").empty()) << ::testing::PrintToString(query);
  // Completed to High, CVBR, IP and the default GOP length.
  const auto second = With(query, "S 1 ");
  ASSERT_GE(second.size(), 8u);
  EXPECT_EQ(
      std::vector<std::string>(second.begin(), second.begin() + 8),
      (std::vector<std::string>{"descriptiveName=", "encoding=H264", "sign=false", "gop=30",
                                "dscp=34", "rateControl=CVBR", "profile=High", "gopStructure=IP"}));
  EXPECT_EQ(With(query, "U ").size(), 5u);
}

TEST_F(StreamConfigurationServiceTest, PresetsComeFromTheSettingsServer) {
  const auto presets = With(Call("GetPresets", ""), "P ");
  EXPECT_EQ(presets, (std::vector<std::string>{"HD 720p true", "Full HD true", "VGA 4:3 true"}));
  EXPECT_EQ(Call("GetCurrentPresetName", ""), (std::vector<std::string>{"V presetName HD 720p"}));
  EXPECT_EQ(Call("SaveSettings", Stream(0) + "<settings>" + H264(960, 540, "15") + "</settings>"),
            Ok("SaveSettings"));
  EXPECT_EQ(Call("GetCurrentPresetName", ""), (std::vector<std::string>{"V presetName custom"}));
}

TEST_F(StreamConfigurationServiceTest, PresetsThatCannotBeBuiltAreLeftOut) {
  // A size the camera lacks cannot be built at all; bit rates beyond the
  // network's bandwidth build but do not fit.
  core::IniFile extra;
  extra.LoadFromString(
      "[Video/Streams/Preset#4]\nName = Broken\n"
      "[Video/Streams/Preset#4/Stream#0]\nEncoding = H264\nImageWidth = 1000\n"
      "ImageHeight = 540\nFramerate.fpks = 15000\nBitrate.bps = 2000000\nGop = 15\n"
      "[Video/Streams/Preset#5]\nName = Too Much\n"
      "[Video/Streams/Preset#5/Stream#0]\nEncoding = H264\nImageWidth = 1280\n"
      "ImageHeight = 720\nFramerate.fpks = 15000\nBitrate.bps = 2000000\nGop = 15\n"
      "[Video/Streams/Preset#5/Stream#1]\nEncoding = H264\nImageWidth = 640\n"
      "ImageHeight = 360\nFramerate.fpks = 15000\nBitrate.bps = 40000000\nGop = 15\n"
      "[Video/Streams/Preset#5/Stream#2]\nEncoding = JPEG\nImageWidth = 640\n"
      "ImageHeight = 352\nFramerate.fpks = 1000\nBitrate.bps = 1000000\n");
  client_->MergeSettings(extra);
  const auto reply = Call("GetPresets", "");
  EXPECT_EQ(With(reply, "P "), (std::vector<std::string>{"HD 720p true", "Full HD true",
                                                         "VGA 4:3 true", "Too Much false"}));
  // Presets are read as settings only: "sign" is reported.
  EXPECT_FALSE(With(reply, "S 0 sign=false").empty());
}

TEST_F(StreamConfigurationServiceTest, AllSettingsOfBothMainStreams) {
  // Streams no media profile uses are not cleared here.
  client_->SetValue("[ONVIF/Media/Profile#1]VideoEncoderConfiguration", "");
  const auto reply = Call("GetAllSettings", "");
  EXPECT_TRUE(With(reply, "O ").empty());
  const auto second = With(reply, "S 1 ");
  ASSERT_GE(second.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(second.begin(), second.begin() + 5),
            (std::vector<std::string>{"descriptiveName=Secondary Stream", "encoding=H264",
                                      "framerate=15", "resolution=640x360", "sign=false"}));
  EXPECT_FALSE(With(reply, "S 0 resolution=1280x720").empty());
}

TEST_F(StreamConfigurationServiceTest, DynamicSettingsNeedAList) {
  EXPECT_EQ(Call("ApplyDynamicSettings", "<streamType>video</streamType>"),
            (std::vector<std::string>{kClient + "Missing: streamSettingsList"}));
}

}  // namespace
}  // namespace tavik::vorlan
