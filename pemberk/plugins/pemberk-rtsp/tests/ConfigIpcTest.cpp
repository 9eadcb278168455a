// The module's IPC targets (rtsp_server_config, rtp_stream_config,
// castrel_stream_config) served by a real pipeline host through the real
// broker, called with the generated initiators; players, raw RTSP clients and
// busctl check what the calls changed. Runs in scripts/isolate (the broker's
// fixed endpoints, the settings store, RTSP on 554).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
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
#include <vector>

#include "Process.h"
#include "RawRtspClient.h"
#include "TestBus.h"
#include "tavik/crypto/AsymmetricKey.h"
#include "tavik/crypto/GCryptInit.h"
#include "vmark/interfaces/castrel_stream_config_initiator.h"
#include "vmark/interfaces/rtp_stream_config_initiator.h"
#include "vmark/interfaces/rtsp_server_config_initiator.h"

namespace tavik::pemberk {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vmark::rtp::testing::Child;
using vmark::rtp::testing::ReadFile;
using vmark::rtp::testing::RunCommand;

const std::string kDir = "/tmp/config-ipc";
constexpr unsigned kKeep = 0xFFFFFFFFu;

// Two video streams and one audio stream on the presentations
//   p1 (record_video), its multicast twin p1m, p2 (record_video + audio),
//   p3 and P4 (view_video).
std::string Description() {
  const std::string video_clip = "t.plugin.module = pemberk-clipsource\nt.plugin.type = ClipSource\n"
                                 "clip.file = " + kDir + "/clip.h264\nclip.format = H264\n"
                                 "width = 160\nheight = 120\nframe.rate = 25\n";
  return "[pemberk]\nt.pipelines = Rec,View,Aud\n"
         "[Rec]\nt.pipeline.head = RClip\n"
         "[RClip]\n" + video_clip + "t.pipeline.next = RSink\n"
         "[RSink]\nt.plugin.module = pemberk-rtsp\nt.plugin.type = VideoRtspSink\n"
         "configapi.name = record_video\ntransport.group = enc1\n"
         "stream0.unicast.presentation.name = p1\nstream0.unicast.track.name = track1\n"
         "stream0.multicast.presentation.name = p1m\nstream0.multicast.track.name = track1\n"
         "stream1.unicast.presentation.name = p2\nstream1.unicast.track.name = track1\n"
         "[View]\nt.pipeline.head = VClip\n"
         "[VClip]\n" + video_clip + "t.pipeline.next = VSink\n"
         "[VSink]\nt.plugin.module = pemberk-rtsp\nt.plugin.type = VideoRtspSink\n"
         "configapi.name = view_video\ntransport.group = enc2\n"
         "stream0.unicast.presentation.name = p3\nstream0.unicast.track.name = track1\n"
         "stream1.unicast.presentation.name = P4\nstream1.unicast.track.name = track1\n"
         "[Aud]\nt.pipeline.head = AClip\n"
         "[AClip]\nt.plugin.module = pemberk-clipsource\nt.plugin.type = ClipSource\n"
         "clip.file = " + kDir + "/clip.ulaw\nclip.format = PCMU\nt.pipeline.next = ASink\n"
         "[ASink]\nt.plugin.module = pemberk-rtsp\nt.plugin.type = AudioRtspSink\n"
         "configapi.name = audio_in\ntransport.group = aud\n"
         "stream0.unicast.presentation.name = p2\nstream0.unicast.track.name = track2\n";
}

std::string KeyHex() {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/vms-256.key");
  std::string hex;
  in >> hex;
  return hex;
}

std::string Hex(const crypto::_bigint_t& v) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < v.length; ++i) {
    out += kDigits[v.data[i] >> 4];
    out += kDigits[v.data[i] & 15];
  }
  return out;
}

