// The VMS's audio services through the runtime's serve steps and the
// dispatcher, with hand-written SOAP 1.1 envelopes, over the peers of the
// audio configuration tests (inside scripts/isolate): the audio_param target
// that records what it is sent, the rtp_stream_config targets, the settings
// server and a private dbus-daemon.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AudioTestPeers.h"
#include "tavik/vorlan/IVorlanService.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "tavik/vorlan/imp/AudioLineOutImp.h"
#include "tavik/vorlan/testing/TestService.h"

namespace tavik::vorlan {
namespace {

using namespace audiotest;

std::string Namespace(const std::string& service) {
  return "urn:schemas-vantrel-com:service:" + service + ":1";
}

// One request to "/control/<service>-1", its reply as SoapReplyLines.
std::vector<std::string> Serve(const std::string& service, const std::string& operation,
                               const std::string& body) {
  const std::string envelope =
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:a=\"" +
      Namespace(service) + "\"><s:Body><a:" + operation + ">" + body + "</a:" + operation +
      "></s:Body></s:Envelope>";
  return SoapReplyLines(testing::ServeOne(testing::HttpPost("/control/" + service + "-1", envelope),
                                          nullptr, nullptr));
}

// The fault's code and text, "" when the reply is no fault.
std::string FaultOf(const std::vector<std::string>& lines) {
  if (lines.empty() || lines[0] != "{http://schemas.xmlsoap.org/soap/envelope/}Fault")
    return "";
  const auto code = LinesWith(lines, "faultcode=");
  const auto text = LinesWith(lines, "faultstring=");
  return (code.empty() ? "-" : code[0]) + " " + (text.empty() ? "-" : text[0]);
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
    return Serve("AudioConfiguration", operation, body);
  }
  static std::string Response(const std::string& operation) {
    return "{" + Namespace("AudioConfiguration") + "}" + operation + "Response";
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

// ------------------------------------------------------------ AudioInputRtsp

class OtherService : public IVorlanService {};

// The AudioInputRtsp service, with the line-out provider of lineout_peer.py
// on the private bus when a test starts one.
class AudioInputRtspServiceTest : public AudioLinesTest {
 protected:
  void SetUp() override {
    AudioLinesTest::SetUp();
    client_->RestoreToDefaults(settings::GroupNameCollection{"Audio/Channels/Output#0"});
    client_->SetValue("[Audio/Channels/Output#0]AudioAvailable", "true");
    client_->SetValue("[Audio/Channels/Output#0]AudioVolume", "50");
  }
  static std::vector<std::string> Call(const std::string& operation, const std::string& body = "") {
    return Serve("AudioInputRtsp", operation, body);
  }
  static std::string Response(const std::string& operation) {
    return "{" + Namespace("AudioInputRtsp") + "}" + operation + "Response";
  }
  // The body's leaves, without the first line, when the reply is the
  // operation's answer; the fault otherwise.
  static std::vector<std::string> Answer(const std::string& operation,
                                         const std::string& body = "") {
    std::vector<std::string> lines = Call(operation, body);
    if (lines.empty() || lines[0] != Response(operation))
      return {"fault: " + FaultOf(lines)};
    lines.erase(lines.begin());
    return lines;
  }
  // The line-out provider answering after `script` (see lineout_peer.py).
  void StartLineOut(const std::string& script) {
    line_out_ = std::make_unique<tavik::testing::ChildProcess>(std::vector<std::string>{
        "/usr/bin/python3", std::string(TAVIK_SOURCE_DIR) + "/vorlan/control/tests/lineout_peer.py",
        tavik::testing::SharedBusDaemon().address(), script});
    ASSERT_EQ(line_out_->ReadLine(), "ready");
  }
  // The next call the provider saw, "" when none came in time.
  std::string NextCall() { return line_out_->ReadLine(std::chrono::seconds(10)); }
  static void NoProvider() { env_->AddImp(TypeInfo::Of<imp::AudioLineOutImp>(), new OtherService); }
  static std::string Channel(const std::string& key) {
    return client_->GetValue("[Audio/Channels/Output#0]" + key);
  }

  std::unique_ptr<tavik::testing::ChildProcess> line_out_;
};

TEST_F(AudioInputRtspServiceTest, ConnectNeedsLineOutAndAnswersTheProviderStatus) {
  StartLineOut(R"({"Connect": [["Ok", 12], ["Bad ChannelId", 0], ["Unsupported Format", 0],
                               ["Failed", 3]]})");
  const std::string request =
      "<sourceURI>rtsp://192.0.2.9/audio</sourceURI><channelId>0</channelId>"
      "<sessionTimeoutSeconds>30</sessionTimeoutSeconds>";
  EXPECT_EQ(Answer("Connect", request),
            std::vector<std::string>{
                "fault: SOAP-ENV:Client AudioLineOut must be enabled before connecting"});
  EXPECT_EQ(Answer("GetEnabled"), std::vector<std::string>{"enabled=false"});
  EXPECT_EQ(Answer("SetEnabled", "<enabled>true</enabled>"), std::vector<std::string>{});
  EXPECT_EQ(Answer("GetEnabled"), std::vector<std::string>{"enabled=true"});
  EXPECT_EQ(client_->GetValue("[Audio]LineOutEnabled"), "true");
  EXPECT_EQ(AudioCpu(), "5");

