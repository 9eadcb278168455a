// The streaming module in a real pipeline: clip sources feed the video and
// audio sinks, and real players (ffprobe, ffmpeg, GStreamer) and raw RTSP
// clients talk to the module's RTSP server. Runs in a namespace of its own
// (the settings store on /etc/settings, RTSP on 554 and 86).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "Process.h"
#include "RawRtspClient.h"
#include "TestBus.h"
#include "tavik/core/IniFile.h"
#include "tavik/pemberk/PipelineManager.h"
#include "vmark/core/Settings.h"

namespace tavik::pemberk {
namespace {

namespace fs = std::filesystem;
using vmark::rtp::testing::ReadFile;
using vmark::rtp::testing::RunCommand;

const std::string kDir = "/tmp/live-rtsp";

class LiveRtspTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* isolated = std::getenv("TAVIK_ISOLATED");
    if (isolated == nullptr || std::string(isolated) != "1") {
      return;
    }
    fs::create_directories(kDir);
    ASSERT_EQ(RunCommand({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                          "testsrc=size=160x120:rate=25", "-frames:v", "50", "-c:v", "libx264",
                          "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-x264-params",
                          "aud=1:keyint=10", "-bsf:v", "filter_units=remove_types=6", "-f", "h264",
                          kDir + "/clip.h264"}),
              0);
    ASSERT_EQ(RunCommand({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                          "sine=sample_rate=8000", "-t", "1", "-f", "mulaw",
                          kDir + "/clip.ulaw"}),
              0);
    // Baseline JPEG frames, one after the other.
    ASSERT_EQ(RunCommand({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                          "testsrc=size=160x120:rate=10", "-frames:v", "10",
                          kDir + "/f%d.ppm"}),
              0);
    std::string jpegs;
    for (int i = 1; i <= 10; ++i) {
      const std::string jpg = kDir + "/f" + std::to_string(i) + ".jpg";
      ASSERT_EQ(RunCommand({"cjpeg", "-quality", "85", "-sample", "2x2", "-outfile", jpg,
                            kDir + "/f" + std::to_string(i) + ".ppm"}),
                0);
      jpegs += ReadFile(jpg);
    }
    std::ofstream(kDir + "/clip.mjpeg", std::ios::binary) << jpegs;
    bus_ = new testing::PrivateBusDaemon();
    ASSERT_EQ(vmark_core_settings_init("pemberk-live"), VMARK_CORE_STATUS_NO_ERROR);
    // Multicast groups of the two streams: the video one source-specific.
    ASSERT_EQ(vmark_core_settings_set_default_string_value("video1.mcast.addr", "232.1.2.3"), 0);
    ASSERT_EQ(vmark_core_settings_set_default_int_value("video1.mcast.port", 5000), 0);
    ASSERT_EQ(vmark_core_settings_set_default_string_value("audio1.mcast.addr", "232.1.2.3"), 0);
    ASSERT_EQ(vmark_core_settings_set_default_int_value("audio1.mcast.port", 5002), 0);
    ASSERT_EQ(vmark_core_settings_set_default_int_value("video1.mcast.ttl", 1), 0);
    ASSERT_EQ(vmark_core_settings_set_default_int_value("audio1.mcast.ttl", 1), 0);
    // Short sessions; a budget of 150 units of which one video client
    // takes 100.
    ASSERT_EQ(vmark_core_settings_set_default_int_value("rtsp.session.timeout.secs", 3), 0);
    ASSERT_EQ(vmark_core_settings_set_default_int_value("rtp.resource.leftover", 150), 0);
    ASSERT_EQ(vmark_core_settings_set_default_int_value("video1.resource.per.stream", 100), 0);

