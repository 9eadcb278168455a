// The stream manager over a scripted RTSP proxy, inside scripts/isolate: the
// settings server holds its records, and the stream configuration it follows
// is the real object over the IPC broker program and recording targets of
// the encoder chain and the streaming interfaces.
#include "tavik/vorlan/StreamManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PeerProcesses.h"
#include "RecordingTarget.h"
#include "TestBus.h"
#include "tavik/core/ILogAppender.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/StreamCollection.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/imp/StreamConfigurationImp.h"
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
using Calls = std::vector<std::string>;
using NetworkingImp = imp::ProviderImp<interfaces::INetworkingV2Provider>;

constexpr const char* kGroup = StreamManager::kRecordGroup;

// The network configuration service: the camera at 10.1.2.3, RTSP on 554.
class Networking : public interfaces::INetworkingV2Provider {
 public:
  std::string Get(const std::string& /*request*/) override {
    return R"({"[IPv4/Actual]Address":"10.1.2.3","[NIC/eth0]EUI64":"02:11:22:ff:fe:33:44:55",)"
           R"("[RTSP]Port":554})";
  }
};

// What the scripted proxy is asked and what it answers. Shared between the
// test and the proxy, which the stream manager owns.
struct ProxyScript {
  std::mutex mutex;
  Calls calls;                      // Guarded by mutex.
  std::string setup_id = "rtsp-1";  // "" fails the set-up
  std::string confirmed_rtp;        // the RTP URL rewritten to, unless empty
  int timeout = 60;
  bool play = true;
  bool keepalive = true;
  std::set<std::string> dead;             // proxy ids IsStreamAlive denies
  std::set<std::string> refused_restore;  // proxy ids RestoreOldSession refuses
  bool set_parameter = true;
  int setups = 0;

  void Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(call);
  }
  Calls Take(const std::string& prefix = "") {
    std::lock_guard<std::mutex> lock(mutex);
    Calls matching;
    for (const std::string& call : calls) {
      if (call.rfind(prefix, 0) == 0)
        matching.push_back(call);
    }
    calls.clear();
    return matching;
  }
};

class ScriptedProxy : public IRtspProxyInterface {
 public:
  explicit ScriptedProxy(std::shared_ptr<ProxyScript> script) : script_(std::move(script)) {}
  bool RestoreOldSession(const std::string& id, const std::string& url, int timeout) override {
    script_->Record("restore " + id + " " + url + " " + std::to_string(timeout));
    std::lock_guard<std::mutex> lock(script_->mutex);
    return script_->refused_restore.count(id) == 0;
  }
  std::string SetupStream(const std::string& rtspUrl, std::string& rtpUrl, const std::string& media,
                          int& timeout) override {
    script_->Record("setup " + rtspUrl + " " + rtpUrl + " " + media);
    std::lock_guard<std::mutex> lock(script_->mutex);
    if (!script_->confirmed_rtp.empty())
      rtpUrl = script_->confirmed_rtp;
    timeout = script_->timeout;
    // Distinct ids when several set-ups run at once.
    ++script_->setups;
    if (script_->setup_id.empty())
      return "";
    return script_->setups == 1 ? script_->setup_id
                                : script_->setup_id + "." + std::to_string(script_->setups);
  }
  bool PlayStream(const std::string& id) override {
    script_->Record("play " + id);
    std::lock_guard<std::mutex> lock(script_->mutex);
    return script_->play;
  }
  bool StopStream(const std::string& id) override {
    script_->Record("stop " + id);
    return true;
  }
  bool KeepAliveStream(const std::string& id) override {
    script_->Record("keepalive " + id);
    std::lock_guard<std::mutex> lock(script_->mutex);
    return script_->keepalive;
  }
  bool IsStreamAlive(const std::string& id) override {
    std::lock_guard<std::mutex> lock(script_->mutex);
    return script_->dead.count(id) == 0;
  }
  bool SetParameter(const std::string& url, const std::string& name,
                    const std::string& value) const override {
    script_->Record("set " + url + " " + name + ": " + value);
    std::lock_guard<std::mutex> lock(script_->mutex);
    return script_->set_parameter;
  }
  bool GetParameter(const std::string&, const std::string&, std::string&) const override {
    return false;
  }

 private:
  std::shared_ptr<ProxyScript> script_;
};