// A UDP socket on a port of lo, optionally a member of a group.
class UdpReceiver {
 public:
  explicit UdpReceiver(std::uint16_t port, const std::string& group = "") {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, group.empty() ? "0.0.0.0" : group.c_str(), &addr.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (!group.empty()) {
      ip_mreq mreq{};
      inet_pton(AF_INET, group.c_str(), &mreq.imr_multiaddr);
      inet_pton(AF_INET, "127.0.0.1", &mreq.imr_interface);
      setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq);
    }
  }
  ~UdpReceiver() { close(fd_); }
  UdpReceiver(const UdpReceiver&) = delete;
  UdpReceiver& operator=(const UdpReceiver&) = delete;

  // Datagrams that arrive within `window`.
  int Count(std::chrono::milliseconds window) {
    int count = 0;
    const auto deadline = Clock::now() + window;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        return count;
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) > 0) {
        char buffer[2048];
        if (recv(fd_, buffer, sizeof buffer, 0) > 0) {
          ++count;
        }
      }
    }
  }

 private:
  int fd_ = -1;
};

class ConfigIpcTest : public ::testing::Test {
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
                          "sine=sample_rate=8000", "-t", "1", "-f", "mulaw", kDir + "/clip.ulaw"}),
              0);
    std::ofstream(kDir + "/camera.ini") << Description();
    // The host's warnings on its standard output.
    // The host's warnings on its standard output; the key that signs the
    // video's user data.
    std::ofstream(kDir + "/settings.ini")
        << "[Applications/pemberk]\nlog.stdout = true\nlog.level = 4\n"
        << "[Applications/castrel-events/Keys]\nPrivateKey = " << KeyHex() << "\n"
        << "[Device/ReadOnly]\nDeviceId = TESTDEVICE1\n"
        << "[Device/ReadOnly/Udn]\nCamera = uuid:config-ipc-camera\n";
    bus_ = new testing::PrivateBusDaemon();
    broker_ = new Child({VMARK_BROKER_PROGRAM}, kDir + "/broker.log");
  }

  static void TearDownTestSuite() {
    delete broker_;
    broker_ = nullptr;
    delete bus_;
    bus_ = nullptr;
  }

  void SetUp() override {
    const char* isolated = std::getenv("TAVIK_ISOLATED");
    if (isolated == nullptr || std::string(isolated) != "1") {
      GTEST_SKIP() << "needs scripts/isolate (the broker's endpoints, RTSP on 554)";
    }
    ASSERT_NE(broker_, nullptr);
    ASSERT_EQ(vmark_api_rtsp_server_config_initiator_init(nullptr, &rtsp_, 0, nullptr), 0);
    ASSERT_EQ(vmark_api_rtp_stream_config_initiator_init(nullptr, &rtp_, 0, nullptr), 0);
    ASSERT_EQ(vmark_api_castrel_stream_config_initiator_init(nullptr, &castrel_, 0, nullptr), 0);
    StartHost();
  }

  void TearDown() override {
    host_.reset();
    if (rtsp_ != nullptr) {
      vmark_api_rtsp_server_config_initiator_deinit(rtsp_);
    }
    if (rtp_ != nullptr) {
      vmark_api_rtp_stream_config_initiator_deinit(rtp_);
    }
    if (castrel_ != nullptr) {
      vmark_api_castrel_stream_config_initiator_deinit(castrel_);
    }
  }

  // Starts the pipeline host and waits until its targets answer.
  void StartHost() {
    setenv("TAVIK_SETTINGS_LOCALFILE", (kDir + "/settings.ini").c_str(), 1);
    host_ = std::make_unique<Child>(
        std::vector<std::string>{PEMBERK_HOST_PROGRAM, kDir + "/camera.ini"}, kDir + "/host.log");
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    bool ready = false;
    while (!ready && Clock::now() < deadline) {
      unsigned a = 0;
      unsigned b = 0;
      unsigned c = 0;
      unsigned char enabled = 0;
      ready = vmark_api_rtsp_server_config_get_server_config_send_with_timeout(
                  rtsp_, "rtsp_server_config", 500, &a, &b, &c) == 0 &&
              vmark_api_rtp_stream_config_get_enabled_send_with_timeout(rtp_, "view_video", 500,
                                                                        &enabled) == 0;
      if (!ready) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
    ASSERT_TRUE(ready) << ReadFile(kDir + "/host.log");
  }

  // Stops the host with SIGTERM, as a service manager does.
  void StopHost() {
    host_->Signal(SIGTERM);
    EXPECT_EQ(host_->Wait(std::chrono::seconds(20)), std::optional<int>(0));
    host_.reset();
  }

  std::vector<unsigned> ServerConfig() {
    unsigned port = 0;
    unsigned tunnel = 0;
    unsigned timeout = 0;
    EXPECT_EQ(vmark_api_rtsp_server_config_get_server_config_send(rtsp_, "rtsp_server_config",
                                                                  &port, &tunnel, &timeout),
              0);
    return {port, tunnel, timeout};
  }

  std::string Presentation(const char* video, bool audio, bool metadata, bool multicast) {
    char* name = nullptr;
    EXPECT_EQ(vmark_api_rtsp_server_config_get_uri_presentation_name_send(
                  rtsp_, "rtsp_server_config", video, audio, metadata, multicast, &name),
              0);
    std::string out = name != nullptr ? name : "<null>";
    std::free(name);
    return out;
  }

  struct Config {
    std::string address;
    unsigned port, ttl, source, dscp, mtu;
  };
  Config GetConfig(const char* stream) {
    char* address = nullptr;
    Config c{};
    EXPECT_EQ(vmark_api_rtp_stream_config_get_config_send(rtp_, stream, &address, &c.port, &c.ttl,
                                                          &c.source, &c.dscp, &c.mtu),
              0);
    c.address = address != nullptr ? address : "<null>";
    std::free(address);
    return c;
  }
  int SetConfig(const char* stream, const char* address, unsigned port, unsigned ttl,
                unsigned source, unsigned dscp, unsigned mtu) {
    return vmark_api_rtp_stream_config_set_config_send(rtp_, stream, address, port, ttl, source,
                                                       dscp, mtu);
  }

  // busctl's answer to a streamInfo method for a path ("i <n>\n").
  static std::string StreamInfo(const std::string& method, const std::string& path) {
    const std::string out = kDir + "/busctl.txt";
    RunCommand({"busctl", "--address=" + bus_->address(), "call", "com.vantrel.video.streamInfo",
                "/com/vantrel/video/streamInfo", "com.vantrel.video.streamInfo", method, "s",
                path},
               out);
    return ReadFile(out);
  }

  static bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
      if (condition()) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // ffmpeg decodes two seconds of the input; any decoding error fails it.
  static int Decode(const std::vector<std::string>& input) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-xerror"};
    argv.insert(argv.end(), input.begin(), input.end());
    for (const char* a : {"-t", "2", "-f", "null", "-"}) {
      argv.push_back(a);
    }
    return RunCommand(argv);
  }

  void* rtsp_ = nullptr;
  void* rtp_ = nullptr;
  void* castrel_ = nullptr;
  std::unique_ptr<Child> host_;
  static testing::PrivateBusDaemon* bus_;
  static Child* broker_;
};