  const struct {
    const char* name;
    std::string body;
    std::vector<std::string> answer;
    const char* call;
  } kCases[] = {
      {"Ok",
       request,
       {"streamId=12", "streamStatus=Ok"},
       R"({"member": "Connect", "values": ["rtsp://192.0.2.9/audio", 30, 0]})"},
      {"bad channel",
       "<sourceURI>rtsp://192.0.2.9/a</sourceURI><channelId>4</channelId>"
       "<sessionTimeoutSeconds>-1</sessionTimeoutSeconds>",
       {"fault: SOAP-ENV:Client Invalid channelId"},
       R"({"member": "Connect", "values": ["rtsp://192.0.2.9/a", -1, 4]})"},
      {"other status",
       request,
       {"fault: SOAP-ENV:Client Connect Failed for Unknown Reason"},
       R"({"member": "Connect", "values": ["rtsp://192.0.2.9/audio", 30, 0]})"},
      // No source named: an empty one is passed on.
      {"no source",
       "<channelId>0</channelId><sessionTimeoutSeconds>5</sessionTimeoutSeconds>",
       {"fault: SOAP-ENV:Client Connect Failed for Unknown Reason"},
       R"({"member": "Connect", "values": ["", 5, 0]})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Answer("Connect", c.body), c.answer);
    EXPECT_EQ(NextCall(), c.call);
  }
}

TEST_F(AudioInputRtspServiceTest, DisconnectAndKeepAliveAnswerAnyTextOfTheProvider) {
  StartLineOut(R"({"Disconnect": ["Bad StreamId", "Ok",
                                  {"error": "com.vantrel.Test.Gone", "message": "stream gone"}],
                   "KeepAlive": ["Ok", "Something odd",
                                 {"error": "com.vantrel.Test.Gone", "message": "no stream"}]})");
  const struct {
    const char* operation;
    int stream;
    std::string answer;  // a prefix for faults
  } kCases[] = {
      {"Disconnect", 7, "streamStatus=Bad StreamId"},
      {"Disconnect", 8, "streamStatus=Ok"},
      {"Disconnect", 9, "fault: SOAP-ENV:Server Disconnect failed, reason: "},
      {"KeepAlive", 8, "streamStatus=Ok"},
      {"KeepAlive", 8, "streamStatus=Something odd"},
      {"KeepAlive", 9, "fault: SOAP-ENV:Server KeepAlive Failed, reason"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.answer);
    const auto answer =
        Answer(c.operation, "<streamId>" + std::to_string(c.stream) + "</streamId>");
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].substr(0, c.answer.size()), c.answer);
    if (answer[0].compare(0, 6, "fault:") == 0) {
      const char* text = std::string(c.operation) == "Disconnect" ? "stream gone" : "no stream";
      EXPECT_NE(answer[0].find(text), std::string::npos) << answer[0];
    }
    EXPECT_EQ(NextCall(), std::string(R"({"member": ")") + c.operation + R"(", "values": [)" +
                              std::to_string(c.stream) + "]}");
  }
}

TEST_F(AudioInputRtspServiceTest, QueryListsTheProviderChannels) {
  StartLineOut(R"({"Query": [[["Available", 0], ["Inuse", 1]], [],
                             {"error": "com.vantrel.Test.Busy", "message": "busy"}]})");
  EXPECT_EQ(Answer("Query"),
            (std::vector<std::string>{"channelInfoList/channelInfo/channelId=0",
                                      "channelInfoList/channelInfo/channelStatus=Available",
                                      "channelInfoList/channelInfo/channelId=1",
                                      "channelInfoList/channelInfo/channelStatus=Inuse"}));
  EXPECT_EQ(NextCall(), R"({"member": "Query", "values": []})");
  EXPECT_EQ(Answer("Query"), std::vector<std::string>{"channelInfoList="});
  EXPECT_EQ(NextCall(), R"({"member": "Query", "values": []})");
  EXPECT_EQ(Logged("IAudioLineOutProvider::Query: no available channels"), 1);
  EXPECT_EQ(Answer("Query"),
            std::vector<std::string>{"fault: SOAP-ENV:Client Query failed: retry."});
  EXPECT_EQ(NextCall(), R"({"member": "Query", "values": []})");
  EXPECT_GE(Logged("Caught exception: "), 1);