// Log lines with their levels.
class LevelLog : public core::ILogAppender {
 public:
  void AppendV(core::Logger::LogLevel level, const char* /*thread*/, const char* /*logger*/,
               const char* format, va_list args) const override {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(level, text);
  }
  bool Has(core::Logger::LogLevel level, const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(lines_.begin(), lines_.end(), std::make_pair(level, text)) != lines_.end();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::pair<core::Logger::LogLevel, std::string>> lines_;
};

std::string Code(const char (&four)[5]) {
  return std::to_string(static_cast<int>(AudioConfigurationImp::FourCc(four)));
}

class StreamManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tavik::testing::SharedBusDaemon();
    const std::string dir = "/tmp/stream-manager";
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

    // The encoder chain streams the first preset at 30 frames per second.
    journal_ = new vmark::test::Journal();
    const std::string h264 = Code("H264");
    const std::vector<std::pair<std::string, Calls>> kAnswers = {
        {"img_param get_sensor_framerate_milli_hz 1", {"30000"}},
        {"img_param get_encode 0 1", {h264, "2000000", "15"}},
        {"img_param get_h264_settings 0 1", {"2", "1", "1"}},
        {"img_param get_stream_dim 0 1", {"1280", "720"}},
        {"img_param get_stream_fr_div 0 1", {"2"}},
        {"img_param get_encode 1 1", {h264, "500000", "15"}},
        {"img_param get_h264_settings 1 1", {"1", "1", "1"}},
        {"img_param get_stream_dim 1 1", {"640", "360"}},
        {"img_param get_stream_fr_div 1 1", {"2"}},
        {"img_param get_encode 2 1", {Code("JPEG"), "1000000", "30"}},
        {"img_param get_stream_dim 2 1", {"640", "352"}},
        {"img_param get_stream_fr_div 2 1", {"30"}},
        {"img_param get_encode 3 1", {Code("S420"), "1000000", "30"}},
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
    for (const char* id : {"record_video", "view_video", "audio", "castrel_audio", "metadata"}) {
      const std::string p = id;
      journal_->Answer(p + " get_config", {"239.1.2.3", "6780", "10", "5000", "34", "1450"});
      journal_->Answer(p + " get_resource_model", {"2", "3", "1.5", "0.25"});
      journal_->Answer(p + " get_enabled", {"1"});
      journal_->Answer(p + " get_auto_start_multicast", {"0"});
    }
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
    client_->EraseGroups(kGroup);
    script_ = std::make_shared<ProxyScript>();
    log_.Clear();
  }

  std::unique_ptr<StreamManager> NewManager() {
    return std::make_unique<StreamManager>(env_, std::make_unique<ScriptedProxy>(script_));
  }

  // The record group as the settings server holds it; absent: "(none)".
  static std::string Records() {
    core::IniFile ini;
    client_->GetSettings(kGroup, ini);
    if (!ini.HasGroup(kGroup))
      return "(none)";
    std::string text;
    for (const auto& [key, value] : ini[kGroup])
      text += key + "=" + value + "\n";
    return text;
  }
  static std::string RecordsOf(const std::string& id) {
    std::string text;
    core::IniFile ini;
    client_->GetSettings(kGroup, ini);
    if (!ini.HasGroup(kGroup))
      return text;
    for (const auto& [key, value] : ini[kGroup]) {
      if (key.rfind(id + "_", 0) == 0)
        text += key.substr(id.size()) + "=" + value + "\n";
    }
    return text;
  }
  static std::list<std::string> Sessions(const StreamManager& manager) {
    std::list<std::string> ids;
    manager.PopulateSessionList(ids, StreamManager::kAllSessions);
    return ids;
  }
  static StreamDescription Configured(tMedia::Type media, tStream::Type type) {
    auto cfg = StreamConfigurationImp::Get()->CreateStreamConfigurator(ResourceCollection::EMPTY);
    return media == tMedia::kAudio ? cfg->streams.audio.at(type) : cfg->streams.video.at(type);
  }
  std::string Connect(StreamManager& manager, const StreamDescription& description,
                      std::string rtp = "10.0.0.5:6000") {
    std::string id;
    manager.ConnectToStream(description, id, rtp);
    return id;
  }