    core::IniFile ini;
    ini.LoadFromString(
        "[pemberk]\nt.pipelines = Video,Audio,Jpeg\n"
        "[Jpeg]\nt.pipeline.head = JClip\n"
        "[JClip]\nt.plugin.module = pemberk-clipsource\nt.plugin.type = ClipSource\n"
        "clip.file = " + kDir + "/clip.mjpeg\nclip.format = JPEG\nwidth = 160\nheight = 120\n"
        "frame.rate = 10\nt.pipeline.next = JSink\n"
        "[JSink]\nt.plugin.module = pemberk-rtsp\nt.plugin.type = VideoRtspSink\n"
        "configapi.name = video2\ntransport.group = enc2\n"
        "stream0.unicast.presentation.name = jpeg1\nstream0.unicast.track.name = track1\n"
        "stream0.multicast.presentation.name = jpeg1m\nstream0.multicast.track.name = track1\n"
        "[Video]\nt.pipeline.head = VClip\n"
        "[VClip]\nt.plugin.module = pemberk-clipsource\nt.plugin.type = ClipSource\n"
        "clip.file = " + kDir + "/clip.h264\nclip.format = H264\nwidth = 160\nheight = 120\n"
        "frame.rate = 25\nt.pipeline.next = VSink\n"
        "[VSink]\nt.plugin.module = pemberk-rtsp\nt.plugin.type = VideoRtspSink\n"
        "configapi.name = video1\ntransport.group = enc1\n"
        "stream0.unicast.presentation.name = stream1\nstream0.unicast.track.name = track1\n"
        "stream0.multicast.presentation.name = stream1m\nstream0.multicast.track.name = track1\n"
        "[Audio]\nt.pipeline.head = AClip\n"
        "[AClip]\nt.plugin.module = pemberk-clipsource\nt.plugin.type = ClipSource\n"
        "clip.file = " + kDir + "/clip.ulaw\nclip.format = PCMU\nt.pipeline.next = ASink\n"
        "[ASink]\nt.plugin.module = pemberk-rtsp\nt.plugin.type = AudioRtspSink\n"
        "configapi.name = audio1\ntransport.group = aud1\n"
        "stream0.unicast.presentation.name = stream1\nstream0.unicast.track.name = track2\n"
        "stream0.multicast.presentation.name = stream1m\nstream0.multicast.track.name = track2\n");
    manager_ = new PipelineManager();
    manager_->LoadFromIniFile(ini);
    manager_->PipelinesConstructed();
    manager_->Start();
  }

  static void TearDownTestSuite() {
    if (manager_ != nullptr) {
      manager_->Stop();
      delete manager_;
      manager_ = nullptr;
    }
    vmark_core_settings_deinit();
    delete bus_;
    bus_ = nullptr;
  }

  // busctl's answer to GetCurrentVideoConnections of `stream`.
  static std::string Connections(const std::string& stream) {
    const std::string out = kDir + "/busctl.txt";
    RunCommand({"busctl", "--address=" + bus_->address(), "call", "com.vantrel.video.streamInfo",
                "/com/vantrel/video/streamInfo", "com.vantrel.video.streamInfo",
                "GetCurrentVideoConnections", "s", stream},
               out);
    return ReadFile(out);
  }

  void SetUp() override {
    const char* isolated = std::getenv("TAVIK_ISOLATED");
    if (isolated == nullptr || std::string(isolated) != "1") {
      GTEST_SKIP() << "needs scripts/isolate (RTSP on 554, the settings store)";
    }
    ASSERT_NE(manager_, nullptr);
  }

  // ffmpeg decodes two seconds of the stream; any decoding error fails it.
  static int Decode(const std::vector<std::string>& input) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-xerror"};
    argv.insert(argv.end(), input.begin(), input.end());
    for (const char* a : {"-t", "2", "-f", "null", "-"}) {
      argv.push_back(a);
    }
    return RunCommand(argv);
  }

  static PipelineManager* manager_;
  static testing::PrivateBusDaemon* bus_;
};

PipelineManager* LiveRtspTest::manager_ = nullptr;
testing::PrivateBusDaemon* LiveRtspTest::bus_ = nullptr;

TEST_F(LiveRtspTest, TheBusCountsTheVideoConnectionsOfAPresentation) {
  EXPECT_EQ(Connections("stream1"), "i 0\n");
  RawClient a;
  RawClient b;
  ASSERT_EQ(RawClient::Status(a.Request("SETUP", "rtsp://127.0.0.1/stream1/track1",
                                        "Transport: RTP/AVP;unicast;client_port=7300-7301\r\n")),
            200);
  ASSERT_EQ(RawClient::Status(b.Request("SETUP", "rtsp://127.0.0.1/stream1/track1",
                                        "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")),
            200);
  EXPECT_EQ(Connections("stream1"), "i 0\n");
  ASSERT_EQ(RawClient::Status(a.Request("PLAY", "rtsp://127.0.0.1/stream1")), 200);
  EXPECT_EQ(Connections("stream1"), "i 1\n");
  EXPECT_EQ(Connections("stream1/track1"), "i 1\n");
  EXPECT_EQ(RawClient::Status(a.Request("TEARDOWN", "rtsp://127.0.0.1/stream1")), 200);
  EXPECT_EQ(Connections("stream1"), "i 0\n");
  // A path without video is an error of the call.
  EXPECT_EQ(Connections("nothing"), "");
}