  // Without an available channel the provider is not asked.
  for (const char* available : {"false", ""}) {
    SCOPED_TRACE(available);
    if (*available == '\0')
      client_->EraseGroups(settings::GroupNameCollection{"Audio/Channels/Output#0"});
    else
      client_->SetValue("[Audio/Channels/Output#0]AudioAvailable", available);
    EXPECT_EQ(Answer("Query"), std::vector<std::string>{"channelInfoList="});
  }
  EXPECT_EQ(Logged("No available channels"), 2);
  // The next call the provider sees is a later one.
  Answer("KeepAlive", "<streamId>5</streamId>");
  EXPECT_EQ(NextCall(), R"({"member": "KeepAlive", "values": [5]})");
}

TEST_F(AudioInputRtspServiceTest, WithoutProviderConnectSucceedsAndTheOthersFail) {
  NoProvider();
  client_->SetValue("[Audio]LineOutEnabled", "true");
  EXPECT_EQ(Answer("Connect",
                   "<sourceURI>rtsp://192.0.2.9/a</sourceURI><channelId>0</channelId>"
                   "<sessionTimeoutSeconds>30</sessionTimeoutSeconds>"),
            (std::vector<std::string>{"streamId=0", "streamStatus=Failed"}));
  EXPECT_EQ(Answer("Disconnect", "<streamId>1</streamId>"),
            std::vector<std::string>{"fault: SOAP-ENV:Server Disconnect failed, reason: No "
                                     "AudioLineoutProvider to handle request."});
  EXPECT_EQ(Answer("KeepAlive", "<streamId>1</streamId>"),
            std::vector<std::string>{"fault: SOAP-ENV:Server KeepAlive Failed, reasonNo "
                                     "AudioLineoutProvider to handle request."});
  EXPECT_EQ(Answer("Query"), std::vector<std::string>{"channelInfoList="});
  EXPECT_EQ(Logged("No AudioLineOutProvider to handle request"), 2);
}

