#pragma once
// The peers of the audio tests inside scripts/isolate: the IPC broker program,
// an audio_param target that records what it is sent, the settings server,
// the streaming module's rtp_stream_config targets and a private dbus-daemon;
// the fixtures that start them once per test program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BrokerPeerTest.h"
#include "PeerProcesses.h"
#include "TestBus.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/AudioStreamHelpers.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "vmark/core/Status.h"
#include "vmark/interfaces/audio_param_target.h"
#include "vmark/interfaces/rtp_stream_config_target.h"

namespace tavik::vorlan::audiotest {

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

// ------------------------------------------------------------ the lines

// The five rtp_stream_config targets of the streaming module: whatever they
// are sent succeeds; only the enabled switches are recorded.
class RtpTargets {
 public:
  RtpTargets() {
    static const vmark_api_rtp_stream_config_target_methods kMethods = {
        &GetConfig,  &Accept,     &Accept,       &GetModel, &SetModel,
        &GetEnabled, &SetEnabled, &GetAutostart, &SetFlag,  &SyncPoint};
    for (const char* id : kIds) {
      auto target = std::make_unique<Target>();
      target->owner = this;
      target->id = id;
      if (vmark_api_rtp_stream_config_register_callback_target(
              id, nullptr, &target->handle, &kMethods, target.get(), nullptr) != 0)
        target->handle = nullptr;
      targets_.push_back(std::move(target));
    }
  }
  ~RtpTargets() {
    for (const auto& target : targets_) {
      if (target->handle != nullptr)
        vmark_api_rtp_stream_config_unregister_target(target->handle);
    }
  }
  bool Listed() const {
    for (const auto& target : targets_) {
      if (target->handle == nullptr ||
          !BrokerQuery::Registered("rtp_stream_config", target->id.c_str()))
        return false;
    }
    return true;
  }
  std::vector<std::string> TakeCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> calls;
    calls.swap(calls_);
    return calls;
  }

  static constexpr const char* kIds[] = {"audio", "castrel_audio", "metadata", "record_video",
                                         "view_video"};

 private:
  struct Target {
    RtpTargets* owner = nullptr;
    std::string id;
    void* handle = nullptr;
    bool enabled = false;
  };
  static Target& Of(void* c) { return *static_cast<Target*>(c); }

