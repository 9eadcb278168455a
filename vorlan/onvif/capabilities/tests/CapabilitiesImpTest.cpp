// The hardware counts object inside scripts/isolate: the simulated bus
// providers (alarm, relay, audio, serial port, video input source and a
// stream information service that records the stream names it is asked for)
// on a private dbus-daemon; for the streams also the IPC broker with
// recording targets of the encoder chain, the settings server with the
// shipped capability settings and the stream configuration object over them.
#include "tavik/vorlan/dc/CapabilitiesImp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BrokerPeerTest.h"
#include "PeerProcesses.h"
#include "SimulatedProviders.h"
#include "TestBus.h"
#include "tavik/core/IniFile.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/IAudioProvider.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "tavik/vorlan/imp/MsgBusImp.h"
#include "tavik/vorlan/imp/PositioningImp.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/imp/RtpImp.h"
#include "tavik/vorlan/imp/StreamConfigurationImp.h"
#include "vmark/test/audio_param_recorder.h"
#include "vmark/test/castrel_stream_config_recorder.h"
#include "vmark/test/image_sensor_recorder.h"
#include "vmark/test/img_param_recorder.h"
#include "vmark/test/rtp_stream_config_recorder.h"
#include "vmark/test/rtsp_server_config_recorder.h"

namespace tavik::vorlan::dc {
namespace {

using imp::AudioConfigurationImp;
using imp::MsgBusImp;
using imp::PositioningImp;
using tavik::testing::ChildProcess;
using tavik::testing::SimulatedProviders;
using tavik::testing::WaitUntil;
using AudioImp = imp::ProviderImp<interfaces::IAudioProvider>;
using NetworkingImp = imp::ProviderImp<interfaces::INetworkingV2Provider>;

constexpr const char* kStreamInfo = "com.vantrel.video.streamInfo";

const char* const kProviders = R"({
  "alarmBanks": [{"name": "Input", "count": 3}, {"name": "Virtual", "dynamic": true, "count": 8}],
  "relayBanks": [{"name": "Output", "count": 2}],
  "audioInputs": 2, "audioOutputs": 0, "serialPorts": 1, "videoInputSources": 4,
  "streamInfo": {"stream1": [2, 10], "stream2": [1, 4], "": [7, 9]}
})";

std::string Code(const char (&four)[5]) {
  return std::to_string(static_cast<int>(AudioConfigurationImp::FourCc(four)));
}
const std::string kH264 = Code("H264");
const std::string kJpeg = Code("JPEG");

// The stream information calls the providers received since the last look.
std::vector<std::string> StreamInfoCalls(msgbus::IMsgBus* bus) {
  std::vector<std::string> out;
  for (const auto& call : SimulatedProviders::Calls(bus)) {
    if (call.interface == kStreamInfo)
      out.push_back(call.text);
  }
  SimulatedProviders::ClearCalls(bus);
  return out;
}

// An environment with only the bus connection, the audio provider object and
// the counts object registered, so that no positioning object exists until
// the test adds one.
TEST(CapabilitiesCounts, CountsComeFromTheProvidersAndPanTiltFromThePositioningObject) {
  if (!getenv("TAVIK_ISOLATED"))
    GTEST_SKIP() << "needs scripts/isolate";
  tavik::testing::SharedBusDaemon();
  SimulatedProviders providers(kProviders);
  ServiceRegistry registry;
  for (const TypeInfo& type :
       {TypeInfo::Of<MsgBusImp>(), TypeInfo::Of<AudioImp>(), TypeInfo::Of<CapabilitiesImp>()})
    registry.RegisterImp(type, ServiceRegistry::getInst()->GetSpawnFunction(type));
  VorlanEnv env(core::IniFile(), nullptr);
  env.ReplaceServiceRegistry(&registry);

  ASSERT_EQ(CapabilitiesImp::TrySummonFrom(&env), &CapabilitiesImp::SummonFrom(&env));
  const CapabilitiesImp& caps = CapabilitiesImp::SummonFrom(&env);
  msgbus::IMsgBus* bus = &MsgBusImp::GetMsgBus(&env);
  SimulatedProviders::ClearCalls(bus);
  EXPECT_EQ(caps.GetHardwareAlarmCount(), 11);
  EXPECT_EQ(caps.GetHardwareRelayCount(), 2);
  EXPECT_EQ(caps.GetHardwareAudioInputCount(), 2);
  EXPECT_EQ(caps.GetHardwareAudioOutputCount(), 0);
  EXPECT_EQ(caps.GetHardwareSerialPortCount(), 1);
  EXPECT_EQ(caps.GetVideoInputSourceCount(), 4);
  // The audio counts go to the audio provider on every call.
  EXPECT_EQ(caps.GetHardwareAudioInputCount(), 2);
  int audio_calls = 0;
  for (const auto& call : SimulatedProviders::Calls(bus))
    audio_calls += call.interface == "com.vantrel.audio" ? 1 : 0;
  EXPECT_EQ(audio_calls, 3);

  EXPECT_FALSE(caps.SupportsPanTilt());
  EXPECT_FALSE(caps.SupportsZoom());
  env.AddImp(TypeInfo::Of<PositioningImp>(), new PositioningImp(nullptr, nullptr, &env));
  EXPECT_TRUE(caps.SupportsPanTilt());
  EXPECT_FALSE(caps.SupportsZoom());
}