TEST_F(LiveRtspTest, FfprobeShowsThePresentationsSdp) {
  const std::string out = kDir + "/probe.txt";
  ASSERT_EQ(RunCommand({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-show_entries",
                        "stream=codec_name", "-of", "csv=p=0", "rtsp://127.0.0.1/stream1"},
                       out),
            0);
  const std::string text = ReadFile(out);
  EXPECT_NE(text.find("h264"), std::string::npos) << text;
  EXPECT_NE(text.find("pcm_mulaw"), std::string::npos) << text;
  ASSERT_EQ(RunCommand({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-count_frames",
                        "-read_intervals", "%+2", "-show_entries",
                        "stream=codec_name,width,nb_read_frames", "-of", "csv=p=0",
                        "rtsp://127.0.0.1/jpeg1"},
                       out),
            0);
  EXPECT_EQ(ReadFile(out).substr(0, 10), "mjpeg,160,") << ReadFile(out);
}

TEST_F(LiveRtspTest, DescribeWritesTheSessionLinesAndDescribesTheWholePresentation) {
  RawClient client;
  ASSERT_TRUE(client.connected());
  const std::string answer = client.Request("DESCRIBE", "rtsp://127.0.0.1/stream1/track1",
                                            "Accept: application/sdp\r\n");
  ASSERT_EQ(RawClient::Status(answer), 200) << answer;
  EXPECT_NE(answer.find("Content-Base: rtsp://127.0.0.1/stream1/\r\n"), std::string::npos)
      << answer;
  const std::string sdp = answer.substr(answer.find("\r\n\r\n") + 4);
  EXPECT_TRUE(std::regex_search(
      sdp, std::regex("^v=0\r\no=- [0-9]+ 1 IN IP4 127\\.0\\.0\\.1\r\n"
                      "s=Session streamed by \"Vantrel Streaming Server\"\r\ni=stream1\r\n"
                      "t=0 0\r\na=tool:Vantrel Streaming Server 2013-08-16\r\n"
                      "a=type:broadcast\r\na=control:\\*\r\na=range:npt=0-\r\n"
                      "a=x-qt-text-nam:Session streamed by \"Vantrel Streaming Server\"\r\n"
                      "a=x-qt-text-inf:stream1\r\nm=video")))
      << sdp;
  EXPECT_NE(sdp.find("a=control:track2"), std::string::npos) << sdp;
  EXPECT_EQ(sdp.find("source-filter"), std::string::npos);

  RawClient again;
  const std::string second = again.Request("DESCRIBE", "rtsp://127.0.0.1/stream1");
  std::smatch a;
  std::smatch b;
  ASSERT_TRUE(std::regex_search(answer, a, std::regex("o=- ([0-9]+) ")));
  ASSERT_TRUE(std::regex_search(second, b, std::regex("o=- ([0-9]+) ")));
  EXPECT_EQ(a[1], b[1]);

  const std::string multicast = again.Request("DESCRIBE", "rtsp://127.0.0.1/stream1m");
  EXPECT_NE(multicast.find("a=source-filter: incl IN IP4 * 127.0.0.1\r\n"
                           "a=rtcp-unicast: reflection\r\n"),
            std::string::npos)
      << multicast;
  EXPECT_EQ(RawClient::Status(again.Request("DESCRIBE", "rtsp://127.0.0.1/nothing")), 404);
}

TEST_F(LiveRtspTest, FfmpegDecodesLiveVideoAndAudioOverEveryTransport) {
  EXPECT_EQ(Decode({"-rtsp_transport", "udp", "-i", "rtsp://127.0.0.1/stream1"}), 0);
  EXPECT_EQ(Decode({"-rtsp_transport", "tcp", "-i", "rtsp://127.0.0.1/stream1"}), 0);
  EXPECT_EQ(Decode({"-rtsp_transport", "http", "-i", "rtsp://127.0.0.1:86/stream1"}), 0);
  EXPECT_EQ(Decode({"-rtsp_transport", "udp_multicast", "-i", "rtsp://127.0.0.1/stream1m"}), 0);
  EXPECT_EQ(Decode({"-rtsp_transport", "tcp", "-i", "rtsp://[::1]/stream1"}), 0);
}

