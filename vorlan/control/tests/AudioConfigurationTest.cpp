// The audio configuration object against real peers inside scripts/isolate:
// the IPC broker program, an audio_param target of this test that records
// what it is sent, the settings server and a private dbus-daemon.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BrokerPeerTest.h"
#include "PeerProcesses.h"
#include "SimulatedProviders.h"
#include "TestBus.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "tavik/vorlan/imp/MsgBusImp.h"
#include "vmark/core/Status.h"
#include "vmark/interfaces/ApiHelpers.h"
#include "vmark/interfaces/audio_param_target.h"

namespace tavik::vorlan {
namespace {

using imp::AudioConfigurationImp;
using tavik::testing::ChildProcess;
using tavik::testing::WaitUntil;
using Group = core::IniFile::Group;

constexpr auto kUlaw = AudioConfigurationImp::FourCc("ULAW");
constexpr auto kP16l = AudioConfigurationImp::FourCc("P16L");
constexpr auto kPcm8 = AudioConfigurationImp::FourCc("PCM8");

// ------------------------------------------------------------ the front end

// The front end's audio values and every command it was sent.
class FrontEnd {
 public:
  FrontEnd() {
    static const vmark_api_audio_param_target_methods kMethods = {
        &Apply,  &GetType, &SetType,   &GetRate,   &SetRate,  &GetVolume, &SetVolume,
        nullptr, nullptr,  &GetSource, &SetSource, &GetFrame, &SetFrame};
    registered_ = vmark_api_audio_param_register_callback_target("audio_param", nullptr, &handle_,
                                                                 &kMethods, this, nullptr) == 0;
  }
  ~FrontEnd() {
    if (registered_)
      vmark_api_audio_param_unregister_target(handle_);
  }
  bool registered() const { return registered_; }

  void Set(int source, int type, int rate, int frame, int volume) {
    std::lock_guard<std::mutex> lock(mutex_);
    source_ = source;
    type_ = type;
    rate_ = rate;
    frame_ = frame;
    volume_ = volume;
  }
  // A command answered with status 1 ("" for none).
  void Fail(const std::string& command) {
    std::lock_guard<std::mutex> lock(mutex_);
    fail_ = command;
  }
  std::vector<std::string> TakeCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> calls;
    calls.swap(calls_);
    return calls;
  }
  std::vector<int> Values() {
    std::lock_guard<std::mutex> lock(mutex_);
    return {source_, type_, rate_, frame_, volume_};
  }

 private:
  static FrontEnd& Of(void* context) { return *static_cast<FrontEnd*>(context); }
  vmark_core_status Record(const std::string& name, const std::string& call) {
    calls_.push_back(call);
    return name == fail_ ? VMARK_CORE_STATUS_INVALID_PARAMS : VMARK_CORE_STATUS_NO_ERROR;
  }
  template <int FrontEnd::*kField>
  static vmark_core_status Get(const char* name, unsigned strm, int set, int* value, void* c) {
    FrontEnd& f = Of(c);
    std::lock_guard<std::mutex> lock(f.mutex_);
    *value = f.*kField;
    return f.Record(name,
                    std::string(name) + " " + std::to_string(strm) + " " + std::to_string(set));
  }
  template <int FrontEnd::*kField>
  static vmark_core_status Put(const char* name, unsigned strm, int set, int value, void* c) {
    FrontEnd& f = Of(c);
    std::lock_guard<std::mutex> lock(f.mutex_);
    const vmark_core_status status =
        f.Record(name, std::string(name) + " " + std::to_string(strm) + " " + std::to_string(set) +
                           " " + std::to_string(value));
    if (status == 0)
      f.*kField = value;
    return status;
  }
  static vmark_core_status Apply(void* c) {
    FrontEnd& f = Of(c);
    std::lock_guard<std::mutex> lock(f.mutex_);
    return f.Record("apply_static_audio_settings", "apply_static_audio_settings");
  }
#define FRONT_END_PAIR(Name, field, get, set)                              \
  static vmark_core_status Get##Name(unsigned s, int t, int* v, void* c) { \
    return Get<&FrontEnd::field>(get, s, t, v, c);                         \
  }                                                                        \
  static vmark_core_status Set##Name(unsigned s, int t, int v, void* c) {  \
    return Put<&FrontEnd::field>(set, s, t, v, c);                         \
  }
  FRONT_END_PAIR(Type, type_, "get_audio_type", "set_audio_type")
  FRONT_END_PAIR(Rate, rate_, "get_audio_rate", "set_audio_rate")
  FRONT_END_PAIR(Volume, volume_, "get_audio_volume", "set_audio_volume")
  FRONT_END_PAIR(Source, source_, "get_audio_source", "set_audio_source")
  FRONT_END_PAIR(Frame, frame_, "get_audio_frame_size", "set_audio_frame_size")