  static inline ChildProcess* settings_server_ = nullptr;
  static inline vmark::test::BrokerProcess* broker_ = nullptr;
  static inline vmark::test::Journal* journal_ = nullptr;
  static inline std::vector<std::unique_ptr<vmark::test::RecordingTarget>> targets_;
  static inline settings::TavikSettingsClient* client_ = nullptr;
  static inline VorlanEnv* env_ = nullptr;
  static inline Networking* networking_ = nullptr;
  static inline LevelLog log_;
  std::shared_ptr<ProxyScript> script_;
};

template <class F>
std::string FaultText(F&& call) {
  try {
    call();
  } catch (const ClientFaultException& e) {
    return "client fault: " + std::string(e.what());
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no exception)";
}

TEST_F(StreamManagerTest, RtpDestinationChoosesThePresentation) {
  const struct {
    const char* rtp;
    const char* rtsp;
    const char* rtp_sent;
  } kCases[] = {
      {"", "rtsp://localhost/stream1m", ""},
      {"239.1.1.1:5000", "rtsp://localhost/stream1m", "239.1.1.1:5000"},
      {"rtp://239.1.1.1:5000", "rtsp://localhost/stream1m", "rtp://239.1.1.1:5000"},
      {"[ff15::1]:5000", "rtsp://localhost/stream1m", "[ff15::1]:5000"},
      {"10.0.0.5:6000", "rtsp://localhost/stream1", "rtp://10.0.0.5:6000"},
      {"rtp://10.0.0.5:6000", "rtsp://localhost/stream1", "rtp://10.0.0.5:6000"},
      {"239.1.1.1", "rtsp://localhost/stream1", "rtp://239.1.1.1"},
  };
  auto manager = NewManager();
  const StreamDescription primary = Configured(tMedia::kVideo, tStream::kFirst);
  const std::regex id_form("uuid:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  std::set<std::string> ids;
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rtp);
    const std::string proxy = ++n == 1 ? "rtsp-1" : "rtsp-1." + std::to_string(n);
    script_->Take();
    std::string id;
    std::string rtp = c.rtp;
    manager->ConnectToStream(primary, id, rtp);
    EXPECT_EQ(script_->Take(), Calls{std::string("setup ") + c.rtsp + " " + c.rtp_sent + " video"});
    EXPECT_EQ(rtp, c.rtp_sent);
    EXPECT_EQ(id.size(), 41u);
    EXPECT_TRUE(std::regex_match(id, id_form)) << id;
    ids.insert(id);
    EXPECT_EQ(RecordsOf(id),
              "_id=" + proxy + "\n_subtype=0\n_timeout=60\n_type=1\n_url=" + c.rtsp + "\n");
  }
  EXPECT_EQ(ids.size(), std::size(kCases));
  EXPECT_EQ(manager->getSessionCount(StreamManager::kVideoSessions),
            static_cast<int>(std::size(kCases)));

  // The RTP URL comes back as the server confirmed it.
  script_->confirmed_rtp = "rtp://239.1.2.3:6780";
  std::string rtp;
  std::string id;
  manager->ConnectToStream(primary, id, rtp);
  EXPECT_EQ(rtp, "rtp://239.1.2.3:6780");
}

TEST_F(StreamManagerTest, AudioSessionsUseTheAudioPresentation) {
  auto manager = NewManager();
  script_->timeout = 45;
  const std::string id = Connect(*manager, Configured(tMedia::kAudio, tStream::kSecond));
  EXPECT_EQ(script_->Take(), Calls{"setup rtsp://localhost/stream2e rtp://10.0.0.5:6000 audio"});
  EXPECT_EQ(RecordsOf(id),
            "_id=rtsp-1\n_subtype=1\n_timeout=45\n_type=2\n_url=rtsp://localhost/stream2e\n");
  StreamDescription described(tMedia::kVideo, tStream::kFirst);
  manager->GetSessionParameters(id, described);
  EXPECT_EQ(described.getMediaType(), tMedia::kAudio);
  EXPECT_EQ(described.getStreamType(), tStream::kSecond);
  EXPECT_EQ(manager->getSessionCount(StreamManager::kAudioSessions), 1);
  EXPECT_EQ(manager->getSessionCount(StreamManager::kVideoSessions), 0);
}