TEST(CapabilitiesCounts, AnotherClassUnderTheTypeIsRefusedByName) {
  if (!getenv("TAVIK_ISOLATED"))
    GTEST_SKIP() << "needs scripts/isolate";
  VorlanEnv env(core::IniFile(), nullptr);
  try {
    CapabilitiesImp::SummonFrom(&env);
    ADD_FAILURE() << "summoned without a registry";
  } catch (const osa::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("No imp with type"), std::string::npos) << e.what();
  }
  // An audio provider object recorded under the counts object's type.
  tavik::testing::SharedBusDaemon();
  ServiceRegistry registry;
  registry.RegisterImp(TypeInfo::Of<MsgBusImp>(),
                       ServiceRegistry::getInst()->GetSpawnFunction(TypeInfo::Of<MsgBusImp>()));
  env.ReplaceServiceRegistry(&registry);
  env.AddImp(TypeInfo::Of<CapabilitiesImp>(), AudioImp::Spawn(&env));
  EXPECT_EQ(CapabilitiesImp::TrySummonFrom(&env), nullptr);
  try {
    CapabilitiesImp::SummonFrom(&env);
    ADD_FAILURE() << "summoned an object of another class";
  } catch (const osa::Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Invalid type registered for imp" + TypeInfo::Of<CapabilitiesImp>().ToString());
  }
}

struct BrokerQuery : vmark::test::BrokerPeerTest {
  using BrokerPeerTest::Registered;
};

// The network configuration service, as far as the stream configuration
// object asks it: the RTSP port.
class Networking : public interfaces::INetworkingV2Provider {
 public:
  std::string Get(const std::string&) override {
    return R"({"[IPv4/Actual]Address":"10.1.2.3","[RTSP]Port":554})";
  }
};

class CapabilitiesStreams : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!getenv("TAVIK_ISOLATED"))
      return;
    tavik::testing::SharedBusDaemon();
    providers_ = new SimulatedProviders(kProviders);
    const std::string dir = "/tmp/capabilities-streams";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/defaults");
    std::filesystem::copy_file(
        std::string(TAVIK_SOURCE_DIR) + "/hosts/settings-server/defaults/video-capabilities.ini",
        dir + "/defaults/video-capabilities.ini");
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
    for (const auto& target : targets_)
      ASSERT_TRUE(target->registered()) << target->identifier();
    ASSERT_TRUE(BrokerQuery::Registered("img_param", "img_param"));

    client_ = new settings::TavikSettingsClient(settings::TavikSettingsClient::kMultiThreaded);
    env_ = new VorlanEnv(client_);
    // The address lookups of the streaming module ask this service too,
    // instead of opening a bus connection of their own.
    networking_ = new Networking();
    osa::NetworkUtils::SetProvider(networking_);
    env_->AddImp(TypeInfo::Of<NetworkingImp>(), new NetworkingImp(new Networking()));
    ASSERT_NE(imp::StreamConfigurationImp::TryGet(), nullptr);
    bus_ = &MsgBusImp::GetMsgBus(env_);
  }
  static void TearDownTestSuite() {
    delete env_;
    env_ = nullptr;
    osa::NetworkUtils::SetProvider(nullptr);
    delete networking_;
    delete client_;
    targets_.clear();
    delete journal_;
    delete broker_;
    delete settings_server_;
    delete providers_;
  }
  void SetUp() override {
    if (!getenv("TAVIK_ISOLATED"))
      GTEST_SKIP() << "needs scripts/isolate";
    ASSERT_NE(env_, nullptr);
    Baseline();
    imp::RtpImp::Get()->SetVideoUseRtp(tStream::kSecond, true);
    client_->SetValue("[Video/Streams/Current/Stream#0]RtspUnicastUrl", "rtsp://localhost/stream1");
    client_->SetValue("[Video/Streams/Current/Stream#1]RtspUnicastUrl", "rtsp://localhost/stream2");
    SimulatedProviders::ClearCalls(bus_);
  }

  // The encoder chain at rest: an H.264 primary and secondary stream.
  static void Baseline() {
    const std::vector<std::pair<std::string, std::vector<std::string>>> kAnswers = {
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
        {"record_video get_signing_mode", {"0"}},
        {"view_video get_signing_mode", {"0"}},
        {"rtsp_server_config get_server_config", {"554", "86", "60"}},
        {"image_sensor get_dimensions 0", {"1920", "1080"}},
        {"image_sensor get_border 0", {"0", "0", "0", "0"}},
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
    for (const auto& [call, outputs] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"audio_param get_audio_source 5 1", {"0"}},
             {"audio_param get_audio_type 5 1", {Code("ULAW")}},
             {"audio_param get_audio_rate 5 1", {"8000"}},
             {"audio_param get_audio_frame_size 5 1", {"320"}},
             {"audio_param get_audio_volume 5 1", {"60"}}})
      journal_->Answer(call, outputs);
  }

  static std::list<AvailableStream> Streams() {
    std::list<AvailableStream> streams;
    CapabilitiesImp::SummonFrom(env_).GetAvailableStreams(streams);
    return streams;
  }

  static inline SimulatedProviders* providers_ = nullptr;
  static inline ChildProcess* settings_server_ = nullptr;
  static inline vmark::test::BrokerProcess* broker_ = nullptr;
  static inline vmark::test::Journal* journal_ = nullptr;
  static inline std::vector<std::unique_ptr<vmark::test::RecordingTarget>> targets_;
  static inline settings::TavikSettingsClient* client_ = nullptr;
  static inline VorlanEnv* env_ = nullptr;
  static inline msgbus::IMsgBus* bus_ = nullptr;
  static inline Networking* networking_ = nullptr;
};