testing::PrivateBusDaemon* ConfigIpcTest::bus_ = nullptr;
Child* ConfigIpcTest::broker_ = nullptr;

TEST_F(ConfigIpcTest, ServerPortsMoveAndAFailedMoveKeepsTheOldOnes) {
  EXPECT_EQ(ServerConfig(), (std::vector<unsigned>{554, 86, 900}));
  EXPECT_EQ(vmark_api_rtsp_server_config_set_server_config_send(rtsp_, "rtsp_server_config",
                                                                65536, 86, 900),
            1);
  EXPECT_EQ(ServerConfig(), (std::vector<unsigned>{554, 86, 900}));

  ASSERT_EQ(vmark_api_rtsp_server_config_set_server_config_send(rtsp_, "rtsp_server_config",
                                                                8554, 8086, 60),
            0);
  EXPECT_EQ(ServerConfig(), (std::vector<unsigned>{8554, 8086, 60}));
  EXPECT_FALSE(RawClient("", 554).connected());
  EXPECT_EQ(RunCommand({"ffprobe", "-v", "error", "-rtsp_transport", "tcp",
                        "rtsp://127.0.0.1:8554/p1"}),
            0);

  // A tunnel port held by another socket: answered 0, the old ports stay.
  const int blocker = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_port = htons(9086);
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(blocker, 1), 0);
  EXPECT_EQ(vmark_api_rtsp_server_config_set_server_config_send(rtsp_, "rtsp_server_config",
                                                                9554, 9086, 30),
            0);
  close(blocker);
  EXPECT_EQ(ServerConfig(), (std::vector<unsigned>{8554, 8086, 60}));
  EXPECT_TRUE(WaitFor([] {
    return ReadFile(kDir + "/host.log").find("Failed attempt to change RTSP server settings: ") !=
           std::string::npos;
  })) << ReadFile(kDir + "/host.log");
  EXPECT_FALSE(RawClient("", 9554).connected());
  EXPECT_EQ(RunCommand({"ffprobe", "-v", "error", "-rtsp_transport", "tcp",
                        "rtsp://127.0.0.1:8554/p1"}),
            0);
}