TEST_F(LiveRtspTest, GstreamerPlaysOverUdpTcpAndMulticast) {
  const std::string script =
      std::string(TAVIK_SOURCE_DIR) + "/pemberk/plugins/pemberk-rtsp/tests/gst_rtsp_play.py";
  for (const char* protocol : {"udp", "tcp"}) {
    EXPECT_EQ(RunCommand({"/usr/bin/python3", script, "rtsp://127.0.0.1/stream1", protocol, "20"}),
              0)
        << protocol;
  }
  EXPECT_EQ(RunCommand({"/usr/bin/python3", script, "rtsp://127.0.0.1/stream1m", "udp-mcast",
                        "20"}),
            0);
}

TEST_F(LiveRtspTest, SetupAndPlayAnswersOfRawClients) {
  RawClient client;
  ASSERT_TRUE(client.connected());
  // UDP with port 0 is skipped; the interleaved entry is taken as given.
  std::string setup = client.Request(
      "SETUP", "rtsp://127.0.0.1/stream1/track1",
      "Transport: RTP/AVP;unicast;client_port=0-1,RTP/AVP/TCP;unicast;interleaved=4-5\r\n");
  ASSERT_EQ(RawClient::Status(setup), 200) << setup;
  EXPECT_NE(setup.find("interleaved=4-5"), std::string::npos) << setup;
  // A second SETUP of the same track keeps the first destination.
  setup = client.Request("SETUP", "rtsp://127.0.0.1/stream1/track1",
                         "Transport: RTP/AVP/TCP;unicast;interleaved=6-7\r\n");
  EXPECT_NE(setup.find("interleaved=4-5"), std::string::npos) << setup;
  // Another presentation's path inside this session.
  EXPECT_EQ(RawClient::Status(client.Request("PLAY", "rtsp://127.0.0.1/stream1m")), 456);
  const std::string play = client.Request("PLAY", "rtsp://127.0.0.1/stream1");
  ASSERT_EQ(RawClient::Status(play), 200) << play;
  // RTP-Info names only the configured track.
  EXPECT_TRUE(std::regex_search(
      play, std::regex("RTP-Info: url=rtsp://127\\.0\\.0\\.1/stream1/track1;seq=[0-9]+;"
                       "rtptime=[0-9]+\r\n")))
      << play;
  EXPECT_EQ(RawClient::Status(client.Request("TEARDOWN", "rtsp://127.0.0.1/stream1")), 200);
}

std::string UdpSetup(RawClient& client, int port) {
  return client.Request("SETUP", "rtsp://127.0.0.1/stream1/track1",
                        "Transport: RTP/AVP;unicast;client_port=" + std::to_string(port) + "-" +
                            std::to_string(port + 1) + "\r\n");
}

TEST_F(LiveRtspTest, AdmissionRefusesOverTheBudgetAndGetsBackWhatItCharged) {
  RawClient a;
  RawClient b;
  ASSERT_EQ(RawClient::Status(UdpSetup(a, 7100)), 200);
  ASSERT_EQ(RawClient::Status(UdpSetup(b, 7102)), 200);
  ASSERT_EQ(RawClient::Status(a.Request("PLAY", "rtsp://127.0.0.1/stream1")), 200);
  // A second PLAY charges nothing.
  ASSERT_EQ(RawClient::Status(a.Request("PLAY", "rtsp://127.0.0.1/stream1")), 200);
  const std::string refused = b.Request("PLAY", "rtsp://127.0.0.1/stream1");
  EXPECT_EQ(RawClient::Status(refused), 453) << refused;
  // (The session still lists RTP-Info; the server sends headers only with 200.)
  EXPECT_EQ(RawClient::Status(a.Request("TEARDOWN", "rtsp://127.0.0.1/stream1")), 200);
  EXPECT_EQ(RawClient::Status(b.Request("PLAY", "rtsp://127.0.0.1/stream1")), 200);
  EXPECT_EQ(RawClient::Status(b.Request("TEARDOWN", "rtsp://127.0.0.1/stream1")), 200);
  // Everything was given back: two clients in a row again.
  RawClient c;
  ASSERT_EQ(RawClient::Status(UdpSetup(c, 7104)), 200);
  EXPECT_EQ(RawClient::Status(c.Request("PLAY", "rtsp://127.0.0.1/stream1")), 200);
  EXPECT_EQ(RawClient::Status(c.Request("TEARDOWN", "rtsp://127.0.0.1/stream1")), 200);
}