#undef FRONT_END_PAIR

  void* handle_ = nullptr;
  bool registered_ = false;
  std::mutex mutex_;
  int source_ = 0, type_ = static_cast<int>(kUlaw), rate_ = 8000, frame_ = 320, volume_ = 60;
  std::string fail_;
  std::vector<std::string> calls_;
};

// ------------------------------------------------------------ the peers

// Whether the broker lists a target yet.
struct BrokerQuery : vmark::test::BrokerPeerTest {
  using BrokerPeerTest::Registered;
};

class AudioConfigurationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tavik::testing::SharedBusDaemon();
    const std::string dir = "/tmp/audio-configuration";
    std::filesystem::create_directories(dir + "/defaults");
    std::ofstream(dir + "/defaults/vorlan.ini")
        << "[Audio/Streams/Preset#1/Stream#0]\nAudioAvailable = true\n"
           "AudioSourceIOChannel = NATIVE_LINEIN\nEncoding = PCMA\nAudioSampleRate = 16000\n"
           "AudioNumberChannels = 1\nAudioVolume = 50\nAudioMute = false\n"
           "Framerate.fpks = 50000\nPresetName = Line in\n"
           "[Audio/Streams/Preset#1/SupportedEncodings]\n0 = PCMA\n1 = PCMU\n"
           "[Audio/Streams/Preset#1/SupportedSampleRates]\n0 = 16000\n1 = 8000\n";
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
    front_end_ = new FrontEnd();
    ASSERT_TRUE(front_end_->registered());
    // Commands reach the target only once the broker has its registration.
    ASSERT_TRUE(BrokerQuery::Registered("audio_param", "audio_param"));
    client_ = new settings::TavikSettingsClient(settings::TavikSettingsClient::kMultiThreaded);
    env_ = new VorlanEnv(client_);
    core::Logger::SetLevelDefault(core::Logger::kTrace, true);
    core::Logger::AddAppender(&log_, false);
  }
  static void TearDownTestSuite() {
    core::Logger::RemoveAppender(&log_);
    delete env_;
    delete client_;
    delete front_end_;
    delete broker_;
    delete settings_server_;
  }
  void SetUp() override {
    front_end_->Fail("");
    front_end_->Set(0, static_cast<int>(kUlaw), 8000, 320, 60);
    front_end_->TakeCalls();
  }

  static int Logged(const std::string& line) {
    int n = 0;
    for (int i = 0; i < log_.GetMessageCount(); ++i)
      n += log_.GetMessage(i).find(line) != std::string::npos ? 1 : 0;
    return n;
  }
  static std::string Value(const Group& group, const std::string& key) {
    const auto it = group.find(key);
    return it == group.end() ? "(none)" : it->second;
  }

  static inline ChildProcess* settings_server_ = nullptr;
  static inline vmark::test::BrokerProcess* broker_ = nullptr;
  static inline FrontEnd* front_end_ = nullptr;
  static inline settings::TavikSettingsClient* client_ = nullptr;
  static inline VorlanEnv* env_ = nullptr;
  static inline core::MemoryAppender log_;
};