TEST_F(ConfigIpcTest, PresentationsAreFoundByTheStreamsTheyCarry) {
  char** names = nullptr;
  ASSERT_EQ(vmark_api_rtsp_server_config_get_live_video_streams_send(rtsp_, "rtsp_server_config",
                                                                     &names),
            0);
  std::vector<std::string> streams;
  for (char** n = names; n != nullptr && *n != nullptr; ++n) {
    streams.emplace_back(*n);
  }
  vmark_core_free_string_array(names);
  EXPECT_EQ(streams, (std::vector<std::string>{"record_video", "view_video"}));

  const struct {
    const char* video;
    bool audio, metadata, multicast;
    const char* expected;
  } kCases[] = {
      {"record_video", false, false, false, "p1"},
      {"record_video", true, false, false, "p2"},
      {"record_video", false, false, true, "p1m"},
      // p3 and P4 both qualify: the upper-case name sorts first.
      {"view_video", false, false, false, "P4"},
      {"view_video", true, false, false, ""},
      {"view_video", false, false, true, ""},
      {"record_video", true, true, false, ""},
      {"nothing", true, true, false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.video) + " " + std::to_string(c.audio) +
                 std::to_string(c.metadata) + std::to_string(c.multicast));
    EXPECT_EQ(Presentation(c.video, c.audio, c.metadata, c.multicast), c.expected);
  }
}

TEST_F(ConfigIpcTest, TheBudgetAdmitsTwoClientsOfTheModelAndRefusesTheThird) {
  EXPECT_EQ(vmark_api_rtsp_server_config_set_available_resource_send(rtsp_, "rtsp_server_config",
                                                                     -2),
            1);
  ASSERT_EQ(vmark_api_rtsp_server_config_set_available_resource_send(rtsp_, "rtsp_server_config",
                                                                     250),
            0);
  int leftover = 0;
  EXPECT_EQ(vmark_api_rtsp_server_config_get_available_resource_send(rtsp_, "rtsp_server_config",
                                                                     &leftover),
            0);
  EXPECT_EQ(leftover, 250);

  // The bus reports the model's guaranteed connections.
  ASSERT_EQ(vmark_api_rtp_stream_config_set_resource_model_send(rtp_, "record_video", 3, 100, 1.0,
                                                                1.0),
            0);
  EXPECT_EQ(StreamInfo("GetGuaranteedVideoConnections", "p1"), "i 3\n");
  ASSERT_EQ(vmark_api_rtp_stream_config_set_resource_model_send(rtp_, "record_video", 0, 100, 1.0,
                                                                1.0),
            0);
  EXPECT_EQ(StreamInfo("GetGuaranteedVideoConnections", "p1"), "i 0\n");
  unsigned m = 9;
  int r = 0;
  double f = 0;
  double s = 0;
  ASSERT_EQ(vmark_api_rtp_stream_config_get_resource_model_send(rtp_, "record_video", &m, &r, &f,
                                                                &s),
            0);
  EXPECT_EQ(m, 0u);
  EXPECT_EQ(r, 100);
  EXPECT_EQ(f, 1.0);
  EXPECT_EQ(s, 1.0);

  std::vector<std::unique_ptr<Child>> players;
  for (int i = 0; i < 2; ++i) {
    players.push_back(std::make_unique<Child>(
        std::vector<std::string>{"ffmpeg", "-nostdin", "-loglevel", "error", "-i",
                                 "rtsp://127.0.0.1/p1", "-t", "20", "-f", "null", "-"},
        "/dev/null"));
  }
  ASSERT_TRUE(WaitFor([] { return StreamInfo("GetCurrentVideoConnections", "p1") == "i 2\n"; }));
  RawClient third;
  ASSERT_EQ(RawClient::Status(third.Request("SETUP", "rtsp://127.0.0.1/p1/track1",
                                            "Transport: RTP/AVP;unicast;client_port=7400-7401\r\n")),
            200);
  EXPECT_EQ(RawClient::Status(third.Request("PLAY", "rtsp://127.0.0.1/p1")), 453);
}

