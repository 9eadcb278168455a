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
#include <functional>
#include <list>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BrokerPeerTest.h"
#include "PeerProcesses.h"
#include "SimulatedProviders.h"
#include "TestBus.h"
#include "soapH.h"
#include "tavik/core/Delegate.h"
#include "tavik/core/IniFile.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/IAudioProvider.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VantrelService.h"
#include "tavik/vorlan/VantrelServiceRegistryManager.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/dc/DeviceCapabilitiesHelper.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "tavik/vorlan/imp/MsgBusImp.h"
#include "tavik/vorlan/imp/PositioningImp.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/imp/RtpImp.h"
#include "tavik/vorlan/imp/StreamConfigurationImp.h"
#include "tavik/vorlan/onvif/MediaProfiles.h"
#include "tavik/vorlan/testing/TestService.h"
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

const char* const kServices = R"(<services>
  <service name="Zeta" serviceId="urn:vantrel-com:serviceId:Zeta-1" url="/control/Zeta-1"
           ns="urn:schemas-vantrel-com:service:Zeta:1" deviceType="urn:b"/>
  <service name="Alpha" serviceId="urn:vantrel-com:serviceId:Alpha-1" url="/control/Alpha-1"
           ns="urn:schemas-vantrel-com:service:Alpha:1" deviceType="urn:a"/>
  <service name="Beta" serviceId="urn:vantrel-com:serviceId:Beta-1" url="/control/Beta-1"
           ns="urn:schemas-vantrel-com:service:Beta:1" deviceType="urn:a"/>
</services>
)";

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
    // The device's own services, without the registry's bus server.
    auto* registry = new VantrelServiceRegistryManager(
        env_, core::CreateDelegate(&changes_, &Changes::OnChange));
    registry->Init(kServices);
    env_->AddImp(TypeInfo::Of<VantrelServiceRegistryManager>(), registry);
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
  struct Changes {
    void OnChange() {}
  };
  static inline Changes changes_;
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

// A fault of the service: Sender, the subcode, no second level, and the
// detail repeating the reason.
void ExpectServiceFault(const std::function<void()>& call, const std::string& subcode,
                        const std::string& reason) {
  try {
    call();
    ADD_FAILURE() << "no fault";
  } catch (const IFaultException& e) {
    EXPECT_TRUE(e.IsSenderFault());
    EXPECT_EQ(e.GetSubcode(), subcode);
    EXPECT_EQ(e.GetSecondSubcode(), "");
    EXPECT_EQ(std::string(e.what()), reason);
    ASSERT_EQ(e.GetDetailType(), SOAP_TYPE_faultExt__InvalidArgumentFault);
    const auto* detail = static_cast<const faultExt__InvalidArgumentFault*>(e.GetDetail());
    ASSERT_NE(detail->faultExt__description, nullptr);
    EXPECT_EQ(std::string(detail->faultExt__description), reason);
  }
}

