// The audio configuration object against real peers inside scripts/isolate:
// the IPC broker program, an audio_param target of this test that records
// what it is sent, the settings server and a private dbus-daemon.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AudioTestPeers.h"
#include "BrokerPeerTest.h"
#include "PeerProcesses.h"
#include "SimulatedProviders.h"
#include "TestBus.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/AudioStreamHelpers.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/MotionDetectionManager.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VantrelServiceRegistryManager.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "tavik/vorlan/imp/MsgBusImp.h"
#include "tavik/vorlan/imp/RtpImp.h"
#include "vmark/core/Status.h"
#include "vmark/interfaces/ApiHelpers.h"
#include "vmark/interfaces/audio_param_target.h"
#include "vmark/interfaces/rtp_stream_config_target.h"

namespace tavik::vorlan {
namespace {

using namespace audiotest;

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

TEST_F(AudioLinesTest, LineInBooksBothLinesAndTellsItsListeners) {
  AudioConfigurationImp audio(env_);
  Listener in, out;
  audio.AddAudioInListener(core::CreateDelegate(&in, &Listener::On));
  audio.AddAudioOutListener(core::CreateDelegate(&out, &Listener::On));
  ASSERT_FALSE(audio.IsLineInEnabled());

  audio.SetLineOutEnabled(true);
  EXPECT_TRUE(audio.IsLineOutEnabled());
  EXPECT_EQ(AudioCpu(), "5");
  EXPECT_EQ(out.Take(), std::vector<bool>{true});
  EXPECT_EQ(audio.GetResourcesNeededToEnableLineIn().cpu, 4.0F);

  // Line-in with line-out on: the reservation holds both lines.
  audio.SetLineInEnabled(true);
  EXPECT_TRUE(audio.IsLineInEnabled());
  EXPECT_EQ(rtp_->TakeCalls(), kBothOn);
  EXPECT_EQ(AudioCpu(), "9");
  EXPECT_EQ(in.Take(), std::vector<bool>{true});
  const ResourceCollection none = audio.GetResourcesNeededToEnableLineIn();
  EXPECT_EQ(none.cpu, 0.0F);
  EXPECT_EQ(none.dsp + none.ipipe + none.bw + none.coproc + none.cmem, 0.0F);

  // Repeats change nothing and tell nobody.
  audio.SetLineInEnabled(true);
  audio.SetLineOutEnabled(true);
  EXPECT_TRUE(rtp_->TakeCalls().empty());
  EXPECT_TRUE(in.Take().empty());
  EXPECT_TRUE(out.Take().empty());
  EXPECT_EQ(AudioCpu(), "9");

  audio.SetLineInEnabled(false);
  EXPECT_FALSE(audio.IsLineInEnabled());
  EXPECT_EQ(rtp_->TakeCalls(), kBothOff);
  EXPECT_EQ(AudioCpu(), "5");
  EXPECT_EQ(in.Take(), std::vector<bool>{false});

  // Refused: the other consumers leave 7 of the 9 needed.
  UseCpu("Video", 93);
  try {
    audio.SetLineInEnabled(true);
    ADD_FAILURE() << "line-in enabled";
  } catch (const ClientFaultException& e) {
    EXPECT_STREQ(e.what(), "Not enough resources available for audio");
  }
  EXPECT_FALSE(audio.IsLineInEnabled());
  EXPECT_TRUE(rtp_->TakeCalls().empty());
  EXPECT_TRUE(in.Take().empty());
  EXPECT_EQ(AudioCpu(), "5");
  EXPECT_EQ(Logged("No resources for audio - bailing"), 1);

  // Line-out refused the same way, with the framework's exception.
  audio.SetLineOutEnabled(false);
  EXPECT_EQ(out.Take(), std::vector<bool>{false});
  UseCpu("Video", 96);
  try {
    audio.SetLineOutEnabled(true);
    ADD_FAILURE() << "line-out enabled";
  } catch (const ClientFaultException&) {
    ADD_FAILURE() << "client fault";
  } catch (const osa::Exception& e) {
    EXPECT_STREQ(e.what(), "Not enough resources available for AudioLineOut");
  }
  EXPECT_FALSE(audio.IsLineOutEnabled());
  EXPECT_TRUE(out.Take().empty());

  audio.RemoveAudioInListener(&in);
  audio.RemoveAudioOutListener(&out);
  UseCpu("Video", 0);
  audio.SetLineInEnabled(true);
  audio.SetLineOutEnabled(true);
  EXPECT_TRUE(in.Take().empty());
  EXPECT_TRUE(out.Take().empty());
}

TEST_F(AudioLinesTest, CanEnableLineInWithinTheCpuBudget) {
  const struct {
    const char* name;
    int system_use;
    bool line_in;
    bool device;
    bool expected;
  } kCases[] = {
      {"96 + 4", 96, false, true, true},
      {"97 + 4", 97, false, true, false},
      {"97 with line-in on already", 97, true, true, true},
      {"no device", 0, false, false, false},
      {"no device but line-in on", 0, true, false, true},
  };
  AudioConfigurationImp audio(env_);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    client_->SetValue("[Audio/Streams/Preset#1/Stream#0]AudioAvailable",
                      c.device ? "true" : "false");
    audio.FetchPresets();
    UseCpu("Video", 0);
    if (c.line_in)
      audio.SetLineInEnabled(true);
    UseCpu("Video", c.system_use);
    EXPECT_EQ(audio.CanEnableLineIn(), c.expected);
    UseCpu("Video", 0);
    audio.SetLineInEnabled(false);
  }
  client_->RestoreToDefaults(settings::GroupNameCollection{"Audio/Streams/Preset#*"});
}

TEST_F(AudioLinesTest, G711SwitchTakesThePresetOnceAndBooksNothing) {
  AudioConfigurationImp audio(env_);
  Listener in;
  audio.AddAudioInListener(core::CreateDelegate(&in, &Listener::On));
  audio.NewSettings({{"Encoding", "PCM16le"}, {"AudioVolume", "70"}});
  audio.ApplyCurrentAudioSettings();
  front_end_->TakeCalls();
  EXPECT_FALSE(audio.IsPrimaryLineInG711());

  EXPECT_TRUE(audio.SetPrimaryLineInToG711(true));
  EXPECT_TRUE(audio.IsLineInEnabled());
  EXPECT_TRUE(audio.IsPrimaryLineInG711());
  EXPECT_EQ(rtp_->TakeCalls(), kBothOn);
  // Exactly the preset's keys with the three G.711 values.
  const Group expected = {{"AudioAvailable", "true"},   {"AudioSourceIOChannel", "NATIVE_LINEIN"},
                          {"Encoding", "PCMU"},         {"AudioSampleRate", "8000"},
                          {"AudioNumberChannels", "1"}, {"AudioVolume", "50"},
                          {"AudioMute", "false"},       {"Framerate.fpks", "50000"},
                          {"PresetName", "Line in"}};
  EXPECT_EQ(audio.GetCurrentSettings(), expected);
  const std::string ulaw = std::to_string(static_cast<int>(kUlaw));
  EXPECT_EQ(front_end_->TakeCalls(),
            (std::vector<std::string>{"set_audio_type 5 1 " + ulaw, "set_audio_frame_size 5 1 160",
                                      "set_audio_volume 5 3 50", "apply_static_audio_settings"}));

  // The second switch has nothing to do: no IPC at all.
  EXPECT_FALSE(audio.SetPrimaryLineInToG711(true));
  EXPECT_TRUE(rtp_->TakeCalls().empty());
  EXPECT_TRUE(front_end_->TakeCalls().empty());
  EXPECT_TRUE(in.Take().empty());
  EXPECT_EQ(AudioCpu(), "0");

  // Off keeps the settings.
  EXPECT_TRUE(audio.SetPrimaryLineInToG711(false));
  EXPECT_EQ(rtp_->TakeCalls(), kBothOff);
  EXPECT_FALSE(audio.IsPrimaryLineInG711());
  EXPECT_EQ(audio.GetCurrentSettings(), expected);
  EXPECT_TRUE(in.Take().empty());
  audio.RemoveAudioInListener(&in);
}

// The services registry on the bus: its audio and motion detection services
// follow the lines and the motion detection switch, and each change is one
// "StateChange" signal, seen by a python3-dbus peer.
TEST_F(AudioLinesTest, RegistryFollowsTheLinesAndMotionDetection) {
  client_->SetValue("[Video/MotionDetection]Enabled", "true");
  env_->AddImp(TypeInfo::Of<AudioConfigurationImp>(), new AudioConfigurationImp(env_));
  // Not following a stream configuration (this process has no encoder chain).
  auto* motion = new MotionDetectionManager(env_, nullptr);
  env_->AddImp(TypeInfo::Of<MotionDetectionManager>(), motion);
  ASSERT_TRUE(motion->IsEnabled());
  auto* registry = new VantrelServiceRegistryManager(env_);
  env_->AddImp(TypeInfo::Of<VantrelServiceRegistryManager>(), registry);
  registry->Init(
      R"(<s><service name="AudioOutput" serviceId="out" url="/o" ns="urn:out" deviceType="A"/>)"
      R"(<service name="AudioInputRtsp" serviceId="in" url="/i" ns="urn:in" deviceType="A"/>)"
      R"(<service name="MotionDetection" serviceId="md" url="/m" ns="urn:md" deviceType="V"/>)"
      R"(<service name="audiooutput" serviceId="lc" url="/l" ns="urn:lc" deviceType="A"/>)"
      R"(<service name="AudioInput" serviceId="ai" url="/a" ns="urn:ai" deviceType="A"/></s>)");
  auto state = [&](const char* ns) { return registry->TryGetServiceByNamespace(ns)->IsEnabled(); };
  auto cpu = [&](const char* ns) { return registry->TryGetServiceByNamespace(ns)->GetCost().cpu; };
  EXPECT_FALSE(state("urn:out"));
  EXPECT_FALSE(state("urn:in"));
  EXPECT_TRUE(state("urn:md"));
  // Names that only resemble them get the null sources.
  EXPECT_TRUE(state("urn:lc"));
  EXPECT_TRUE(state("urn:ai"));
  EXPECT_EQ(cpu("urn:out"), 4.0F);
  EXPECT_EQ(cpu("urn:in"), 5.0F);
  EXPECT_EQ(cpu("urn:md") + cpu("urn:lc") + cpu("urn:ai"), 0.0F);

  const std::string address = tavik::testing::SharedBusDaemon().address();
  auto watcher = tavik::testing::StartPeerServer(address, "test.watcher", 100, "{}");
  AudioConfigurationImp::Get()->SetLineInEnabled(true);
  AudioConfigurationImp::Get()->SetLineOutEnabled(true);
  motion->SetEnabled(false);
  EXPECT_TRUE(state("urn:out"));
  EXPECT_TRUE(state("urn:in"));
  EXPECT_FALSE(state("urn:md"));
  int state_changes = 0;
  bool sentinel_sent = false;
  for (std::string line = watcher->ReadLine(std::chrono::seconds(20)); !line.empty();
       line = watcher->ReadLine(std::chrono::seconds(20))) {
    if (line.find("\"StateChange\"") != std::string::npos)
      ++state_changes;
    if (line.find("\"Sentinel\"") != std::string::npos)
      break;
    if (state_changes == 3 && !sentinel_sent) {
      // Whatever the registry sends after the three changes arrives before this.
      tavik::testing::RunPeer({"emit", address, "/test", "test.watcher", "Sentinel", "", "[]"});
      sentinel_sent = true;
    }
  }
  EXPECT_EQ(state_changes, 3);
}

}  // namespace
}  // namespace tavik::vorlan