TEST_F(ConfigIpcTest, StreamSettingsAreCheckedStoredAndMoveTheMulticastGroup) {
  const struct {
    const char* address;
    unsigned port, ttl, source, dscp;
    int expected;
  } kCases[] = {
      {"239.1.2.3", 5000, 10, 0, 32, 0}, {"239.1.2.3", 5001, 10, 0, 32, 1},
      {"192.168.0.1", 5000, 10, 0, 32, 1}, {"ff05::1", 5000, 10, 0, 32, 0},
      {"no address", 5000, 10, 0, 32, 1}, {"239.1.2.3", 5000, 10, 0, 64, 1},
      {"239.1.2.3", 5000, 256, 0, 32, 1}, {"239.1.2.3", 65536, 10, 0, 32, 1},
      {"239.1.2.3", 5000, 10, 65536, 32, 1}, {"239.1.2.3", 5000, 10, kKeep, 32, 0},
      {"", 0, 0, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.address) + " " + std::to_string(c.port));
    EXPECT_EQ(vmark_api_rtp_stream_config_test_config_send(rtp_, "record_video", c.address, c.port,
                                                           c.ttl, c.source, c.dscp, 1400),
              c.expected);
  }

  Config initial = GetConfig("record_video");
  EXPECT_EQ(initial.address, "0.0.0.0");
  EXPECT_EQ(initial.ttl, 10u);
  EXPECT_EQ(initial.dscp, 32u);
  EXPECT_EQ(initial.mtu, 1450u);
  EXPECT_EQ(SetConfig("record_video", "239.1.1.1", 5001, 1, kKeep, 0, 0), 1);
  ASSERT_EQ(SetConfig("record_video", "239.1.1.1", 5000, 1, kKeep, 0, 0), 0);
  Config moved = GetConfig("record_video");
  EXPECT_EQ(moved.address, "239.1.1.1");
  EXPECT_EQ(moved.port, 5000u);
  EXPECT_EQ(moved.ttl, 1u);
  EXPECT_EQ(moved.source, initial.source);
  EXPECT_EQ(moved.dscp, 32u);
  EXPECT_EQ(moved.mtu, 1450u);
  // An MTU the RTP layer refuses: 1, nothing stored.
  EXPECT_EQ(SetConfig("record_video", "239.1.1.1", 5000, 1, kKeep, 0, 100), 1);
  EXPECT_EQ(GetConfig("record_video").mtu, 1450u);

  RawClient client;
  std::string sdp = client.Request("DESCRIBE", "rtsp://127.0.0.1/p1m");
  EXPECT_NE(sdp.find("c=IN IP4 239.1.1.1/1"), std::string::npos) << sdp;
  ASSERT_EQ(SetConfig("record_video", "239.2.2.2", 5010, 0, kKeep, 0, 0), 0);
  RawClient again;
  sdp = again.Request("DESCRIBE", "rtsp://127.0.0.1/p1m");
  EXPECT_NE(sdp.find("c=IN IP4 239.2.2.2/1"), std::string::npos) << sdp;
  EXPECT_NE(sdp.find("m=video 5010 "), std::string::npos) << sdp;
  EXPECT_EQ(Decode({"-rtsp_transport", "udp_multicast", "-i", "rtsp://127.0.0.1/p1m"}), 0);

  // Signing modes: 3 is refused, 1 is kept.
  EXPECT_EQ(vmark_api_castrel_stream_config_set_signing_mode_send(castrel_, "record_video", 3), 1);
  unsigned mode = 9;
  ASSERT_EQ(vmark_api_castrel_stream_config_get_signing_mode_send(castrel_, "record_video", &mode),
            0);
  EXPECT_EQ(mode, 0u);
  ASSERT_EQ(vmark_api_castrel_stream_config_set_signing_mode_send(castrel_, "record_video", 1), 0);
  ASSERT_EQ(vmark_api_castrel_stream_config_get_signing_mode_send(castrel_, "record_video", &mode),
            0);
  EXPECT_EQ(mode, 1u);
  // Only live video serves castrel_stream_config.
  EXPECT_NE(vmark_api_castrel_stream_config_get_signing_mode_send_with_timeout(castrel_, "audio_in",
                                                                               1000, &mode),
            0);
  EXPECT_EQ(vmark_api_rtp_stream_config_set_synchronization_point_send(rtp_, "record_video"), 0);
}