class Request {
 public:
  Request() : soap_(soap_new()) { SoapData(soap_).SaveXHost("10.0.0.7:8080"); }
  ~Request() {
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  SoapContext* context() { return &context_; }

 private:
  soap* soap_;
  SoapContext context_{soap_};
};

TEST(DeviceCapabilityMappings, EncodingsFormatsAndStreamTypes) {
  const struct {
    std::list<std::string> encodings;
    const char* best;
  } kBest[] = {{{"JPEG", "MJPEG"}, "MJPEG"},
               {{"MPEG4", "H264"}, "H264"},
               {{"JPEG"}, "JPEG"},
               {{"MJPEG", "MPEG4"}, "MPEG4"}};
  for (const auto& c : kBest)
    EXPECT_EQ(BestAvailableEncoding(c.encodings), c.best);

  const struct {
    StreamDescription::tEncodingType encoding;
    bool has_format;
    DeviceCapability__CompressionFormat format;
    const char* name;
  } kFormats[] = {
      {StreamDescription::kEncodingMpeg4, true, DeviceCapability__CompressionFormat__MPEG_4,
       "MPEG4"},
      {StreamDescription::kEncodingH264, true, DeviceCapability__CompressionFormat__H_DOT264,
       "H264"},
      {StreamDescription::kEncodingJpeg, true, DeviceCapability__CompressionFormat__JPEG, "JPEG"},
      {StreamDescription::kEncodingMjpeg, true, DeviceCapability__CompressionFormat__MJPEG,
       "MJPEG"},
      {StreamDescription::kEncodingNone, false, {}, nullptr},
      {StreamDescription::kEncodingPcmU, false, {}, nullptr},
  };
  Request request;
  for (const auto& c : kFormats) {
    DeviceCapability__CompressionFormat format{};
    EXPECT_EQ(ToCompressionFormat(c.encoding, format), c.has_format) << c.encoding;
    if (!c.has_format)
      continue;
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(DeviceCapabilitiesHelper::ToEncodingType(format), c.encoding);
    EXPECT_EQ(GetMatchingFormat(request.context(), c.name), c.format);
  }
  EXPECT_EQ(
      DeviceCapabilitiesHelper::ToEncodingType(static_cast<DeviceCapability__CompressionFormat>(7)),
      StreamDescription::kEncodingInvalid);
  ExpectServiceFault([&] { GetMatchingFormat(request.context(), "VP8"); },
                     "DeviceCapability:InvalidCompressionFormat",
                     "The argument 'VP8' supplied to the method is not valid.");

  DeviceCapability__GOPStructure gop{};
  ASSERT_TRUE(FromGopStructType(StreamDescription::kGopIP, gop));
  EXPECT_EQ(gop, DeviceCapability__GOPStructure__IP);
  ASSERT_TRUE(FromGopStructType(StreamDescription::kGopIBBrBP, gop));
  EXPECT_EQ(gop, DeviceCapability__GOPStructure__IBBrBP);
  EXPECT_FALSE(FromGopStructType(StreamDescription::kGopUnset, gop));

  EXPECT_EQ(ToStreamType(tStream::kFirst), DeviceCapability__StreamType__Primary);
  EXPECT_EQ(ToStreamType(tStream::kSecond), DeviceCapability__StreamType__Secondary);
  try {
    ToStreamType(tStream::kThird);
    ADD_FAILURE() << "the quick-view stream has a service type";
  } catch (const osa::Exception& e) {
    EXPECT_STREQ(e.what(), "Unsupported stream type, when trying to convert to gsoap type");
  }
  ExpectServiceFault([&] { ThrowInsufficientResourceFault(request.context()); },
                     "DeviceCapability:InsufficientResources",
                     "Insufficient resources to enable service(s).");
  ExpectServiceFault([&] { ThrowInvalidNameSpaceFault(request.context(), "urn:x"); },
                     "DeviceCapability:InvalidServiceNamespace",
                     "The service namespace 'urn:x' supplied to the method is not valid.");
  ExpectServiceFault(
      [&] {
        ThrowIncompatibleConfigurationFault(request.context(), StreamDescription::kEncodingH264);
      },
      "DeviceCapability:IncompatibleConfiguration",
      "The argument 'H264' supplied to the method is not compatible with existing stream format.");
}

class DeviceCapabilityHelperTest : public CapabilitiesStreams {
 protected:
  // The stored streams, to be compared after every call.
  static std::string Stored() {
    core::IniFile ini;
    client_->GetSettings(std::string("Video/Streams/Current*"), ini);
    std::ostringstream text;
    ini.SaveToStream(text);
    return text.str();
  }
  void SetUp() override {
    CapabilitiesStreams::SetUp();
    before_ = Stored();
  }
  void TearDown() override {
    if (env_ != nullptr) {
      EXPECT_EQ(Stored(), before_);
    }
  }
  Request request_;
  std::string before_;
};

TEST_F(DeviceCapabilityHelperTest, DeviceCapabilitiesCarryTheCountsFormatsAndStreams) {
  const DeviceCapabilitiesHelper helper(request_.context());
  const DeviceCapability__Capability* caps = helper.GetDeviceCapabilities();
  const struct {
    const char* name;
    const DeviceCapability__Count* count;
    int expected;
  } kCounts[] = {{"Alarms", caps->Alarms, 11},
                 {"Relays", caps->Relays, 2},
                 {"AudioIn", caps->AudioIn, 2},
                 {"AudioOut", caps->AudioOut, 0},
                 {"VideoSources", caps->VideoSources, 4},
                 {"SerialPorts", caps->SerialPorts, 1}};
  for (const auto& c : kCounts) {
    ASSERT_NE(c.count, nullptr) << c.name;
    ASSERT_NE(c.count->count, nullptr) << c.name;
    EXPECT_EQ(*c.count->count, c.expected) << c.name;
  }
  ASSERT_NE(caps->PTZCapability, nullptr);
  EXPECT_FALSE(caps->PTZCapability->IsPanTiltSupported);
  EXPECT_FALSE(caps->PTZCapability->IsZoomSupported);
  std::list<std::string> names;
  GetEmptyStreamConfig()->GetEncodingOptions(tStream::kFirst, names);
  ASSERT_NE(caps->CompressionFormats, nullptr);
  ASSERT_EQ(caps->CompressionFormats->__sizeCompressionFormat, static_cast<int>(names.size()));
  int i = 0;
  for (const std::string& name : names)
    EXPECT_EQ(caps->CompressionFormats->CompressionFormat[i++],
              GetMatchingFormat(request_.context(), name));
  ASSERT_NE(caps->AvailableStreams, nullptr);
  ASSERT_EQ(caps->AvailableStreams->__sizeAvailableStream, 2);
  const DeviceCapability__AvailableStream* s = caps->AvailableStreams->AvailableStream;
  EXPECT_EQ(s[0].StreamType, DeviceCapability__StreamType__Primary);
  EXPECT_EQ(s[0].TotalAvailable, 10);
  EXPECT_EQ(s[0].InUse, 2);
  EXPECT_EQ(s[1].StreamType, DeviceCapability__StreamType__Secondary);
  EXPECT_EQ(s[1].TotalAvailable, 4);
  EXPECT_EQ(s[1].InUse, 1);
}

TEST_F(DeviceCapabilityHelperTest, CurrentConfigurationMapsTheEncoderChainsStreams) {
  const DeviceCapabilitiesHelper helper(request_.context());
  const DeviceCapability__StreamConfiguration* config = helper.GetCurrentStreamConfiguration();
  ASSERT_NE(config->PrimaryStreamSetting, nullptr);
  ASSERT_NE(config->SecondaryStreamSetting, nullptr);
  const DeviceCapability__StreamSetting& p = *config->PrimaryStreamSetting;
  EXPECT_EQ(p.CompressionFormat, DeviceCapability__CompressionFormat__H_DOT264);
  EXPECT_EQ(p.Bitrate, 2000000);
  EXPECT_EQ(p.GOP, 15);
  EXPECT_STREQ(p.FrameRate, "15");
  ASSERT_NE(p.Resolution, nullptr);
  EXPECT_EQ(p.Resolution->Width, 1280);
  EXPECT_EQ(p.Resolution->Height, 720);
  ASSERT_NE(p.DSCP, nullptr);
  EXPECT_EQ(*p.DSCP, 34);
  ASSERT_NE(p.CastrelSigning, nullptr);
  ASSERT_NE(p.CastrelSigning->enabled, nullptr);
  EXPECT_FALSE(*p.CastrelSigning->enabled);
  EXPECT_EQ(config->SecondaryStreamSetting->Resolution->Width, 640);
}

TEST_F(DeviceCapabilityHelperTest, SettingsOfHandMadeDescriptions) {
  const DeviceCapabilitiesHelper helper(request_.context());
  auto cfg = GetCurrentStreamConfig();
  StreamDescription& primary = cfg->streams.video.at(0);
  primary.setEncodingType(StreamDescription::kEncodingJpeg);
  primary.setFramesPerKiloSecond(12500);
  StreamDescription& secondary = cfg->streams.video.at(1);
  secondary.setEncodingType(StreamDescription::kEncodingMpeg4);
  secondary.setGopStructure(StreamDescription::kGopIBBrBP);
  const DeviceCapability__StreamConfiguration* config = helper.ToStreamConfiguration(*cfg);
  ASSERT_NE(config->PrimaryStreamSetting, nullptr);
  EXPECT_EQ(config->PrimaryStreamSetting->CompressionFormat,
            DeviceCapability__CompressionFormat__JPEG);
  EXPECT_EQ(config->PrimaryStreamSetting->DSCP, nullptr);
  EXPECT_STREQ(config->PrimaryStreamSetting->FrameRate, "12.5");
  ASSERT_NE(config->SecondaryStreamSetting, nullptr);
  ASSERT_NE(config->SecondaryStreamSetting->GOPStructure, nullptr);
  EXPECT_EQ(*config->SecondaryStreamSetting->GOPStructure, DeviceCapability__GOPStructure__IBBrBP);
  // A stream that is not fully specified is left out.
  secondary.setBitsPerSecond(0);
  EXPECT_EQ(helper.ToStreamConfiguration(*cfg)->SecondaryStreamSetting, nullptr);
}

TEST_F(DeviceCapabilityHelperTest, PrimaryCapabilitiesTakeTheBestEncodingAtItsFirstOptions) {
  const DeviceCapabilitiesHelper helper(request_.context());
  const DeviceCapability__StreamConfiguration* config =
      helper.GetPrimaryStreamCapabilities(StreamDescription::kEncodingNone);
  // The expected values from a configurator cleared the same way.
  auto cfg = GetCurrentStreamConfig();
  cfg->streams.video.at(0).clear();
  cfg->streams.video.at(1).clear();
  std::list<std::string> encodings;
  cfg->GetEncodingOptions(tStream::kFirst, encodings);
  ASSERT_FALSE(encodings.empty());
  const std::string best = BestAvailableEncoding(encodings);
  cfg->streams.video.at(0).setEncodingType(StreamDescription::EncodingNameToType(best));
  std::list<VideoStreamConfigurator::tDim> sizes;
  cfg->GetImageDimensionOptions(tStream::kFirst, sizes);
  ASSERT_FALSE(sizes.empty());

  ASSERT_NE(config->PrimaryStreamSetting, nullptr);
  const DeviceCapability__StreamSetting& p = *config->PrimaryStreamSetting;
  EXPECT_EQ(p.CompressionFormat, GetMatchingFormat(request_.context(), best));
  EXPECT_EQ(p.Resolution->Width, sizes.front().width);
  EXPECT_EQ(p.Resolution->Height, sizes.front().height);
  if (best == "H264") {
    ASSERT_NE(p.GOPStructure, nullptr);
    EXPECT_EQ(*p.GOPStructure, DeviceCapability__GOPStructure__IP);
  }
  EXPECT_FALSE(*p.CastrelSigning->enabled);
  // No media profile uses the secondary stream: it is left out.
  EXPECT_EQ(config->SecondaryStreamSetting, nullptr);

  // With only enabled services, the recommendation is the same.
  const DeviceCapability__StreamConfiguration* recommended =
      helper.GetRecommendedStreamConfiguration({});
  ASSERT_NE(recommended->PrimaryStreamSetting, nullptr);
  EXPECT_EQ(recommended->PrimaryStreamSetting->CompressionFormat, p.CompressionFormat);
  EXPECT_EQ(recommended->PrimaryStreamSetting->Bitrate, p.Bitrate);
  EXPECT_EQ(recommended->PrimaryStreamSetting->GOP, p.GOP);
  EXPECT_STREQ(recommended->PrimaryStreamSetting->FrameRate, p.FrameRate);
  EXPECT_EQ(recommended->PrimaryStreamSetting->Resolution->Width, p.Resolution->Width);
  EXPECT_EQ(recommended->SecondaryStreamSetting, nullptr);
}

TEST_F(DeviceCapabilityHelperTest, FaultsOfTheStreamQuestions) {
  const DeviceCapabilitiesHelper helper(request_.context());
  ExpectServiceFault(
      [&] { helper.GetRecommendedStreamConfiguration({"urn:schemas-vantrel-com:service:None:1"}); },
      "DeviceCapability:InvalidServiceNamespace",
      "The service namespace 'urn:schemas-vantrel-com:service:None:1' supplied to the method is "
      "not valid.");
  std::list<std::string> offered;
  GetEmptyStreamConfig()->GetEncodingOptions(tStream::kSecond, offered);
  // An encoding the secondary stream never offers.
  for (StreamDescription::tEncodingType e :
       {StreamDescription::kEncodingMpeg4, StreamDescription::kEncodingJpeg}) {
    if (std::find(offered.begin(), offered.end(), StreamDescription::EncodingTypeToName(e)) !=
        offered.end())
      continue;
    ExpectServiceFault([&] { helper.GetSecondaryStreamCapabilities(e); },
                       "DeviceCapability:InvalidCompressionFormat",
                       "The argument '" + StreamDescription::EncodingTypeToName(e) +
                           "' supplied to the method is not valid.");
  }
  // The primary stream asked for an encoding it does not offer.
  ExpectServiceFault([&] { helper.GetPrimaryStreamCapabilities(StreamDescription::kEncodingPcmU); },
                     "DeviceCapability:InvalidCompressionFormat",
                     "The argument 'PCMU' supplied to the method is not valid.");
  // The secondary stream's best encoding, offered beside the current primary.
  const DeviceCapability__StreamSetting* secondary =
      helper.GetSecondaryStreamCapabilities(StreamDescription::kEncodingNone);
  ASSERT_NE(secondary, nullptr);
  EXPECT_FALSE(*secondary->CastrelSigning->enabled);
}

TEST_F(DeviceCapabilityHelperTest, ServicesInGroupOrderWithTheRequestsHost) {
  const DeviceCapabilitiesHelper helper(request_.context());
  std::vector<std::string> seen;
  for (const DeviceCapability__Service* s : helper.GetServices()) {
    const VantrelService* service =
        VantrelServiceRegistryManager::SummonFrom(env_).TryGetServiceByNamespace(s->Namespace);
    ASSERT_NE(service, nullptr) << s->Namespace;
    EXPECT_EQ(s->IsEnabled, service->IsEnabled());
    seen.push_back(std::string(s->Namespace) + " " + s->URL);
  }
  EXPECT_EQ(seen,
            (std::vector<std::string>{
                "urn:schemas-vantrel-com:service:Alpha:1 http://10.0.0.7:8080/control/Alpha-1",
                "urn:schemas-vantrel-com:service:Beta:1 http://10.0.0.7:8080/control/Beta-1",
                "urn:schemas-vantrel-com:service:Zeta:1 http://10.0.0.7:8080/control/Zeta-1"}));
}

TEST_F(DeviceCapabilityHelperTest, ASecondaryStreamInAProfileIsReconfiguredToItsMaximum) {
  onvif::MediaProfiles profiles;
  const std::string token = profiles.CreateMediaProfile("viewer", "Viewer");
  profiles.AddVideoSourceConfiguration(token, "0");
  profiles.AddVideoEncoderConfiguration(token, "1");
  const DeviceCapabilitiesHelper helper(request_.context());
  const DeviceCapability__StreamConfiguration* config =
      helper.GetPrimaryStreamCapabilities(StreamDescription::kEncodingNone);
  const DeviceCapability__StreamConfiguration* recommended =
      helper.GetRecommendedStreamConfiguration({"urn:schemas-vantrel-com:service:Alpha:1"});
  profiles.DeleteMediaProfile(token);
  ASSERT_NE(config->PrimaryStreamSetting, nullptr);
  ASSERT_NE(config->SecondaryStreamSetting, nullptr);
  EXPECT_FALSE(*config->SecondaryStreamSetting->CastrelSigning->enabled);
  ASSERT_NE(config->SecondaryStreamSetting->AdvancedSharpening, nullptr);
  EXPECT_FALSE(*config->SecondaryStreamSetting->AdvancedSharpening->enabled);
  ASSERT_NE(recommended->SecondaryStreamSetting, nullptr);
  EXPECT_EQ(recommended->SecondaryStreamSetting->CompressionFormat,
            config->SecondaryStreamSetting->CompressionFormat);
  EXPECT_EQ(recommended->SecondaryStreamSetting->Resolution->Width,
            config->SecondaryStreamSetting->Resolution->Width);
}

// The DeviceCapability service through the runtime's serve steps and the
// dispatcher: each answer is the helper's own record for the same arguments,
// serialised the same way.
class DeviceCapabilityServiceTest : public DeviceCapabilityHelperTest {
 protected:
  static constexpr const char* kHost = "10.0.0.7:8080";