TEST_F(LiveRtspTest, ReceiverReportsKeepASilentClientsSessionAlive) {
  const int rtcp = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(7201);
  inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
  ASSERT_EQ(bind(rtcp, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
  {
    RawClient reporting;
    const std::string setup = UdpSetup(reporting, 7200);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(setup, m, std::regex("server_port=([0-9]+)-([0-9]+)"))) << setup;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(std::stoi(m[2])));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    ASSERT_EQ(RawClient::Status(reporting.Request("PLAY", "rtsp://127.0.0.1/stream1")), 200);
    // An empty receiver report every 0.8 s for 4.8 s, past the 3 s time-out.
    const unsigned char rr[8] = {0x80, 201, 0, 1, 0x12, 0x34, 0x56, 0x78};
    for (int i = 0; i < 6; ++i) {
      sendto(rtcp, rr, sizeof(rr), 0, reinterpret_cast<sockaddr*>(&server), sizeof(server));
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
    }
    EXPECT_EQ(RawClient::Status(reporting.Request("GET_PARAMETER", "rtsp://127.0.0.1/stream1")),
              200);
    EXPECT_EQ(RawClient::Status(reporting.Request("TEARDOWN", "rtsp://127.0.0.1/stream1")), 200);
  }
  close(rtcp);
  RawClient silent;
  ASSERT_EQ(RawClient::Status(UdpSetup(silent, 7202)), 200);
  ASSERT_EQ(RawClient::Status(silent.Request("PLAY", "rtsp://127.0.0.1/stream1")), 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(4800));
  // The session is gone (its connection with it): another connection that
  // names it is told so.
  RawClient probe;
  probe.SetSession(silent.session());
  EXPECT_EQ(RawClient::Status(probe.Request("GET_PARAMETER", "rtsp://127.0.0.1/stream1")), 454);
}

TEST_F(LiveRtspTest, NoAcceptableTransportAnswers461) {
  RawClient client;
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(RawClient::Status(client.Request(
                "SETUP", "rtsp://127.0.0.1/stream1/track1",
                "Transport: RTP/AVP;unicast;client_port=0-1\r\n")),
            461);
}

TEST_F(LiveRtspTest, ARemoteClientMayNameOnlyItselfAsDestination) {
  // 127.0.0.2 is not the one loopback client that may name any host.
  RawClient remote("127.0.0.2");
  ASSERT_TRUE(remote.connected());
  EXPECT_EQ(RawClient::Status(remote.Request(
                "SETUP", "rtsp://127.0.0.1/stream1/track1",
                "Transport: RTP/AVP;unicast;destination=127.0.0.9;client_port=7000-7001\r\n")),
            461);
  RawClient self("127.0.0.2");
  const std::string ok = self.Request(
      "SETUP", "rtsp://127.0.0.1/stream1/track1",
      "Transport: RTP/AVP;unicast;destination=127.0.0.2;client_port=7000-7001\r\n");
  EXPECT_EQ(RawClient::Status(ok), 200) << ok;
  RawClient local;
  EXPECT_EQ(RawClient::Status(local.Request(
                "SETUP", "rtsp://127.0.0.1/stream1/track1",
                "Transport: RTP/AVP;unicast;destination=127.0.0.9;client_port=7002-7003\r\n")),
            200);
}

TEST_F(LiveRtspTest, ParameterRequestsFollowTheChannelAndThePrecedence) {
  RawClient client;
  ASSERT_TRUE(client.connected());
  // The encoder's channel holds 0 everywhere: nothing is understood yet.
  std::string answer = client.Request("GET_PARAMETER", "rtsp://127.0.0.1/stream1", "",
                                      "keepalive\r\nbits.per.second\r\n");
  EXPECT_EQ(RawClient::Status(answer), 200) << answer;
  EXPECT_EQ(answer.find("bits.per.second:"), std::string::npos) << answer;
  answer = client.Request("GET_PARAMETER", "rtsp://127.0.0.1/stream1", "",
                          "unknown.name\r\nbits.per.second\r\n");
  EXPECT_EQ(RawClient::Status(answer), 451) << answer;
  // The SET is all or nothing: the read-only second parameter refuses both.
  answer = client.Request("SET_PARAMETER", "rtsp://127.0.0.1/stream1", "",
                          "force.iframe: 1\r\nbits.per.second.max: 5\r\n");
  EXPECT_EQ(RawClient::Status(answer), 458) << answer;
  answer = client.Request("SET_PARAMETER", "rtsp://127.0.0.1/stream1", "", "force.iframe: 1\r\n");
  EXPECT_EQ(RawClient::Status(answer), 200) << answer;
  answer = client.Request("GET_PARAMETER", "rtsp://127.0.0.1/stream1", "", "force.iframe\r\n");
  EXPECT_EQ(RawClient::Status(answer), 200) << answer;
  EXPECT_NE(answer.find("force.iframe: 1"), std::string::npos) << answer;
}

