// A libx264 clip through the NAL unit parser, the user data injector and the
// packetizer to UDP: ffmpeg decodes every frame, and a receiver in Python
// finds the user data before each slice with its frame's time and, as the
// signing mode says, tokens that verify with the key. Runs in scripts/isolate
// (a network namespace of its own, so fixed ports meet nobody).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "CastrelUserDataInjector.h"
#include "Process.h"
#include "tavik/core/IniFile.h"
#include "tavik/crypto/AsymmetricKey.h"
#include "tavik/crypto/GCryptInit.h"
#include "tavik/pemberk/DefaultPluginConfiguration.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "vmark/rtp/H264NalParser.h"
#include "vmark/rtp/H264RtpPacketizer.h"
#include "vmark/rtp/RtpSender.h"

namespace tavik::pemberk {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using boost::asio::ip::make_address;
using vmark::rtp::testing::Child;
using vmark::rtp::testing::ReadFile;
using vmark::rtp::testing::RunCommand;
using vmark::rtp::testing::WaitUdpBound;

constexpr std::uint16_t kFfmpegPort = 40000;
constexpr std::uint16_t kCheckerPort = 40100;
constexpr int kFrames = 30;
constexpr int kSlicesPerFrame = 2;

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

timeval FrameTime(int i) {
  const long long us = 1700000000LL * 1000000 + static_cast<long long>(i) * 40000;
  return timeval{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
}

std::vector<std::string> Md5s(const std::string& framemd5) {
  std::vector<std::string> out;
  std::istringstream lines(framemd5);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] != '#')
      out.push_back(line.substr(line.rfind(' ') + 1));
  }
  return out;
}

class EndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { crypto::GCryptInit::InitializeGcrypt(true); }

  void SetUp() override {
    char pattern[] = "/tmp/userdata-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void MakeClip(int slices) {
    units_.clear();
    ASSERT_EQ(RunCommand({"ffmpeg",
                          "-y",
                          "-nostdin",
                          "-loglevel",
                          "error",
                          "-f",
                          "lavfi",
                          "-i",
                          "testsrc=size=320x240:rate=25",
                          "-frames:v",
                          std::to_string(kFrames),
                          "-c:v",
                          "libx264",
                          "-preset",
                          "ultrafast",
                          "-pix_fmt",
                          "yuv420p",
                          "-x264-params",
                          "aud=1:keyint=12:slices=" + std::to_string(slices),
                          "-f",
                          "h264",
                          dir_ + "/clip.h264"}),
              0);
    const std::string clip = ReadFile(dir_ + "/clip.h264");
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 4 < clip.size(); ++i) {
      if (clip.compare(i, 5, std::string("\0\0\0\1\x09", 5)) == 0)
        starts.push_back(i);
    }
    starts.push_back(clip.size());
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
      units_.emplace_back(clip.begin() + static_cast<long>(starts[i]),
                          clip.begin() + static_cast<long>(starts[i + 1]));
    }
    ASSERT_EQ(units_.size(), static_cast<std::size_t>(kFrames));
  }

  // Streams the clip (and its first unit once more, so a receiver that holds
  // the last unit until the next one starts lets it go) to the ports.
  void Stream(frame_signing_mode mode, const std::vector<std::uint16_t>& ports) {
    core::IniFile ini;
    ini.SetValue("Applications/castrel-events/Keys", "PrivateKey", KeyHex());
    ini.SetValue("Device/ReadOnly", "DeviceId", "TESTDEVICE1");
    ini.SetValue("Device/ReadOnly/Udn", "Camera", "uuid:e2e-camera");
    settings::TavikSettingsClient client(settings::TavikSettingsClient::kLocal, ini);
    auto info = std::make_shared<vmark::rtp::StreamInfo>(90000);
    auto sender = std::make_shared<vmark::rtp::RtpSender>(nullptr, info, make_address("0.0.0.0"), 0,
                                                          0, 1, 0, 1400, 400);
    for (auto port : ports) {
      sender->addDest(vmark::rtp::UnicastDest{make_address("127.0.0.1"), port, 0},
                      boost::asio::ip::udp::endpoint(), {});
    }
    auto packetizer =
        std::make_shared<vmark::rtp::H264RtpPacketizer>(nullptr, info, sender, 96, true, true);
    DefaultPluginConfiguration config("video");
    auto injector = std::make_shared<CastrelH264UserDataInjector>(config, client, nullptr, mode,
                                                                  nullptr, packetizer);
    vmark::rtp::H264NalParser parser(nullptr, injector);
    for (int i = 0; i <= kFrames; ++i) {
      // At the clip's frame rate, as the encoder delivers it.
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      const Bytes& unit = units_[static_cast<std::size_t>(i % kFrames)];
      parser.sendBuffer(unit.data(), static_cast<unsigned>(unit.size()), FrameTime(i), false);
    }
  }

  std::string dir_;
  std::vector<Bytes> units_;
};