TEST_F(AudioInputRtspServiceTest, ChannelParametersClampTheVolumeOfChannelZero) {
  EXPECT_EQ(Answer("GetChannelParameters", "<channelId>0</channelId>"),
            std::vector<std::string>{"audioOutSettings/volume=50"});
  const struct {
    const char* name;
    std::string body;
    const char* volume;
    const char* mute;
  } kCases[] = {
      {"40", "<channelId>0</channelId><audioOutSettings><volume>40</volume></audioOutSettings>",
       "40", "false"},
      {"150 stores 100",
       "<channelId>0</channelId><audioOutSettings><volume>150</volume></audioOutSettings>", "100",
       "false"},
      {"-5 stores 0, muted",
       "<channelId>0</channelId><audioOutSettings><volume>-5</volume></audioOutSettings>", "0",
       "true"},
      {"channel 1 changes nothing",
       "<channelId>1</channelId><audioOutSettings><volume>70</volume></audioOutSettings>", "0",
       "true"},
      {"no settings change nothing", "<channelId>0</channelId>", "0", "true"},
      {"70 again",
       "<channelId>0</channelId><audioOutSettings><volume>70</volume></audioOutSettings>", "70",
       "false"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Answer("SetChannelParameters", c.body), std::vector<std::string>{});
    EXPECT_EQ(Channel("AudioVolume"), c.volume);
    EXPECT_EQ(Channel("AudioMute"), c.mute);
    EXPECT_EQ(Channel("AudioAvailable"), "true");
  }
  EXPECT_EQ(Answer("GetChannelParameters", "<channelId>0</channelId>"),
            std::vector<std::string>{"audioOutSettings/volume=70"});
  EXPECT_EQ(Answer("GetChannelParameters", "<channelId>1</channelId>"),
            std::vector<std::string>{"audioOutSettings/volume=0"});
  // A stored volume beyond the scale reads clamped.
  client_->SetValue("[Audio/Channels/Output#0]AudioVolume", "300");
  EXPECT_EQ(Answer("GetChannelParameters", "<channelId>0</channelId>"),
            std::vector<std::string>{"audioOutSettings/volume=100"});
}

TEST_F(AudioInputRtspServiceTest, SetEnabledRefusedForLackOfResources) {
  UseCpu("Video", 96);
  EXPECT_EQ(Answer("SetEnabled", "<enabled>true</enabled>"),
            std::vector<std::string>{
                "fault: SOAP-ENV:Server Not enough resources available for AudioLineOut"});
  EXPECT_EQ(Answer("GetEnabled"), std::vector<std::string>{"enabled=false"});
  UseCpu("Video", 0);
  EXPECT_EQ(Answer("SetEnabled", "<enabled>true</enabled>"), std::vector<std::string>{});
  EXPECT_EQ(Answer("SetEnabled", "<enabled>false</enabled>"), std::vector<std::string>{});
  EXPECT_EQ(client_->GetValue("[Audio]LineOutEnabled"), "false");
  EXPECT_EQ(AudioCpu(), "0");
}

// ------------------------------------------------------------ AudioOutput

// The AudioOutput service while line-in is off: nothing asks for the stream
// manager (this process has no encoder chain), so a request that would
// reach it shows as a fault.
class AudioOutputServiceTest : public AudioLinesTest {
 protected:
  static std::vector<std::string> Call(const std::string& operation, const std::string& body = "") {
    return Serve("AudioOutput", operation, body);
  }
};

TEST_F(AudioOutputServiceTest, LineInOffRefusesSessionsAndListsNothing) {
  const std::string response = "{" + Namespace("AudioOutput") + "}";
  EXPECT_EQ(FaultOf(Call("Connect",
                         "<streamParameters><displayName/><preAlarmDurationInManualRecord>0"
                         "</preAlarmDurationInManualRecord></streamParameters>"
                         "<asyncId>4</asyncId>")),
            "SOAP-ENV:Client Audio is disabled");
  EXPECT_EQ(FaultOf(Call("Connect")), "SOAP-ENV:Client Audio is disabled");
  // An empty catalogue, the asyncId echoed.
  EXPECT_EQ(
      Call("Query", "<streamQuery><serviceId>x</serviceId></streamQuery><asyncId>7</asyncId>"),
      (std::vector<std::string>{response + "QueryResponse",
                                "streamCatalog/entries=", "asyncId=7"}));
  EXPECT_EQ(Logged("Returning 0 streams"), 1);
  EXPECT_EQ(Call("SetStreamPriority", "<sourceUDN>u</sourceUDN><priority>1</priority>"),
            std::vector<std::string>{response + "SetStreamPriorityResponse"});
  EXPECT_EQ(Call("GetStreamPriority"),
            std::vector<std::string>{response + "GetStreamPriorityResponse"});
}

}  // namespace
}  // namespace tavik::vorlan