TEST_F(StreamManagerTest, MulticastTransportUrls) {
  const struct {
    const char* url;
    bool multicast;
  } kCases[] = {
      {"239.1.1.1:5000", true},
      {"rtp://239.1.1.1:5000", true},
      {"udp://224.0.0.1:1", true},
      {"[ff15::1]:5000", true},
      {"rtp://[ff02::1]:5000", true},
      {"[fe80::1]:5000", false},
      {"10.0.0.5:6000", false},
      {"239.1.1.1", false},
      {"239.1.1.1:", false},
      {"239.1.1.1:50x", false},
      {"239.1.1.1:5000/x", false},
      {"ff15::1:5000", false},
      {"[ff15::1:5000", false},
      {"[]:5000", false},
      {"[239.1.1.1]:5000", false},
      {"1rtp://239.1.1.1:5000", false},
      {"", false},
      {"host:5000", false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(StreamManager::IsMulticastTransportUrl(c.url), c.multicast) << c.url;
}

TEST_F(StreamManagerTest, FailuresAndWhatSurvivesThem) {
  auto manager = NewManager();
  const StreamDescription primary = Configured(tMedia::kVideo, tStream::kFirst);

  // Nothing set up: nothing recorded.
  script_->setup_id = "";
  EXPECT_EQ(FaultText([&] { Connect(*manager, primary); }),
            "Failed to connect to stream at rtsp://localhost/stream1");
  EXPECT_EQ(manager->getSessionCount(StreamManager::kAllSessions), 0);
  EXPECT_EQ(Records(), "(none)");

  script_->setup_id = "rtsp-1";
  script_->setups = 0;
  const std::string id = Connect(*manager, primary);
  script_->Take();
  for (const char* unknown : {"uuid:nobody", ""}) {
    SCOPED_TRACE(unknown);
    EXPECT_EQ(FaultText([&] { manager->Play(unknown); }),
              "client fault: Play for non-existent session");
    EXPECT_EQ(FaultText([&] { manager->KeepaliveSession(unknown); }),
              "client fault: Keepalive for non-existent session");
    EXPECT_EQ(FaultText([&] {
                StreamDescription d(tMedia::kVideo, tStream::kFirst);
                manager->GetSessionParameters(unknown, d);
              }),
              "GetSessionParameters: " + std::string(unknown) + " not found");
    manager->Disconnect(unknown);
    EXPECT_TRUE(log_.Has(core::Logger::kWarning,
                         "Tried to disconnect non-existent session " + std::string(unknown)));
  }
  EXPECT_EQ(script_->Take(), Calls{});
  EXPECT_EQ(Sessions(*manager), std::list<std::string>{id});

  script_->set_parameter = false;
  EXPECT_EQ(FaultText([&] {
              manager->ApplyDynamicSetting("rtsp://localhost/stream1", "force.iframe", "1");
            }),
            "Failed to apply dynamic setting");
  script_->set_parameter = true;
  EXPECT_TRUE(manager->ApplyDynamicSetting("rtsp://localhost/stream1", "force.iframe", "1"));
  EXPECT_EQ(script_->Take(), (Calls{"set rtsp://localhost/stream1 force.iframe: 1",
                                    "set rtsp://localhost/stream1 force.iframe: 1"}));
  EXPECT_EQ(Sessions(*manager), std::list<std::string>{id});

  // A refused play or keep-alive ends the session and its record.
  const struct {
    bool play;
    const char* fault;
  } kRefusals[] = {{true, "client fault: Play failed"}, {false, "client fault: Keepalive failed"}};
  for (const auto& r : kRefusals) {
    SCOPED_TRACE(r.fault);
    script_->setup_id = r.play ? "rtsp-play" : "rtsp-keep";
    script_->setups = 0;
    const std::string other = Connect(*manager, primary);
    script_->Take();
    script_->play = !r.play;
    script_->keepalive = r.play;
    EXPECT_EQ(FaultText([&] {
                if (r.play)
                  manager->Play(other);
                else
                  manager->KeepaliveSession(other);
              }),
              r.fault);
    const std::string proxy = r.play ? "rtsp-play" : "rtsp-keep";
    EXPECT_EQ(script_->Take(), (Calls{(r.play ? "play " : "keepalive ") + proxy, "stop " + proxy}));
    EXPECT_EQ(Sessions(*manager), std::list<std::string>{id});
    EXPECT_EQ(RecordsOf(other), "");
    EXPECT_NE(RecordsOf(id), "");
    script_->play = true;
    script_->keepalive = true;
  }

  manager->Disconnect(id);
  EXPECT_EQ(script_->Take(), Calls{"stop rtsp-1"});
  EXPECT_EQ(manager->getSessionCount(StreamManager::kAllSessions), 0);
  EXPECT_EQ(Records(), "(none)");
}

TEST_F(StreamManagerTest, KeepAliveSweepsDeadSessionsAndPlayDoesNot) {
  auto manager = NewManager();
  const StreamDescription primary = Configured(tMedia::kVideo, tStream::kFirst);
  const std::string a = Connect(*manager, primary);  // rtsp-1
  const std::string b = Connect(*manager, primary);  // rtsp-1.2
  const std::string c = Connect(*manager, primary);  // rtsp-1.3
  script_->dead = {"rtsp-1.2"};
  manager->Play(a);
  EXPECT_EQ(manager->getSessionCount(StreamManager::kAllSessions), 3);
  EXPECT_NE(RecordsOf(b), "");

  manager->KeepaliveSession(a);
  std::list<std::string> left{a, c};
  left.sort();
  EXPECT_EQ(Sessions(*manager), left);
  EXPECT_EQ(RecordsOf(b), "");
  EXPECT_NE(RecordsOf(c), "");
  EXPECT_TRUE(log_.Has(core::Logger::kDebug, "Cleaning up dead session: " + b + " = rtsp-1.2"));
  // The proxy is not told of a session it reports dead.
  EXPECT_EQ(script_->Take("stop"), Calls{});

  // A disconnect sweeps too, also for an unknown id; a connect sweeps first.
  script_->dead = {"rtsp-1.3"};
  manager->Disconnect("uuid:nobody");
  EXPECT_EQ(Sessions(*manager), std::list<std::string>{a});
  script_->dead = {"rtsp-1"};
  const std::string d = Connect(*manager, primary);
  EXPECT_EQ(Sessions(*manager), std::list<std::string>{d});
  EXPECT_EQ(RecordsOf(a), "");
}

TEST_F(StreamManagerTest, SessionKindsListsAndCounts) {
  auto manager = NewManager();
  const std::string video = Connect(*manager, Configured(tMedia::kVideo, tStream::kSecond));
  const std::string audio = Connect(*manager, Configured(tMedia::kAudio, tStream::kFirst));
  StreamDescription metadata(tMedia::kMetadata, tStream::kFirst);
  metadata.setRtspUnicastUrl("rtsp://localhost/stream1");
  const std::string meta = Connect(*manager, metadata);
  EXPECT_EQ(manager->getSessionCount(StreamManager::kAllSessions), 3);
  EXPECT_EQ(manager->getSessionCount(StreamManager::kVideoSessions), 1);
  EXPECT_EQ(manager->getSessionCount(StreamManager::kAudioSessions), 1);
  EXPECT_EQ(manager->getSessionCount(static_cast<StreamManager::tAvType>(3)), 0);
  EXPECT_EQ(manager->getSessionCount(static_cast<StreamManager::tAvType>(-1)), 0);

  std::list<std::string> ids{"kept"};
  manager->PopulateSessionList(ids, StreamManager::kAudioSessions);
  EXPECT_EQ(ids, (std::list<std::string>{"kept", audio}));
  manager->PopulateSessionList(ids, static_cast<StreamManager::tAvType>(3));
  EXPECT_EQ(ids.size(), 2u);

  const struct {
    StreamManager::tAvType kind;
    std::vector<std::pair<int, int>> expected;  // media, stream type
  } kCases[] = {
      {StreamManager::kAllSessions, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}},
      {StreamManager::kVideoSessions, {{0, 0}, {0, 1}, {0, 2}}},
      {StreamManager::kAudioSessions, {{1, 0}, {1, 1}, {1, 2}}},
      {static_cast<StreamManager::tAvType>(3), {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    std::list<StreamDescription> descriptions;
    manager->PopulateStreamDescriptionList(descriptions, c.kind);
    std::vector<std::pair<int, int>> seen;
    for (const StreamDescription& d : descriptions)
      seen.emplace_back(d.getMediaType(), d.getStreamType());
    EXPECT_EQ(seen, c.expected);
  }
  EXPECT_NE(RecordsOf(meta), "");
  EXPECT_NE(RecordsOf(video), "");
}

TEST_F(StreamManagerTest, RestartTakesTheRecordedSessionsOver) {
  // Records as a killed web service left them, with some broken ones.
  const struct {
    const char* id;
    std::vector<std::pair<const char*, const char*>> keys;
    const char* error;  // "" restored
  } kRecords[] = {
      {"uuid:a-video",
       {{"_id", "p-a"},
        {"_type", "1"},
        {"_subtype", "1"},
        {"_url", "rtsp://localhost/stream2"},
        {"_timeout", "30"}},
       ""},
      {"uuid:b-audio",
       {{"_id", "p-b"},
        {"_type", "2"},
        {"_subtype", "2"},
        {"_url", "rtsp://localhost/stream1e"},
        {"_timeout", "-5"}},
       ""},
      {"uuid:c-nosubtype",
       {{"_id", "p-c"}, {"_type", "1"}, {"_url", "u"}, {"_timeout", "30"}},
       "Missing type field"},
      {"uuid:d-notype",
       {{"_id", "p-d"}, {"_subtype", "0"}, {"_url", "u"}, {"_timeout", "30"}},
       "Missing type field"},
      {"uuid:e-subtype3",
       {{"_id", "p-e"}, {"_type", "1"}, {"_subtype", "3"}, {"_url", "u"}, {"_timeout", "30"}},
       "Invalid video sub-stream type"},
      {"uuid:f-audio3",
       {{"_id", "p-f"}, {"_type", "2"}, {"_subtype", "3"}, {"_url", "u"}, {"_timeout", "30"}},
       "Invalid audio sub-stream type"},
      {"uuid:g-type3",
       {{"_id", "p-g"}, {"_type", "3"}, {"_subtype", "0"}, {"_url", "u"}, {"_timeout", "30"}},
       "Invalid stream type"},
      {"uuid:h-nourl",
       {{"_id", "p-h"}, {"_type", "1"}, {"_subtype", "0"}, {"_timeout", "30"}},
       "Missing url field"},
      {"uuid:i-notimeout",
       {{"_id", "p-i"}, {"_type", "1"}, {"_subtype", "0"}, {"_url", "u"}},
       "Missing timeout field"},
      {"uuid:j-badnumber",
       {{"_id", "p-j"}, {"_type", "1x"}, {"_subtype", "0"}, {"_url", "u"}, {"_timeout", "30"}},
       "Invalid number '1x' in uuid:j-badnumber_type"},
      {"uuid:k-negative",
       {{"_id", "p-k"}, {"_type", "1"}, {"_subtype", "-1"}, {"_url", "u"}, {"_timeout", "30"}},
       "Invalid number '-1' in uuid:k-negative_subtype"},
      {"uuid:l-refused",
       {{"_id", "p-l"},
        {"_type", "1"},
        {"_subtype", "0"},
        {"_url", "rtsp://localhost/stream1"},
        {"_timeout", "30"}},
       "Error restoring rtsp session"},
  };
  core::IniFile ini;
  for (const auto& r : kRecords) {
    for (const auto& [suffix, value] : r.keys)
      ini.SetValue(kGroup, std::string(r.id) + suffix, value);
  }
  // A key of no session is kept as it is.
  ini.SetValue(kGroup, "unrelated", "x");
  client_->MergeSettings(ini, settings::TavikSettingsClient::kNoPersist);
  ASSERT_NE(Records(), "(none)");
  script_->refused_restore = {"p-l"};

  auto manager = NewManager();
  EXPECT_TRUE(log_.Has(core::Logger::kError,
                       "Vorlan was restarted while actively managing RTSP sessions as a proxy for "
                       "one or more clients.  Attempting to reestablish those sessions"));
  // Every record with an "_id" is tried, in key order; only complete ones
  // reach the proxy.
  EXPECT_EQ(script_->Take("restore"), (Calls{"restore p-a rtsp://localhost/stream2 30",
                                             "restore p-b rtsp://localhost/stream1e -5",
                                             "restore p-l rtsp://localhost/stream1 30"}));
  EXPECT_EQ(Sessions(*manager), (std::list<std::string>{"uuid:a-video", "uuid:b-audio"}));
  StreamDescription d(tMedia::kMetadata, tStream::kFirst);
  manager->GetSessionParameters("uuid:a-video", d);
  EXPECT_EQ(d.getMediaType(), tMedia::kVideo);
  EXPECT_EQ(d.getStreamType(), tStream::kSecond);
  manager->GetSessionParameters("uuid:b-audio", d);
  EXPECT_EQ(d.getMediaType(), tMedia::kAudio);
  EXPECT_EQ(d.getStreamType(), tStream::kThird);

  for (const auto& r : kRecords) {
    SCOPED_TRACE(r.id);
    if (*r.error == '\0') {
      EXPECT_NE(RecordsOf(r.id), "");
    } else {
      EXPECT_EQ(RecordsOf(r.id), "");
      EXPECT_TRUE(log_.Has(core::Logger::kError, "Failed to reestablish old session " +
                                                     std::string(r.id) + " (" + r.error + ")"));
    }
  }
  EXPECT_NE(Records().find("unrelated=x\n"), std::string::npos);

  // The restored sessions work under their old ids.
  manager->KeepaliveSession("uuid:a-video");
  EXPECT_EQ(script_->Take("keepalive"), Calls{"keepalive p-a"});
}

TEST_F(StreamManagerTest, RecordsOutliveTheManagerAndAConfigurationChangeDropsThem) {
  const StreamDescription primary = Configured(tMedia::kVideo, tStream::kFirst);
  std::string id;
  {
    auto manager = NewManager();
    // Nothing to drop: the group is not touched (nor made).
    manager->DisconnectAllStreams();
    EXPECT_EQ(Records(), "(none)");
    id = Connect(*manager, primary);
  }
  // Destruction leaves the records; deleting the proxy ends its sessions.
  EXPECT_NE(RecordsOf(id), "");
  EXPECT_EQ(script_->Take("stop"), Calls{});
  {
    auto manager = NewManager();
    EXPECT_EQ(script_->Take("restore"), Calls{"restore rtsp-1 rtsp://localhost/stream1 60"});
    EXPECT_EQ(Sessions(*manager), std::list<std::string>{id});
    const std::string second = Connect(*manager, primary);
    script_->Take();

    // A saved stream configuration drops every session and the group.
    const auto cfg =
        StreamConfigurationImp::Get()->CreateStreamConfigurator(ResourceCollection::EMPTY);
    StreamConfigurationImp::Get()->FireStreamConfigurationChanged(cfg->streams);
    Calls stops = script_->Take("stop");
    std::sort(stops.begin(), stops.end());
    EXPECT_EQ(stops, (Calls{"stop rtsp-1", "stop rtsp-1.2"}));
    EXPECT_EQ(manager->getSessionCount(StreamManager::kAllSessions), 0);
    EXPECT_EQ(Records(), "(none)");
    EXPECT_TRUE(log_.Has(core::Logger::kDebug, "Clearing all sessions"));
  }
  // A gone manager is no longer told.
  const auto cfg =
      StreamConfigurationImp::Get()->CreateStreamConfigurator(ResourceCollection::EMPTY);
  StreamConfigurationImp::Get()->FireStreamConfigurationChanged(cfg->streams);
  EXPECT_EQ(script_->Take(), Calls{});
}

TEST_F(StreamManagerTest, ConcurrentSessionsKeepEveryRecord) {
  auto manager = NewManager();
  const StreamDescription primary = Configured(tMedia::kVideo, tStream::kFirst);
  constexpr int kThreads = 4;
  constexpr int kEach = 5;
  std::vector<std::thread> threads;
  std::vector<std::vector<std::string>> ids(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        ids[t].push_back(Connect(*manager, primary));
        // Every other session ends again at once.
        if (i % 2 == 1)
          manager->Disconnect(ids[t].back());
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  int kept = 0;
  for (const auto& list : ids) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const bool alive = i % 2 == 0;
      kept += alive ? 1 : 0;
      EXPECT_EQ(RecordsOf(list[i]).empty(), !alive) << list[i];
    }
  }
  EXPECT_EQ(manager->getSessionCount(StreamManager::kAllSessions), kept);
}

}  // namespace
}  // namespace tavik::vorlan