// One slice per frame: a decoder takes an SEI unit after a slice as the start
// of the next picture, so only the first slice of a frame can have its SEI
// unit in front of it without splitting the picture.
TEST_F(EndToEndTest, FfmpegDecodesEveryFrameWithUserDataInTheStream) {
  MakeClip(1);
  ASSERT_EQ(RunCommand({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-i", dir_ + "/clip.h264",
                        "-f", "framemd5", dir_ + "/ref"}),
            0);
  const auto reference = Md5s(ReadFile(dir_ + "/ref"));
  ASSERT_EQ(reference.size(), static_cast<std::size_t>(kFrames));

  vmark::rtp::H264NalParser sets(nullptr, std::make_shared<vmark::rtp::NullBufferSink>());
  sets.sendBuffer(units_[0].data(), static_cast<unsigned>(units_[0].size()), FrameTime(0), false);
  char profile[16];
  std::snprintf(profile, sizeof profile, "%06x", sets.getProfileLevelId());
  std::ofstream(dir_ + "/in.sdp")
      << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=e2e\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
      << "m=video " << kFfmpegPort << " RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
      << "a=fmtp:96 packetization-mode=1;profile-level-id=" << profile
      << ";sprop-parameter-sets=" << sets.getSps() << "," << sets.getPps() << "\r\n";
  Child ffmpeg({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-protocol_whitelist",
                "file,udp,rtp", "-threads", "1", "-i", dir_ + "/in.sdp", "-fps_mode", "passthrough",
                "-frames:v", std::to_string(kFrames), "-f", "framemd5", dir_ + "/out"});
  ASSERT_TRUE(WaitUdpBound(kFfmpegPort));
  Stream(kSignAll, {kFfmpegPort});
  EXPECT_EQ(ffmpeg.Wait(), 0);
  EXPECT_EQ(Md5s(ReadFile(dir_ + "/out")), reference);
}

TEST_F(EndToEndTest, EverySliceCarriesItsUserDataAndTheTokensTheModeAsks) {
  MakeClip(kSlicesPerFrame);
  const std::string hex = KeyHex();
  const crypto::RSAKey key(crypto::_bigint_t(hex.c_str()), "TESTDEVICE1");
  const int slices = kFrames * kSlicesPerFrame;
  const int intra_slices = 3 * kSlicesPerFrame;  // key frames 0, 12 and 24
  const struct {
    frame_signing_mode mode;
    int tokens;
  } kCases[] = {
      {kSigningDisabled, 0},
      {kSignIFramesOnly, intra_slices},
      {kSignAll, slices},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    Child checker(
        {TAVIK_PYTHON,
         std::string(TAVIK_SOURCE_DIR) + "/pemberk/plugins/pemberk-rtsp/tests/userdata_receiver.py",
         std::to_string(kCheckerPort), std::to_string(slices), Hex(key.GetPrivateKeyValue("n")),
         Hex(key.GetPrivateKeyValue("e"))});
    ASSERT_EQ(checker.ReadLine(), "ready");
    Stream(c.mode, {kCheckerPort});
    const auto line = checker.ReadLine();
    ASSERT_TRUE(line);
    std::ostringstream times;
    times << "[";
    for (int i = 0; i < kFrames; ++i) {
      for (int s = 0; s < kSlicesPerFrame; ++s) {
        const timeval t = FrameTime(i);
        times << (i + s == 0 ? "" : ", ") << "[" << t.tv_sec << ", " << t.tv_usec << "]";
      }
    }
    times << "]";
    std::ostringstream expected;
    expected << "{\"slices\": " << slices << ", \"with_sei\": " << slices
             << ", \"times\": " << times.str() << ", \"tokens\": " << c.tokens
             << ", \"verified\": " << c.tokens << "}";
    EXPECT_EQ(*line, expected.str());
  }
}

}  // namespace
}  // namespace tavik::pemberk