  static vmark_core_status GetConfig(char** address, unsigned* port, unsigned* ttl,
                                     unsigned* source_port, unsigned* dscp, unsigned* mtu, void*) {
    *address = strdup("239.1.2.3");
    *port = 0;
    *ttl = 10;
    *source_port = 5000;
    *dscp = 34;
    *mtu = 1450;
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  static vmark_core_status Accept(const char*, unsigned, unsigned, unsigned, unsigned, unsigned,
                                  void*) {
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  static vmark_core_status GetModel(unsigned* min, int* rps, double* first, double* scalar, void*) {
    *min = 2;
    *rps = 3;
    *first = 1.5;
    *scalar = 0.25;
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  static vmark_core_status SetModel(unsigned, int, double, double, void*) {
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  static vmark_core_status GetEnabled(unsigned char* enabled, void* c) {
    Target& t = Of(c);
    std::lock_guard<std::mutex> lock(t.owner->mutex_);
    *enabled = t.enabled ? 1 : 0;
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  static vmark_core_status SetEnabled(unsigned char enabled, void* c) {
    Target& t = Of(c);
    std::lock_guard<std::mutex> lock(t.owner->mutex_);
    t.enabled = enabled != 0;
    t.owner->calls_.push_back(t.id + " set_enabled " + std::to_string(enabled));
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  static vmark_core_status GetAutostart(unsigned char* autostart, void*) {
    *autostart = 0;
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  static vmark_core_status SetFlag(unsigned char, void*) { return VMARK_CORE_STATUS_NO_ERROR; }
  static vmark_core_status SyncPoint(void*) { return VMARK_CORE_STATUS_NO_ERROR; }

  std::mutex mutex_;
  std::vector<std::unique_ptr<Target>> targets_;
  std::vector<std::string> calls_;  // Guarded by mutex_.
};

// The network daemon's answers that the RTP configuration asks for.
class NetworkingAnswers : public interfaces::INetworkingV2Provider {
 public:
  std::string Get(const std::string&) override {
    return R"({"[IPv4/Actual]Address":"10.1.2.3","[NIC/eth0]EUI64":"02:11:22:ff:fe:33:44:55"})";
  }
};

// Calls of one line's listeners.
struct Listener {
  void On(bool enabled) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(enabled);
  }
  std::vector<bool> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<bool> taken;
    taken.swap(calls);
    return taken;
  }
  std::mutex mutex;
  std::vector<bool> calls;
};

// Line-in through the RTP configuration's audio flags, line-out through its
// setting, both booked in the settings server's "CPU" budget.
class AudioLinesTest : public AudioConfigurationTest {
 protected:
  static void SetUpTestSuite() {
    AudioConfigurationTest::SetUpTestSuite();
    networking_ = new NetworkingAnswers();
    osa::NetworkUtils::SetProvider(networking_);
    rtp_ = new RtpTargets();
    ASSERT_TRUE(rtp_->Listed());
  }
  static void TearDownTestSuite() {
    AudioConfigurationTest::TearDownTestSuite();
    delete rtp_;
    osa::NetworkUtils::SetProvider(nullptr);
    delete networking_;
  }
  void SetUp() override {
    AudioConfigurationTest::SetUp();
    SetRtpAudioEnabledForAudioStreams(false);
    client_->SetValue("[Audio]LineOutEnabled", "false");
    UseCpu("Video", 0);
    UseCpu("Audio", 0);
    rtp_->TakeCalls();
    front_end_->TakeCalls();
  }

  static void UseCpu(const std::string& consumer, int percent) {
    client_->SetValue("[Resources/CPU/Consumers/" + consumer + "]CurrentlyUsed",
                      std::to_string(percent));
  }
  static std::string AudioCpu() {
    return client_->GetValue("[Resources/CPU/Consumers/Audio]CurrentlyUsed");
  }

  static inline NetworkingAnswers* networking_ = nullptr;
  static inline RtpTargets* rtp_ = nullptr;
};

inline const std::vector<std::string> kBothOn = {"audio set_enabled 1",
                                                 "castrel_audio set_enabled 1"};
inline const std::vector<std::string> kBothOff = {"audio set_enabled 0",
                                                  "castrel_audio set_enabled 0"};

// A SOAP reply (HTTP header and all) as lines, read by python3's
// xml.etree: first the tag of the body's element ("{namespace}Name"), then
// one line per leaf below it, "<path>=<text>" with the path of local names
// from there ("groups/streams/stream=..."), and one "<path> <name>=<value>"
// per element that holds just a name and a value (a setting).
inline std::vector<std::string> SoapReplyLines(const std::string& reply) {
  static int count = 0;
  const std::string dir = "/tmp/audio-replies";
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/reply" + std::to_string(++count) + ".xml";
  const auto start = reply.find('<');
  std::ofstream(file) << (start == std::string::npos ? reply : reply.substr(start));
  std::ofstream(dir + "/read.py") << R"PY(import sys, xml.etree.ElementTree as E
t = E.parse(sys.argv[1]).getroot()
def L(e): return e.tag.split('}')[-1]
top = [x for x in t if L(x) == 'Body'][0][0]
print(top.tag)
def walk(e, path):
    kids = list(e)
    if [L(k) for k in kids] == ['name', 'value']:
        print(path + ' ' + (kids[0].text or '') + '=' + (kids[1].text or ''))
    elif not kids:
        print(path + '=' + (e.text or ''))
    else:
        for k in kids:
            walk(k, path + '/' + L(k))
for k in top:
    walk(k, L(k))
)PY";
  FILE* pipe = ::popen(
      (std::string("/usr/bin/python3") + " " + dir + "/read.py " + file + " 2>&1").c_str(), "r");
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

// The lines of `lines` that begin with `prefix`, without it.
inline std::vector<std::string> LinesWith(const std::vector<std::string>& lines,
                                          const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.compare(0, prefix.size(), prefix) == 0)
      out.push_back(l.substr(prefix.size()));
  return out;
}

}  // namespace tavik::vorlan::audiotest