  // The answer to `body`, with the service's namespace as "dc".
  static std::string Serve(const std::string& body, int* error = nullptr) {
    const std::string envelope =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""
        " xmlns:dc=\"urn:schemas-vantrel-com:service:DeviceCapability:1\"><SOAP-ENV:Body>" +
        body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return testing::ServeOne(testing::HttpPost("/control/DeviceCapability-1", envelope), kHost,
                             error);
  }
  // The content of the first element `tag` of `xml`, without the tag itself.
  static std::string Inner(const std::string& xml, const std::string& tag) {
    const std::size_t open = xml.find("<" + tag);
    if (open == std::string::npos)
      return "no <" + tag + "> in " + xml;
    const std::size_t start = xml.find('>', open);
    const std::size_t end = xml.find("</" + tag + ">", start);
    if (start == std::string::npos || end == std::string::npos)
      return "no content of <" + tag + "> in " + xml;
    return xml.substr(start + 1, end - start - 1);
  }
  // A response record as the runtime writes it.
  template <class T>
  static std::string Written(const T& response, int (*write)(struct soap*, const T*)) {
    struct soap* soap = soap_new();
    std::ostringstream out;
    soap->os = &out;
    write(soap, &response);
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
    return out.str();
  }
  // Both namespaces are declared by every answer, fault or not.
  static void ExpectNamespaces(const std::string& answer) {
    EXPECT_NE(answer.find("xmlns:DeviceCapability=\"urn:schemas-vantrel-com:service:"
                          "DeviceCapability:1\""),
              std::string::npos)
        << answer;
    EXPECT_NE(answer.find("xmlns:faultExt=\"urn:schemas-vantrel-com:faultExt:1\""),
              std::string::npos)
        << answer;
  }
};

TEST_F(DeviceCapabilityServiceTest, AnswersAreTheHelpersRecords) {
  const DeviceCapabilitiesHelper helper(request_.context());
  const std::string kSecondaryFormat =
      SupportsEncodingForSecondary(*GetEmptyStreamConfig(), StreamDescription::kEncodingH264)
          ? "H.264"
          : "JPEG";
  const std::string kNs = "urn:schemas-vantrel-com:service:Alpha:1";

  DeviceCapability__GetServicesResponse services;
  services.Services = soap_new_DeviceCapability__Services(request_.context()->getSoap());
  const std::list<DeviceCapability__Service*> list = helper.GetServices();
  std::vector<DeviceCapability__Service> array;
  for (const DeviceCapability__Service* s : list)
    array.push_back(*s);
  services.Services->__sizeService = static_cast<int>(array.size());
  services.Services->Service = array.data();
  ASSERT_EQ(array.size(), 3u);

  DeviceCapability__GetDeviceCapabilityResponse capability;
  capability.Capability = helper.GetDeviceCapabilities();
  DeviceCapability__GetStreamConfigurationsResponse current;
  current.StreamConfiguration = helper.GetCurrentStreamConfiguration();
  DeviceCapability__GetPrimaryStreamCapabilitiesResponse primary_none;
  primary_none.StreamConfiguration =
      helper.GetPrimaryStreamCapabilities(StreamDescription::kEncodingNone);
  DeviceCapability__GetPrimaryStreamCapabilitiesResponse primary_h264;
  primary_h264.StreamConfiguration =
      helper.GetPrimaryStreamCapabilities(StreamDescription::kEncodingH264);
  DeviceCapability__GetSecondaryStreamCapabilitiesResponse secondary;
  secondary.StreamSetting = helper.GetSecondaryStreamCapabilities(
      kSecondaryFormat == "H.264" ? StreamDescription::kEncodingH264
                                  : StreamDescription::kEncodingJpeg);
  DeviceCapability__GetRecommendedStreamConfigurationResponse recommended_none;
  recommended_none.StreamConfiguration = helper.GetRecommendedStreamConfiguration({});
  DeviceCapability__GetRecommendedStreamConfigurationResponse recommended;
  recommended.StreamConfiguration = helper.GetRecommendedStreamConfiguration({kNs});

  const struct {
    const char* name;
    std::string request;
    std::string expected;
    std::string tag;
  } kCases[] = {
      {"services", "<dc:GetServices/>",
       Written(services, &soap_write_DeviceCapability__GetServicesResponse),
       "DeviceCapability:GetServicesResponse"},
      {"capability", "<dc:GetDeviceCapability/>",
       Written(capability, &soap_write_DeviceCapability__GetDeviceCapabilityResponse),
       "DeviceCapability:GetDeviceCapabilityResponse"},
      {"current", "<dc:GetStreamConfigurations/>",
       Written(current, &soap_write_DeviceCapability__GetStreamConfigurationsResponse),
       "DeviceCapability:GetStreamConfigurationsResponse"},
      {"primary without format", "<dc:GetPrimaryStreamCapabilities/>",
       Written(primary_none, &soap_write_DeviceCapability__GetPrimaryStreamCapabilitiesResponse),
       "DeviceCapability:GetPrimaryStreamCapabilitiesResponse"},
      {"primary H.264",
       "<dc:GetPrimaryStreamCapabilities><CompressionFormat>H.264</CompressionFormat>"
       "</dc:GetPrimaryStreamCapabilities>",
       Written(primary_h264, &soap_write_DeviceCapability__GetPrimaryStreamCapabilitiesResponse),
       "DeviceCapability:GetPrimaryStreamCapabilitiesResponse"},
      {"secondary",
       "<dc:GetSecondaryStreamCapabilities><CompressionFormat>" + kSecondaryFormat +
           "</CompressionFormat></dc:GetSecondaryStreamCapabilities>",
       Written(secondary, &soap_write_DeviceCapability__GetSecondaryStreamCapabilitiesResponse),
       "DeviceCapability:GetSecondaryStreamCapabilitiesResponse"},
      {"recommended without namespaces", "<dc:GetRecommendedStreamConfiguration/>",
       Written(recommended_none,
               &soap_write_DeviceCapability__GetRecommendedStreamConfigurationResponse),
       "DeviceCapability:GetRecommendedStreamConfigurationResponse"},
      {"recommended, a namespace twice",
       "<dc:GetRecommendedStreamConfiguration><ServiceNamespaces><ServiceNamespace>" + kNs +
           "</ServiceNamespace><ServiceNamespace>" + kNs +
           "</ServiceNamespace></ServiceNamespaces></dc:GetRecommendedStreamConfiguration>",
       Written(recommended,
               &soap_write_DeviceCapability__GetRecommendedStreamConfigurationResponse),
       "DeviceCapability:GetRecommendedStreamConfigurationResponse"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int error = -1;
    const std::string answer = Serve(c.request, &error);
    EXPECT_EQ(error, 0) << answer;
    EXPECT_NE(answer.find("HTTP/1.1 200"), std::string::npos) << answer;
    ExpectNamespaces(answer);
    const std::string inner = Inner(answer, c.tag);
    EXPECT_EQ(inner, Inner(c.expected, c.tag));
    EXPECT_FALSE(inner.empty());
  }
}

TEST_F(DeviceCapabilityServiceTest, TheHelpersFaultsPassWithTheirSubcodes) {
  const struct {
    const char* name;
    std::string request;
    std::string subcode;
    std::string reason;
  } kCases[] = {
      {"unknown namespace",
       "<dc:GetRecommendedStreamConfiguration><ServiceNamespaces><ServiceNamespace>urn:x"
       "</ServiceNamespace></ServiceNamespaces></dc:GetRecommendedStreamConfiguration>",
       "DeviceCapability:InvalidServiceNamespace",
       "The service namespace 'urn:x' supplied to the method is not valid."},
      {"format the primary stream lacks",
       "<dc:GetPrimaryStreamCapabilities><CompressionFormat>MPEG-4</CompressionFormat>"
       "</dc:GetPrimaryStreamCapabilities>",
       "DeviceCapability:InvalidCompressionFormat",
       "The argument 'MPEG4' supplied to the method is not valid."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int error = 0;
    const std::string answer = Serve(c.request, &error);
    EXPECT_NE(error, 0);
    ExpectNamespaces(answer);
    EXPECT_NE(answer.find("<SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value>"), std::string::npos)
        << answer;
    EXPECT_NE(answer.find("<SOAP-ENV:Value>" + c.subcode + "</SOAP-ENV:Value>"), std::string::npos)
        << answer;
    EXPECT_NE(answer.find(c.reason), std::string::npos) << answer;
    // The detail repeats the reason.
    EXPECT_NE(answer.find("<faultExt:description "), std::string::npos) << answer;
    EXPECT_NE(answer.find(">" + c.reason + "</faultExt:description>"), std::string::npos)
        << answer;
  }
  // The service has no GetStreamCapabilities: answered as any operation
  // that a service lacks.
  int error = 0;
  const std::string answer = Serve("<dc:GetStreamCapabilities/>", &error);
  EXPECT_EQ(error, SOAP_NO_METHOD) << answer;
}

}  // namespace
}  // namespace tavik::vorlan::dc
