// The VMS's audio services through the runtime's serve steps and the
// dispatcher, with hand-written SOAP 1.1 envelopes, over the peers of the
// audio configuration tests (inside scripts/isolate): the audio_param target
// that records what it is sent, the rtp_stream_config targets, the settings
// server and a private dbus-daemon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AudioTestPeers.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "tavik/vorlan/testing/TestService.h"

namespace tavik::vorlan {
namespace {

using namespace audiotest;

constexpr const char* kAudioConfigurationNs =
    "urn:schemas-vantrel-com:service:AudioConfiguration:1";

std::string Envelope(const char* ns, const std::string& operation, const std::string& body) {
  return std::string(
             "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\""
             " xmlns:a=\"") +
         ns + "\"><s:Body><a:" + operation + ">" + body + "</a:" + operation +
         "></s:Body></s:Envelope>";
}

std::string Setting(const std::string& name, const std::string& value) {
  return "<settings><name>" + name + "</name><value>" + value + "</value></settings>";
}

std::string Stream(const std::string& name, const std::string& settings) {
  return "<streams><stream>" + name + "</stream>" + settings + "</streams>";
}

std::string Current(int n) {
  return "Audio/Streams/Current/Stream#" + std::to_string(n);
}

// The AudioConfiguration service over the process's environment, whose
// audio configuration object is made by the first request.
class AudioConfigurationServiceTest : public AudioLinesTest {
 protected:
  static std::vector<std::string> Call(const std::string& operation, const std::string& body = "") {
    return SoapReplyLines(
        testing::ServeOne(testing::HttpPost("/control/AudioConfiguration-1",
                                            Envelope(kAudioConfigurationNs, operation, body)),
                          nullptr, nullptr));
  }
  static std::string Response(const std::string& operation) {
    return std::string("{") + kAudioConfigurationNs + "}" + operation + "Response";
  }
  // The fault's code and text, "" when the reply is no fault.
  static std::string FaultOf(const std::vector<std::string>& lines) {
    if (lines.empty() || lines[0] != "{http://schemas.xmlsoap.org/soap/envelope/}Fault")
      return "";
    const auto code = LinesWith(lines, "faultcode=");
    const auto text = LinesWith(lines, "faultstring=");
    return (code.empty() ? "-" : code[0]) + " " + (text.empty() ? "-" : text[0]);
  }
  static std::string CurrentValue(const std::string& key) {
    const Group settings = AudioConfigurationImp::Get()->GetCurrentSettings();
    const auto it = settings.find(key);
    return it == settings.end() ? "(none)" : it->second;
  }
  // "dsp ipipe cpu" as GetResourceUtilization answers them.
  static std::string Utilization() {
    const auto lines = Call("GetResourceUtilization");
    std::string out;
    for (const std::string& pct : LinesWith(lines, "resources/utilization/utilizationPct="))
      out += (out.empty() ? "" : " ") + pct;
    const auto names = LinesWith(lines, "resources/utilization/resource=");
    EXPECT_EQ(names, (std::vector<std::string>{"dsp", "ipipe", "cpu"}));
    return out;
  }
  static void ExpectFirstConfiguration(int frame_size, const std::vector<std::string>& settings);
  static std::string Value(const std::string& operation) {
    const auto lines = Call(operation);
    EXPECT_EQ(lines.empty() ? "" : lines[0], Response(operation));
    const auto value = LinesWith(lines, "value=");
    return value.empty() ? "(none)" : value[0];
  }
};

// GetConfiguration of the object that the first request makes, over a front
// end with `frame_size`: the same settings under the three stream names.
void AudioConfigurationServiceTest::ExpectFirstConfiguration(
    int frame_size, const std::vector<std::string>& settings) {
  front_end_->Set(0, static_cast<int>(kUlaw), 8000, frame_size, 60);
  const auto lines = Call("GetConfiguration");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], Response("GetConfiguration"));
  EXPECT_EQ(LinesWith(lines, "groups/presetName="), std::vector<std::string>{"Native Line In"});
  EXPECT_EQ(LinesWith(lines, "groups/streams/stream="),
            (std::vector<std::string>{Current(0), Current(1), Current(2)}));
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i)
    expected.insert(expected.end(), settings.begin(), settings.end());
  EXPECT_EQ(LinesWith(lines, "groups/streams/settings "), expected);
}