TEST_F(AudioConfigurationTest, ConstructionReadsTheFrontEnd) {
  const struct {
    int source, type, rate, frame, volume;
    std::vector<std::pair<const char*, const char*>> expected;
  } kCases[] = {
      {0,
       static_cast<int>(kUlaw),
       8000,
       320,
       60,
       {{"AudioAvailable", "true"},
        {"AudioSourceIOChannel", "NATIVE_LINEIN"},
        {"PresetName", "Native Line In"},
        {"Encoding", "PCMU"},
        {"AudioSampleRate", "8000"},
        {"AudioVolume", "60"},
        {"AudioMute", "false"},
        {"AudioNumberChannels", "1"},
        {"Bitrate.bps", "64000"},
        {"Framerate.fpks", "25000"}}},
      // Volume 0 is muted; no frame size, no frame rate.
      {1,
       static_cast<int>(kP16l),
       16000,
       0,
       0,
       {{"AudioSourceIOChannel", "NATIVE_MIC"},
        {"PresetName", "Native Microphone In"},
        {"Encoding", "PCM16le"},
        {"AudioVolume", "0"},
        {"AudioMute", "true"},
        {"Bitrate.bps", "256000"},
        {"Framerate.fpks", "(none)"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.source);
    front_end_->Set(c.source, c.type, c.rate, c.frame, c.volume);
    AudioConfigurationImp audio(env_);
    const Group settings = audio.GetCurrentSettings();
    for (const auto& [key, value] : c.expected)
      EXPECT_EQ(Value(settings, key), value) << key;
    EXPECT_TRUE(audio.IsAudioLineInDeviceAvailable());
  }
  EXPECT_EQ(front_end_->TakeCalls().size(), 10u);
}

TEST_F(AudioConfigurationTest, ConstructionFailsOnTheFrontEnd) {
  front_end_->Set(2, static_cast<int>(kUlaw), 8000, 320, 60);
  try {
    AudioConfigurationImp audio(env_);
    ADD_FAILURE() << "constructed";
  } catch (const ClientFaultException& e) {
    EXPECT_STREQ(e.what(), "Invalid audio source id");
  }
  front_end_->Set(0, static_cast<int>(kUlaw), 8000, 320, 60);
  front_end_->Fail("get_audio_rate");
  try {
    AudioConfigurationImp audio(env_);
    ADD_FAILURE() << "constructed";
  } catch (const VmarkApiException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Failed vmark api call: vmark_api_audio_param_get_audio_rate_send(_audioCookie, "
              "kAudioParamTargetId, kAudioParamStreamTypeAudio, kAudioParamSettingTypeStatic, "
              "&_audioParamCache._sampleRate) (" +
                  vmarkCoreStatusToString(VMARK_CORE_STATUS_INVALID_PARAMS) + ")");
  }
}

TEST_F(AudioConfigurationTest, ApplySendsWhatChangedOnly) {
  front_end_->Set(0, static_cast<int>(kUlaw), 8000, 160, 70);
  AudioConfigurationImp audio(env_);
  EXPECT_EQ(Value(audio.GetCurrentSettings(), "Framerate.fpks"), "50000");
  front_end_->TakeCalls();
  const std::string p16l = std::to_string(static_cast<int>(kP16l));
  const std::string pcm8 = std::to_string(static_cast<int>(kPcm8));
  const struct {
    const char* name;
    std::map<std::string, std::string> change;
    std::vector<std::string> calls;
  } kSteps[] = {
      {"nothing changed", {}, {}},
      {"volume alone: dynamic and static, no apply",
       {{"AudioVolume", "40"}},
       {"set_audio_volume 5 3 40"}},
      {"muted", {{"AudioMute", "true"}}, {"set_audio_volume 5 3 0"}},
      {"unmuted", {{"AudioMute", "false"}}, {"set_audio_volume 5 3 40"}},
      {"44100 Hz, 16 bits, 30000 fpks",
       {{"Encoding", "PCM16le"}, {"AudioSampleRate", "44100"}, {"Framerate.fpks", "30000"}},
       {"set_audio_type 5 1 " + p16l, "set_audio_rate 5 1 44100", "set_audio_frame_size 5 1 2940",
        "apply_static_audio_settings"}},
      {"533 bytes sent as 540",
       {{"AudioSampleRate", "8000"}},
       {"set_audio_rate 5 1 8000", "set_audio_frame_size 5 1 540", "apply_static_audio_settings"}},
      {"11025 Hz, 8 bits, 50000 fpks",
       {{"Encoding", "PCM8"}, {"AudioSampleRate", "11025"}, {"Framerate.fpks", "50000"}},
       {"set_audio_type 5 1 " + pcm8, "set_audio_rate 5 1 11025", "set_audio_frame_size 5 1 220",
        "apply_static_audio_settings"}},
      {"source first",
       {{"AudioSourceIOChannel", "NATIVE_MIC"}},
       {"set_audio_source 5 1 1", "apply_static_audio_settings"}},
      {"unknown source: nothing at all",
       {{"AudioSourceIOChannel", "LINE_X"}, {"AudioVolume", "41"}},
       {}},
      // A rate no frame size fits: the other values still go.
      {"frame size out of range",
       {{"AudioSourceIOChannel", "NATIVE_MIC"},
        {"AudioSampleRate", "3000000"},
        {"AudioNumberChannels", "8"},
        {"Framerate.fpks", "1"}},
       {"set_audio_rate 5 1 3000000", "set_audio_volume 5 3 41", "apply_static_audio_settings"}},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.name);
    audio.NewSettings(step.change);
    audio.ApplyCurrentAudioSettings();
    EXPECT_EQ(front_end_->TakeCalls(), step.calls);
  }
  EXPECT_EQ(Logged("Error applying audio settings changes: Invalid audio source name: LINE_X"), 1);
  EXPECT_GE(Logged("No audio frame size for rate 3000000, 8 bits, 8 channels, 1 fpks"), 1);
  // What the front end holds now.
  EXPECT_EQ(front_end_->Values(), (std::vector<int>{1, static_cast<int>(kPcm8), 3000000, 220, 41}));
  // The volume itself is kept while muted.
  audio.NewSettings({{"AudioMute", "true"}});
  audio.ApplyCurrentAudioSettings();
  EXPECT_EQ(Value(audio.GetCurrentSettings(), "AudioVolume"), "41");
}

TEST_F(AudioConfigurationTest, FailedCommandKeepsTheEarlierOnes) {
  AudioConfigurationImp audio(env_);
  front_end_->TakeCalls();
  front_end_->Fail("set_audio_rate");
  audio.NewSettings({{"Encoding", "PCM16le"}, {"AudioSampleRate", "16000"}});
  audio.ApplyCurrentAudioSettings();
  const std::string p16l = std::to_string(static_cast<int>(kP16l));
  EXPECT_EQ(front_end_->TakeCalls(),
            (std::vector<std::string>{"set_audio_type 5 1 " + p16l, "set_audio_rate 5 1 16000"}));
  EXPECT_EQ(Logged("Error applying audio settings changes: Failed vmark api call: "
                   "vmark_api_audio_param_set_audio_rate_send(_audioCookie, kAudioParamTargetId, "
                   "kAudioParamStreamTypeAudio, kAudioParamSettingTypeStatic, sampleRate) (" +
                   vmarkCoreStatusToString(VMARK_CORE_STATUS_INVALID_PARAMS) + ")"),
            1);
  front_end_->Fail("");
  audio.ApplyCurrentAudioSettings();
  // The type was taken; 16000 Hz x 2 bytes at 25000 fpks is 1280 bytes.
  EXPECT_EQ(front_end_->TakeCalls(),
            (std::vector<std::string>{"set_audio_rate 5 1 16000", "set_audio_frame_size 5 1 1280",
                                      "apply_static_audio_settings"}));
}

TEST_F(AudioConfigurationTest, NoFrameSizeMeansNoFrameRateUntilOneIsSet) {
  front_end_->Set(0, static_cast<int>(kUlaw), 8000, 0, 60);
  AudioConfigurationImp audio(env_);
  front_end_->TakeCalls();
  StreamDescription d(tMedia::kAudio, tStream::kFirst);
  EXPECT_THROW(audio.GetConfiguration(d), osa::Exception);
  audio.NewSettings({{"AudioSampleRate", "16000"}});
  audio.ApplyCurrentAudioSettings();
  // The frame-size step stops at the missing key: nothing is applied.
  EXPECT_EQ(front_end_->TakeCalls(), (std::vector<std::string>{"set_audio_rate 5 1 16000"}));
  EXPECT_GE(Logged("Error applying audio settings changes: "), 1);

  audio.NewSettings({{"Framerate.fpks", "50000"}});
  audio.GetConfiguration(d);
  EXPECT_EQ(d.getFramesPerKiloSecond(), 50000);
  EXPECT_EQ(d.getAudioSampleRate(), 16000);
  EXPECT_EQ(d.getEncoding(), "PCMU");
  EXPECT_EQ(d.getAudioVolume(), 60);
  EXPECT_TRUE(d.getAudioAvailable());
  audio.ApplyCurrentAudioSettings();
  EXPECT_EQ(front_end_->TakeCalls(), (std::vector<std::string>{"set_audio_frame_size 5 1 320",
                                                               "apply_static_audio_settings"}));

  // A client's description: empty and zero members leave the current ones.
  StreamDescription change(tMedia::kAudio, tStream::kFirst);
  change.setAudioMute(true);
  change.setFramesPerKiloSecond(25000);
  audio.SetConfiguration(change);
  const Group settings = audio.GetCurrentSettings();
  EXPECT_EQ(Value(settings, "AudioSampleRate"), "16000");
  EXPECT_EQ(Value(settings, "AudioVolume"), "60");
  EXPECT_EQ(Value(settings, "AudioMute"), "true");
  EXPECT_EQ(front_end_->TakeCalls(),
            (std::vector<std::string>{"set_audio_frame_size 5 1 640", "set_audio_volume 5 3 0",
                                      "apply_static_audio_settings"}));
  EXPECT_FALSE(audio.SettingsChanged({{"AudioVolume", "60"}, {"Other", "x"}}));
  EXPECT_TRUE(audio.SettingsChanged({{"AudioVolume", "61"}}));
}

TEST(AudioSampleSizeTest, FollowsTheFrontEndCode) {
  const struct {
    const char* code;
    int bits;
  } kCases[] = {{"PCM8", 8},  {"ALAW", 8}, {"ULAW", 8}, {"P16B", 16},
                {"P16L", 16}, {"H264", 0}, {"ulaw", 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    const auto code = static_cast<AudioConfigurationImp::image_data_type>(
        static_cast<unsigned char>(c.code[0]) | static_cast<unsigned char>(c.code[1]) << 8 |
        static_cast<unsigned char>(c.code[2]) << 16 |
        static_cast<unsigned>(static_cast<unsigned char>(c.code[3])) << 24);
    EXPECT_EQ(AudioConfigurationImp::OutputSampleSize(code), c.bits);
  }
}

TEST_F(AudioConfigurationTest, PresetsChooseTheDeviceInNameOrder) {
  AudioConfigurationImp audio(env_);
  EXPECT_TRUE(audio.IsAudioLineInDeviceAvailable());
  EXPECT_EQ(audio.GetPrimaryPreset().getEncoding(), "PCMA");

  core::IniFile presets;
  presets.SetValue("Audio/Streams/Preset#1/Stream#0", "AudioAvailable", "false");
  presets.SetValue("Audio/Streams/Preset#2/Stream#0", "AudioAvailable", "true");
  presets.SetValue("Audio/Streams/Preset#2/Stream#0", "Encoding", "PCM8");
  presets.SetValue("Audio/Streams/Preset#10/Stream#0", "AudioAvailable", "1");
  presets.SetValue("Audio/Streams/Preset#10/Stream#0", "Encoding", "PCMU");
  client_->MergeSettings(presets);
  audio.FetchPresets();
  // "Preset#10" comes before "Preset#2" byte by byte.
  EXPECT_EQ(audio.GetPrimaryPreset().getEncoding(), "PCMU");

  presets.Clear();
  for (const char* name : {"1", "2", "10"})
    presets.SetValue(std::string("Audio/Streams/Preset#") + name + "/Stream#0", "AudioAvailable",
                     "false");
  client_->MergeSettings(presets);
  audio.FetchPresets();
  EXPECT_FALSE(audio.IsAudioLineInDeviceAvailable());
  try {
    audio.GetPrimaryPreset();
    ADD_FAILURE() << "no fault";
  } catch (const ClientFaultException& e) {
    EXPECT_STREQ(e.what(), "No audio devices available");
  }
  client_->RestoreToDefaults(settings::GroupNameCollection{"Audio/Streams/Preset#*"});
  audio.FetchPresets();
  EXPECT_TRUE(audio.IsAudioLineInDeviceAvailable());
}

TEST_F(AudioConfigurationTest, ConfigurationChangeReReadsThePresetsWhileOthersRead) {
  client_->SetValue("[Audio/Streams/Preset#1/Stream#0]AudioAvailable", "false");
  AudioConfigurationImp audio(env_);
  ASSERT_FALSE(audio.IsAudioLineInDeviceAvailable());
  tavik::testing::SimulatedProviders providers("{}");
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    StreamDescription d(tMedia::kAudio, tStream::kFirst);
    while (!stop) {
      audio.GetConfiguration(d);
      audio.GetCurrentSettings();
    }
  });
  client_->SetValue("[Audio/Streams/Preset#1/Stream#0]AudioAvailable", "true");
  tavik::testing::SimulatedProviders::SendAudioConfigurationChange(&imp::MsgBusImp::GetMsgBus(env_),
                                                                   true);
  EXPECT_TRUE(WaitUntil([&] { return audio.IsAudioLineInDeviceAvailable(); }));
  stop = true;
  reader.join();
  client_->RestoreToDefaults(settings::GroupNameCollection{"Audio/Streams/Preset#*"});
}

}  // namespace
}  // namespace tavik::vorlan