// Another host: the namespace "rtspout", joined to the test's by a veth pair
// (10.78.0.1 here, 10.78.0.2 there). It asks for a change of stream1 without a
// session, then sets up a session and asks the same within it; prints the
// three status codes.
const char kOutsideClient[] = R"py(
import re, socket
s = socket.create_connection(("10.78.0.1", 554), timeout=10)
cseq = 0
def request(method, url, headers=""):
    global cseq
    cseq += 1
    body = "force.iframe: 1\r\n" if method == "SET_PARAMETER" else ""
    if body:
        headers += "Content-Type: text/parameters\r\nContent-Length: %d\r\n" % len(body)
    s.sendall(("%s %s RTSP/1.0\r\nCSeq: %d\r\n%s\r\n%s" % (method, url, cseq, headers, body)).encode())
    answer = b""
    while b"\r\n\r\n" not in answer:
        answer += s.recv(4096)
    head = answer.split(b"\r\n\r\n")[0].decode()
    length = re.search(r"Content-Length: *(\d+)", head, re.I)
    rest = answer.split(b"\r\n\r\n", 1)[1]
    while length and len(rest) < int(length.group(1)):
        rest += s.recv(4096)
    return head
codes = [request("SET_PARAMETER", "rtsp://10.78.0.1/stream1").split()[1]]
setup = request("SETUP", "rtsp://10.78.0.1/stream1/track1",
                "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")
codes.append(setup.split()[1])
session = re.search(r"Session: *([^;\r\n]+)", setup, re.I).group(1)
codes.append(request("SET_PARAMETER", "rtsp://10.78.0.1/stream1",
                     "Session: %s\r\n" % session).split()[1])
request("TEARDOWN", "rtsp://10.78.0.1/stream1", "Session: %s\r\n" % session)
print(" ".join(codes))
)py";

TEST_F(LiveRtspTest, OnlyThisHostChangesAPresentationWithoutASession) {
  const std::vector<std::vector<std::string>> steps = {
      {"ip", "netns", "add", "rtspout"},
      {"ip", "link", "add", "rtspo", "type", "veth", "peer", "name", "rtspi", "netns", "rtspout"},
      {"ip", "addr", "add", "10.78.0.1/24", "dev", "rtspo"},
      {"ip", "link", "set", "rtspo", "up"},
      {"ip", "-n", "rtspout", "addr", "add", "10.78.0.2/24", "dev", "rtspi"},
      {"ip", "-n", "rtspout", "link", "set", "rtspi", "up"},
  };
  for (const auto& step : steps) {
    ASSERT_EQ(RunCommand(step), 0) << step[3];
  }
  // The same session request from this host, for the code the outside one
  // must get too.
  RawClient local;
  ASSERT_EQ(RawClient::Status(local.Request("SETUP", "rtsp://127.0.0.1/stream1/track1",
                                            "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")),
            200);
  const int in_session =
      RawClient::Status(local.Request("SET_PARAMETER", "rtsp://127.0.0.1/stream1", "",
                                       "force.iframe: 1\r\n"));
  EXPECT_NE(in_session, 403);
  local.Request("TEARDOWN", "rtsp://127.0.0.1/stream1");

  const std::string out = kDir + "/outside.txt";
  ASSERT_EQ(RunCommand({"ip", "netns", "exec", "rtspout", "/usr/bin/python3", "-c", kOutsideClient},
                       out),
            0);
  EXPECT_EQ(ReadFile(out), "403 200 " + std::to_string(in_session) + "\n");
  RunCommand({"ip", "netns", "delete", "rtspout"});
}

}  // namespace
}  // namespace tavik::pemberk