TEST_F(AudioConfigurationServiceTest, GetConfigurationListsTheKeysUnderEachStream) {
  ExpectFirstConfiguration(320, {"AudioMute=false", "AudioNumberChannels=1", "AudioSampleRate=8000",
                                 "AudioSourceIOChannel=NATIVE_LINEIN", "AudioVolume=60",
                                 "Encoding=PCMU", "Framerate.fpks=25000"});
}

TEST_F(AudioConfigurationServiceTest, GetConfigurationWithoutFrameSizeHasNoFrameRate) {
  ExpectFirstConfiguration(
      0, {"AudioMute=false", "AudioNumberChannels=1", "AudioSampleRate=8000",
          "AudioSourceIOChannel=NATIVE_LINEIN", "AudioVolume=60", "Encoding=PCMU"});
}

TEST_F(AudioConfigurationServiceTest, EnablingPcmuAt8000TellsTheFrontEndWhatDiffers) {
  // The front end holds 16-bit audio at 16000 Hz, 50 frames a second.
  front_end_->Set(0, static_cast<int>(kP16l), 16000, 640, 60);
  EXPECT_EQ(Value("IsEnabled"), "false");
  EXPECT_EQ(Value("CanEnable"), "true");
  EXPECT_EQ(Utilization(), "0 0 4");
  Listener in;
  AudioConfigurationImp::Get()->AddAudioInListener(core::CreateDelegate(&in, &Listener::On));
  front_end_->TakeCalls();

  const auto lines = Call(
      "SetConfiguration",
      "<enabled>true</enabled><groups><presetName>Desk</presetName>" +
          Stream(Current(0), Setting("Encoding", "PCMU") + Setting("AudioSampleRate", "8000")) +
          "</groups>");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], Response("SetConfiguration"));
  EXPECT_EQ(in.Take(), std::vector<bool>{true});
  EXPECT_EQ(rtp_->TakeCalls(), kBothOn);
  EXPECT_EQ(AudioCpu(), "4");
  const std::string ulaw = std::to_string(static_cast<int>(kUlaw));
  // 8000 Hz x 1 byte at 50000 fpks: 160 bytes.
  EXPECT_EQ(
      front_end_->TakeCalls(),
      (std::vector<std::string>{"set_audio_type 5 1 " + ulaw, "set_audio_rate 5 1 8000",
                                "set_audio_frame_size 5 1 160", "apply_static_audio_settings"}));
  EXPECT_EQ(front_end_->Values(), (std::vector<int>{0, static_cast<int>(kUlaw), 8000, 160, 60}));
  EXPECT_EQ(Value("IsEnabled"), "true");
  EXPECT_EQ(Utilization(), "0 0 0");
  EXPECT_EQ(LinesWith(Call("GetConfiguration"), "groups/presetName="),
            std::vector<std::string>{"Desk"});
  EXPECT_GE(Logged("Is Enable Called"), 2);

  // Off without groups: the reservation is freed, the unchanged settings
  // send nothing.
  EXPECT_EQ(Call("SetConfiguration", "<enabled>false</enabled>")[0], Response("SetConfiguration"));
  EXPECT_EQ(Value("IsEnabled"), "false");
  EXPECT_EQ(rtp_->TakeCalls(), kBothOff);
  EXPECT_EQ(in.Take(), std::vector<bool>{false});
  EXPECT_EQ(AudioCpu(), "0");
  EXPECT_TRUE(front_end_->TakeCalls().empty());
  AudioConfigurationImp::Get()->RemoveAudioInListener(&in);
}

TEST_F(AudioConfigurationServiceTest, TakesTheFirstCurrentStreamOnly) {
  Call("GetConfiguration");
  front_end_->TakeCalls();
  const auto lines =
      Call("SetConfiguration",
           "<enabled>false</enabled><groups>" +
               Stream("Audio/Streams/Current/Stream#7", Setting("AudioVolume", "10")) +
               Stream("Video/Streams/Current/Stream#0", Setting("AudioVolume", "11")) +
               Stream(Current(1), Setting("AudioVolume", "30") + Setting("Bitrate.bps", "1") +
                                      Setting("AudioAvailable", "false") + Setting("Other", "x")) +
               Stream(Current(0), Setting("AudioVolume", "40")) + "</groups>");
  EXPECT_EQ(lines[0], Response("SetConfiguration"));
  EXPECT_EQ(CurrentValue("AudioVolume"), "30");
  EXPECT_EQ(CurrentValue("Bitrate.bps"), "64000");
  EXPECT_EQ(CurrentValue("AudioAvailable"), "true");
  EXPECT_EQ(CurrentValue("Other"), "(none)");
  EXPECT_EQ(CurrentValue("PresetName"), "Native Line In");
  EXPECT_EQ(front_end_->TakeCalls(), std::vector<std::string>{"set_audio_volume 5 3 30"});
  EXPECT_TRUE(rtp_->TakeCalls().empty());
}