// The receiver of the user-data tests counts the slices, their tokens and
// the tokens that verify with the key, over 30 frames (3 of them I-frames).
TEST_F(ConfigIpcTest, SigningModeOneSignsTheIFramesOnly) {
  crypto::GCryptInit::InitializeGcrypt(true);
  const std::string hex = KeyHex();
  const crypto::RSAKey key(crypto::_bigint_t(hex.c_str()), "TESTDEVICE1");
  auto receive = [&](unsigned mode) {
    EXPECT_EQ(vmark_api_castrel_stream_config_set_signing_mode_send(castrel_, "record_video", mode),
              0);
    Child checker({TAVIK_PYTHON,
                   std::string(TAVIK_SOURCE_DIR) +
                       "/pemberk/plugins/pemberk-rtsp/tests/userdata_receiver.py",
                   "7600", "30", Hex(key.GetPrivateKeyValue("n")),
                   Hex(key.GetPrivateKeyValue("e"))});
    EXPECT_EQ(checker.ReadLine(), "ready");
    RawClient client;
    EXPECT_EQ(RawClient::Status(client.Request(
                  "SETUP", "rtsp://127.0.0.1/p1/track1",
                  "Transport: RTP/AVP;unicast;client_port=7600-7601\r\n")),
              200);
    EXPECT_EQ(RawClient::Status(client.Request("PLAY", "rtsp://127.0.0.1/p1")), 200);
    const std::string line = checker.ReadLine().value_or("");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(
        line, m, std::regex("\"slices\": 30,.*\"tokens\": ([0-9]+), \"verified\": ([0-9]+)")))
        << line;
    EXPECT_EQ(m[1], m[2]) << line;
    return m.empty() ? -1 : std::stoi(m[1]);
  };
  const int intra = receive(kSignIFramesOnly);
  // The first slice may come without its SEI unit.
  EXPECT_GE(intra, 2);
  EXPECT_LE(intra, 3);
  EXPECT_EQ(receive(kSigningDisabled), 0);
}

TEST_F(ConfigIpcTest, ADisabledStreamIsNotDescribedAndStopsSending) {
  UdpReceiver rtp(7500);
  RawClient client;
  ASSERT_EQ(RawClient::Status(client.Request("SETUP", "rtsp://127.0.0.1/p1/track1",
                                             "Transport: RTP/AVP;unicast;client_port=7500-7501\r\n")),
            200);
  ASSERT_EQ(RawClient::Status(client.Request("PLAY", "rtsp://127.0.0.1/p1")), 200);
  EXPECT_GT(rtp.Count(std::chrono::milliseconds(500)), 0);

  ASSERT_EQ(vmark_api_rtp_stream_config_set_enabled_send(rtp_, "record_video", 0), 0);
  unsigned char enabled = 1;
  ASSERT_EQ(vmark_api_rtp_stream_config_get_enabled_send(rtp_, "record_video", &enabled), 0);
  EXPECT_EQ(enabled, 0);
  rtp.Count(std::chrono::milliseconds(200));  // what was under way
  EXPECT_EQ(rtp.Count(std::chrono::milliseconds(1000)), 0);
  RawClient describer;
  EXPECT_EQ(RawClient::Status(describer.Request("DESCRIBE", "rtsp://127.0.0.1/p1")), 404);
  EXPECT_EQ(Presentation("record_video", false, false, false), "");

  ASSERT_EQ(vmark_api_rtp_stream_config_set_enabled_send(rtp_, "record_video", 1), 0);
  EXPECT_EQ(RawClient::Status(describer.Request("DESCRIBE", "rtsp://127.0.0.1/p1")), 200);
}