TEST_F(CapabilitiesStreams, CompressionFormatsAreThePrimaryStreamsEncodings) {
  std::list<std::string> formats{"kept"};
  CapabilitiesImp::SummonFrom(env_).GetSupportedCompressionFormats(formats);
  std::list<std::string> expected{"kept"};
  imp::StreamConfigurationImp::Get()
      ->CreateStreamConfigurator(tStream::kFirst, ResourceCollection::EMPTY)
      ->GetEncodingOptions(tStream::kFirst, expected);
  EXPECT_EQ(formats, expected);
  ASSERT_GE(formats.size(), 2u);
  EXPECT_NE(std::find(formats.begin(), formats.end(), "H264"), formats.end());
}

TEST_F(CapabilitiesStreams, AvailableStreamsAskCurrentThenGuaranteedByPathName) {
  const struct {
    const char* name;
    std::vector<std::string> secondary_encode;  // the encoder chain's answer
    bool secondary_rtp;  // a JPEG stream over RTP is motion JPEG, else plain JPEG
    const char* primary_url;
    std::vector<int> records;  // current, guaranteed, type per record
    std::vector<std::string> calls;
  } kCases[] = {
      {"both H.264",
       {kH264, "500000", "15"},
       true,
       "rtsp://localhost/stream1",
       {2, 10, 0, 1, 4, 1},
       {"GetCurrentVideoConnections [\"stream1\"]", "GetGuaranteedVideoConnections [\"stream1\"]",
        "GetCurrentVideoConnections [\"stream2\"]", "GetGuaranteedVideoConnections [\"stream2\"]"}},
      {"motion JPEG secondary",
       {kJpeg, "500000", "15"},
       true,
       "rtsp://localhost/stream1",
       {2, 10, 0, 1, 4, 1},
       {"GetCurrentVideoConnections [\"stream1\"]", "GetGuaranteedVideoConnections [\"stream1\"]",
        "GetCurrentVideoConnections [\"stream2\"]", "GetGuaranteedVideoConnections [\"stream2\"]"}},
      {"JPEG secondary",
       {kJpeg, "500000", "15"},
       false,
       "rtsp://localhost/stream1",
       {2, 10, 0},
       {"GetCurrentVideoConnections [\"stream1\"]", "GetGuaranteedVideoConnections [\"stream1\"]"}},
      {"secondary without bit rate",
       {kH264, "0", "15"},
       true,
       "rtsp://localhost/stream1",
       {2, 10, 0},
       {"GetCurrentVideoConnections [\"stream1\"]", "GetGuaranteedVideoConnections [\"stream1\"]"}},
      {"empty path",
       {kJpeg, "500000", "15"},
       false,
       "rtsp://localhost",
       {7, 9, 0},
       {"GetCurrentVideoConnections [\"\"]", "GetGuaranteedVideoConnections [\"\"]"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    journal_->Answer("img_param get_encode 1 1", c.secondary_encode);
    ASSERT_TRUE(imp::RtpImp::Get()->SetVideoUseRtp(tStream::kSecond, c.secondary_rtp));
    client_->SetValue("[Video/Streams/Current/Stream#0]RtspUnicastUrl", c.primary_url);
    SimulatedProviders::ClearCalls(bus_);
    std::vector<int> records;
    for (const AvailableStream& s : Streams()) {
      records.push_back(s.currentConnections);
      records.push_back(s.guaranteedConnections);
      records.push_back(s.streamType);
    }
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(StreamInfoCalls(bus_), c.calls);
  }
}

TEST_F(CapabilitiesStreams, AFailingStreamInformationServicePassesItsErrorOn) {
  SimulatedProviders::FailMethod(bus_, "GetGuaranteedVideoConnections",
                                 "org.freedesktop.DBus.Error.Failed");
  EXPECT_ANY_THROW(Streams());
  SimulatedProviders::FailMethod(bus_, "GetGuaranteedVideoConnections", "");
  EXPECT_EQ(Streams().size(), 2u);
}

}  // namespace
}  // namespace tavik::vorlan::dc