TEST_F(AudioConfigurationServiceTest, RefusedRequestsChangeNothing) {
  Call("GetConfiguration");
  front_end_->TakeCalls();
  const struct {
    const char* name;
    std::string groups;
    const char* fault;
  } kCases[] = {
      {"setting without name",
       Stream(Current(0), Setting("AudioVolume", "10") + "<settings><value>1</value></settings>"),
       "SOAP-ENV:Client Missing: name"},
      {"setting without value",
       Stream(Current(0),
              Setting("AudioVolume", "10") + "<settings><name>AudioMute</name></settings>"),
       "SOAP-ENV:Client Missing: value"},
      // The whole request is checked, the streams that would be ignored too.
      {"in a later stream",
       "<presetName>Other</presetName>" + Stream(Current(0), Setting("AudioVolume", "10")) +
           Stream(Current(1), "<settings><name>AudioMute</name></settings>"),
       "SOAP-ENV:Client Missing: value"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto lines =
        Call("SetConfiguration", "<enabled>true</enabled><groups>" + c.groups + "</groups>");
    EXPECT_EQ(FaultOf(lines), c.fault);
    EXPECT_EQ(CurrentValue("AudioVolume"), "60");
    EXPECT_EQ(CurrentValue("PresetName"), "Native Line In");
    EXPECT_EQ(Value("IsEnabled"), "false");
    EXPECT_TRUE(front_end_->TakeCalls().empty());
    EXPECT_TRUE(rtp_->TakeCalls().empty());
  }
}

TEST_F(AudioConfigurationServiceTest, RefusedReservationLeavesTheCopyUnapplied) {
  Call("GetConfiguration");
  front_end_->TakeCalls();
  UseCpu("Video", 97);
  EXPECT_EQ(Value("CanEnable"), "false");
  const auto lines =
      Call("SetConfiguration", "<enabled>true</enabled><groups>" +
                                   Stream(Current(0), Setting("AudioVolume", "20")) + "</groups>");
  EXPECT_EQ(FaultOf(lines), "SOAP-ENV:Client Not enough resources available for audio");
  EXPECT_EQ(Value("IsEnabled"), "false");
  EXPECT_EQ(CurrentValue("AudioVolume"), "20");
  EXPECT_TRUE(front_end_->TakeCalls().empty());
  EXPECT_TRUE(rtp_->TakeCalls().empty());
  EXPECT_EQ(AudioCpu(), "0");

  // The next accepted request applies what was copied.
  UseCpu("Video", 0);
  EXPECT_EQ(Call("SetConfiguration", "<enabled>true</enabled>")[0], Response("SetConfiguration"));
  EXPECT_EQ(front_end_->TakeCalls(), std::vector<std::string>{"set_audio_volume 5 3 20"});
  EXPECT_EQ(AudioCpu(), "4");
}

TEST_F(AudioConfigurationServiceTest, CanEnableWithoutDeviceAsksNoResources) {
  client_->SetValue("[Audio/Streams/Preset#1/Stream#0]AudioAvailable", "false");
  UseCpu("Video", 0);
  EXPECT_EQ(Value("CanEnable"), "false");
  EXPECT_GE(Logged("Can Enable Called"), 1);
  EXPECT_EQ(Logged("returning: 0"), 1);
  client_->RestoreToDefaults(settings::GroupNameCollection{"Audio/Streams/Preset#*"});
}

// The environment logs the construction's own failure and reports the
// missing object; the next request makes it again.
TEST_F(AudioConfigurationServiceTest, FailedCreationIsAServerFault) {
  front_end_->Fail("get_audio_rate");
  EXPECT_EQ(FaultOf(Call("GetConfiguration")),
            "SOAP-ENV:Server No imp with type tavik::vorlan::imp::AudioConfigurationImp was found");
  front_end_->Fail("");
  EXPECT_EQ(Value("IsEnabled"), "false");
  EXPECT_EQ(LinesWith(Call("GetConfiguration"), "groups/presetName="),
            std::vector<std::string>{"Native Line In"});
}

}  // namespace
}  // namespace tavik::vorlan