TEST_F(ConfigIpcTest, AutomaticMulticastReachesAGroupMemberWithoutASession) {
  ASSERT_EQ(SetConfig("record_video", "239.3.3.3", 5020, 1, kKeep, 0, 0), 0);
  UdpReceiver member(5020, "239.3.3.3");
  EXPECT_EQ(member.Count(std::chrono::milliseconds(500)), 0);
  ASSERT_EQ(vmark_api_rtp_stream_config_set_auto_start_multicast_send(rtp_, "record_video", 1), 0);
  unsigned char on = 0;
  ASSERT_EQ(vmark_api_rtp_stream_config_get_auto_start_multicast_send(rtp_, "record_video", &on),
            0);
  EXPECT_EQ(on, 1);
  EXPECT_GT(member.Count(std::chrono::milliseconds(1000)), 0);

  // A player given only the SDP of the multicast presentation.
  RawClient client;
  const std::string answer = client.Request("DESCRIBE", "rtsp://127.0.0.1/p1m");
  const auto body = answer.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  std::ofstream(kDir + "/p1m.sdp") << answer.substr(body + 4);
  EXPECT_EQ(Decode({"-protocol_whitelist", "file,udp,rtp", "-i", kDir + "/p1m.sdp"}), 0);

  ASSERT_EQ(vmark_api_rtp_stream_config_set_auto_start_multicast_send(rtp_, "record_video", 0), 0);
  member.Count(std::chrono::milliseconds(200));
  EXPECT_EQ(member.Count(std::chrono::milliseconds(1000)), 0);
}

TEST_F(ConfigIpcTest, EveryValueSurvivesARestartOfTheHost) {
  ASSERT_EQ(vmark_api_rtsp_server_config_set_server_config_send(rtsp_, "rtsp_server_config",
                                                                8554, 8086, 120),
            0);
  ASSERT_EQ(vmark_api_rtsp_server_config_set_available_resource_send(rtsp_, "rtsp_server_config",
                                                                     300),
            0);
  ASSERT_EQ(SetConfig("view_video", "239.4.4.4", 5030, 4, 6000, 46, 1200), 0);
  ASSERT_EQ(vmark_api_rtp_stream_config_set_resource_model_send(rtp_, "view_video", 2, 150, 1.5,
                                                                0.5),
            0);
  ASSERT_EQ(vmark_api_rtp_stream_config_set_enabled_send(rtp_, "view_video", 0), 0);
  ASSERT_EQ(vmark_api_rtp_stream_config_set_auto_start_multicast_send(rtp_, "view_video", 1), 0);
  ASSERT_EQ(vmark_api_castrel_stream_config_set_signing_mode_send(castrel_, "view_video", 2), 0);

  StopHost();
  StartHost();

  EXPECT_EQ(ServerConfig(), (std::vector<unsigned>{8554, 8086, 120}));
  int leftover = 0;
  EXPECT_EQ(vmark_api_rtsp_server_config_get_available_resource_send(rtsp_, "rtsp_server_config",
                                                                     &leftover),
            0);
  EXPECT_EQ(leftover, 300);
  const Config c = GetConfig("view_video");
  EXPECT_EQ(c.address, "239.4.4.4");
  EXPECT_EQ(c.port, 5030u);
  EXPECT_EQ(c.ttl, 4u);
  EXPECT_EQ(c.source, 6000u);
  EXPECT_EQ(c.dscp, 46u);
  EXPECT_EQ(c.mtu, 1200u);
  unsigned m = 0;
  int r = 0;
  double f = 0;
  double s = 0;
  ASSERT_EQ(vmark_api_rtp_stream_config_get_resource_model_send(rtp_, "view_video", &m, &r, &f,
                                                                &s),
            0);
  EXPECT_EQ(m, 2u);
  EXPECT_EQ(r, 150);
  EXPECT_EQ(f, 1.5);
  EXPECT_EQ(s, 0.5);
  unsigned char flag = 9;
  ASSERT_EQ(vmark_api_rtp_stream_config_get_enabled_send(rtp_, "view_video", &flag), 0);
  EXPECT_EQ(flag, 0);
  ASSERT_EQ(vmark_api_rtp_stream_config_get_auto_start_multicast_send(rtp_, "view_video", &flag),
            0);
  EXPECT_EQ(flag, 1);
  unsigned mode = 0;
  ASSERT_EQ(vmark_api_castrel_stream_config_get_signing_mode_send(castrel_, "view_video", &mode), 0);
  EXPECT_EQ(mode, 2u);
  // The disabled stream's presentations are not served.
  RawClient client("", 8554);
  EXPECT_EQ(RawClient::Status(client.Request("DESCRIBE", "rtsp://127.0.0.1:8554/p3")), 404);
}

}  // namespace
}  // namespace tavik::pemberk
