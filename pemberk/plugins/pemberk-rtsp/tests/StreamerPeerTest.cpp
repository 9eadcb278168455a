// Real players given the streamers' own SDP sections: ffmpeg and GStreamer
// decode what the streamers send frame for frame and sample for sample, also
// across a change of format in mid-stream. Runs in scripts/isolate: a network
// namespace of its own, so fixed ports meet nobody.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "AudioRtpStreamer.h"
#include "MetadataRtpStreamer.h"
#include "Process.h"
#include "StreamerTestSupport.h"
#include "Udp.h"
#include "VideoRtpStreamer.h"

namespace tavik::pemberk {
namespace {

namespace fs = std::filesystem;
using boost::asio::ip::make_address;
using boost::asio::ip::udp;
using test::Bytes;
using test::FrameTime;
using test::MakeBuffer;
using vmark::rtp::testing::Child;
using vmark::rtp::testing::ReadFile;
using vmark::rtp::testing::RunCommand;
using vmark::rtp::testing::UdpPeer;
using vmark::rtp::testing::WaitUdpBound;

constexpr std::uint16_t kPort = 40000;  // the namespace is ours
const std::string kGst =
    std::string(TAVIK_SOURCE_DIR) + "/pemberk/plugins/pemberk-rtsp/tests/gst_sdp_receive.py";
const boost::asio::ip::address kLoopback = make_address("127.0.0.1");

std::vector<std::string> Md5s(const std::string& framemd5) {
  std::vector<std::string> out;
  std::istringstream lines(framemd5);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] != '#') {
      out.push_back(line.substr(line.rfind(' ') + 1));
    }
  }
  return out;
}

std::vector<std::string> Lines(Child& child) {
  std::vector<std::string> out;
  for (auto line = child.ReadLine(); line && *line != "DONE"; line = child.ReadLine()) {
    out.push_back(*line);
  }
  return out;
}

enum class Player { kFfmpeg, kGstreamer };

const char* Name(Player p) {
  return p == Player::kFfmpeg ? "ffmpeg" : "GStreamer";
}

RtpStreamer::InitialConfig Config() {
  RtpStreamer::InitialConfig config;
  config.vantrelStreamId = 1;
  return config;
}

class StreamerPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/streamer-peer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // A session description around a streamer's unicast section (port 0),
  // with the test's port put in.
  std::string WriteSdp(const std::string& section, std::uint16_t port, const std::string& name) {
    std::string media = section;
    const auto zero = media.find(" 0 RTP/AVP ");
    EXPECT_NE(zero, std::string::npos) << media;
    media.replace(zero, 2, " " + std::to_string(port));
    const std::string path = Path(name);
    std::ofstream(path) << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=streamer\r\nt=0 0\r\n" << media;
    return path;
  }

  // ffmpeg that ends after the frames or samples `output` asks for.
  std::unique_ptr<Child> StartFfmpeg(const std::string& sdp, const std::vector<std::string>& output,
                                     const std::string& out) {
    std::vector<std::string> argv = {
        "ffmpeg",       "-y",       "-nostdin", "-loglevel", "error", "-protocol_whitelist",
        "file,udp,rtp", "-threads", "1",        "-i",        sdp};
    argv.insert(argv.end(), output.begin(), output.end());
    argv.push_back(out);
    return std::make_unique<Child>(argv);
  }

  // An ffmpeg-made H.264 clip split into access units, and the MD5 of each
  // frame as ffmpeg decodes the file.
  void MakeH264Clip(int frames) {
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
                          std::to_string(frames),
                          "-c:v",
                          "libx264",
                          "-preset",
                          "ultrafast",
                          "-pix_fmt",
                          "yuv420p",
                          "-x264-params",
                          "aud=1:keyint=12",
                          "-f",
                          "h264",
                          Path("clip.h264")}),
              0);
    ASSERT_EQ(RunCommand({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-i", Path("clip.h264"),
                          "-f", "framemd5", Path("h264.md5")}),
              0);
    h264_reference_ = Md5s(ReadFile(Path("h264.md5")));
    const std::string clip = ReadFile(Path("clip.h264"));
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 4 < clip.size(); ++i) {
      if (clip.compare(i, 5, std::string("\0\0\0\1\x09", 5)) == 0) {
        starts.push_back(i);
      }
    }
    starts.push_back(clip.size());
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
      h264_.emplace_back(clip.begin() + static_cast<long>(starts[i]),
                         clip.begin() + static_cast<long>(starts[i + 1]));
    }
    ASSERT_EQ(h264_.size(), static_cast<std::size_t>(frames));
  }

  // JPEG frames from cjpeg, with the MD5 of each frame as each player
  // decodes the files.
  void MakeJpegFrames(int frames) {
    ASSERT_EQ(RunCommand({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                          "testsrc=size=320x240:rate=25", "-frames:v", std::to_string(frames),
                          Path("f%d.ppm")}),
              0);
    std::vector<std::string> argv = {TAVIK_PYTHON, kGst, "jpeg"};
    for (int i = 1; i <= frames; ++i) {
      const std::string jpg = Path("j" + std::to_string(i) + ".jpg");
      ASSERT_EQ(RunCommand({"cjpeg", "-quality", "85", "-sample", "2x2", "-outfile", jpg,
                            Path("f" + std::to_string(i) + ".ppm")}),
                0);
      const std::string bytes = ReadFile(jpg);
      jpeg_.emplace_back(bytes.begin(), bytes.end());
      argv.push_back(jpg);
    }
    ASSERT_EQ(RunCommand({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-i", Path("j%d.jpg"),
                          "-f", "framemd5", Path("jpeg.md5")}),
              0);
    jpeg_ffmpeg_reference_ = Md5s(ReadFile(Path("jpeg.md5")));
    Child gst(argv);
    jpeg_gst_reference_ = Lines(gst);
    ASSERT_EQ(jpeg_gst_reference_.size(), static_cast<std::size_t>(frames));
  }

  // Plays the stream of `send` to `player` given the SDP of `section`; the
  // frames' MD5s.
  std::vector<std::string> PlayVideo(Player player, RtpStreamer& streamer,
                                     const std::string& section, std::uint16_t port, int frames,
                                     const std::function<void()>& send) {
    const std::string sdp = WriteSdp(section, port, "video.sdp");
    const vmark::rtp::Destination dest = vmark::rtp::UnicastDest{kLoopback, port, 0};
    std::vector<std::string> md5s;
    if (player == Player::kFfmpeg) {
      auto ffmpeg = StartFfmpeg(
          sdp, {"-fps_mode", "passthrough", "-frames:v", std::to_string(frames), "-f", "framemd5"},
          Path("out.md5"));
      EXPECT_TRUE(WaitUdpBound(port));
      streamer.AddDest(dest, udp::endpoint(), {});
      send();
      EXPECT_EQ(ffmpeg->Wait(), 0);
      md5s = Md5s(ReadFile(Path("out.md5")));
    } else {
      Child gst({TAVIK_PYTHON, kGst, "video", sdp, std::to_string(frames)});
      EXPECT_TRUE(WaitUdpBound(port));
      streamer.AddDest(dest, udp::endpoint(), {});
      send();
      md5s = Lines(gst);
    }
    EXPECT_TRUE(streamer.DeleteDest(dest, udp::endpoint()));
    return md5s;
  }

  std::string dir_;
  std::vector<Bytes> h264_;
  std::vector<std::string> h264_reference_;
  std::vector<Bytes> jpeg_;
  std::vector<std::string> jpeg_ffmpeg_reference_;
  std::vector<std::string> jpeg_gst_reference_;
};

TEST_F(StreamerPeerTest, VideoPlaysFromItsOwnSectionAcrossAFormatSwitch) {
  constexpr int kFrames = 30;
  constexpr int kJpegFrames = 4;
  MakeH264Clip(kFrames);
  MakeJpegFrames(kJpegFrames);
  for (Player player : {Player::kFfmpeg, Player::kGstreamer}) {
    SCOPED_TRACE(Name(player));
    VideoRtpStreamer streamer("view_video", nullptr, nullptr, Config(), false);
    int tick = 0;
    auto send_h264 = [&](std::size_t i) {
      streamer.PacketizeAndSendBuffer(
          *MakeBuffer(h264_[i], VideoRtpStreamer::kH264, {{"width", 320}, {"height", 240}}),
          FrameTime(tick++, 40));
    };
    // The first key frame makes the section; nobody listens yet.
    send_h264(0);
    const std::string h264_section = streamer.getLiveStreamSDP("track1", kLoopback, 0, 1);
    ASSERT_NE(h264_section.find("a=rtpmap:97 H264/90000"), std::string::npos) << h264_section;
    const auto h264_frames = PlayVideo(player, streamer, h264_section, kPort, kFrames, [&] {
      for (std::size_t i = 0; i < h264_.size(); ++i) {
        // At the clip's frame rate, as the encoder delivers them.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        send_h264(i);
      }
      // A receiver holds the last access unit until the next one starts.
      send_h264(0);
    });
    EXPECT_EQ(h264_frames, h264_reference_);

    auto send_jpeg = [&](std::size_t i) {
      streamer.PacketizeAndSendBuffer(
          *MakeBuffer(jpeg_[i], VideoRtpStreamer::kJpeg, {{"width", 320}, {"height", 240}}),
          FrameTime(tick++, 40));
    };
    send_jpeg(0);
    const std::string jpeg_section = streamer.getLiveStreamSDP("track1", kLoopback, 0, 1);
    EXPECT_EQ(jpeg_section,
              "m=video 0 RTP/AVP 26\r\nc=IN IP4 127.0.0.1\r\na=rtpmap:26 JPEG/90000\r\n"
              "a=control:track1\r\n");
    const auto jpeg_frames = PlayVideo(player, streamer, jpeg_section, kPort + 2, kJpegFrames, [&] {
      for (std::size_t i = 0; i < jpeg_.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        send_jpeg(i);
      }
    });
    EXPECT_EQ(jpeg_frames,
              player == Player::kFfmpeg ? jpeg_ffmpeg_reference_ : jpeg_gst_reference_);
  }
}

struct AudioClip {
  std::uint32_t format;
  const char* raw_format;  // ffmpeg's name of the coding
  int rate;
  int bits;
};

TEST_F(StreamerPeerTest, AudioPlaysFromItsOwnSectionAcrossAFormatSwitch) {
  const std::vector<AudioClip> kPhases = {
      {AudioRtpStreamer::kPcmu, "mulaw", 8000, 8},
      {AudioRtpStreamer::kL16, "s16be", 16000, 16},
      {AudioRtpStreamer::kPcma, "alaw", 8000, 8},
  };
  for (Player player : {Player::kFfmpeg, Player::kGstreamer}) {
    SCOPED_TRACE(Name(player));
    AudioRtpStreamer streamer(Config(), "", false);
    int tick = 0;
    std::uint16_t port = kPort;
    for (const AudioClip& clip : kPhases) {
      SCOPED_TRACE(clip.raw_format);
      const std::string rate = std::to_string(clip.rate);
      ASSERT_EQ(RunCommand({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=" + rate, "-t", "0.5", "-f",
                            clip.raw_format, Path("a.raw")}),
                0);
      ASSERT_EQ(RunCommand({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-f", clip.raw_format,
                            "-ar", rate, "-ac", "1", "-i", Path("a.raw"), "-f", "s16le",
                            Path("ref.pcm")}),
                0);
      const std::string raw = ReadFile(Path("a.raw"));
      const std::string reference = ReadFile(Path("ref.pcm"));
      const std::size_t chunk = static_cast<std::size_t>(clip.rate / 50 * clip.bits / 8);
      auto send = [&](std::size_t offset) {
        const std::size_t n = std::min(chunk, raw.size() - offset);
        streamer.PacketizeAndSendBuffer(
            *MakeBuffer(Bytes(raw.begin() + static_cast<long>(offset),
                              raw.begin() + static_cast<long>(offset + n)),
                        clip.format,
                        {{"Bits", clip.bits}, {"Channels", 1}, {"Samples", clip.rate}}),
            FrameTime(tick++, 20));
      };
      // The first 20 ms switch the format; nobody listens yet.
      send(0);
      const std::string section = streamer.getLiveStreamSDP("track2", kLoopback, 0, 1);
      const std::string sdp = WriteSdp(section, port, "audio.sdp");
      const vmark::rtp::Destination dest = vmark::rtp::UnicastDest{kLoopback, port, 0};
      auto send_all = [&] {
        streamer.AddDest(dest, udp::endpoint(), {});
        for (std::size_t offset = 0; offset < raw.size(); offset += chunk) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          send(offset);
        }
      };
      if (player == Player::kFfmpeg) {
        const std::size_t packets = (raw.size() + chunk - 1) / chunk;
        auto ffmpeg = StartFfmpeg(sdp, {"-frames:a", std::to_string(packets), "-f", "s16le"},
                                  Path("out.pcm"));
        ASSERT_TRUE(WaitUdpBound(port));
        send_all();
        EXPECT_EQ(ffmpeg->Wait(), 0);
      } else {
        Child gst(
            {TAVIK_PYTHON, kGst, "audio", sdp, std::to_string(reference.size()), Path("out.pcm")});
        ASSERT_TRUE(WaitUdpBound(port));
        send_all();
        Lines(gst);
      }
      EXPECT_TRUE(streamer.DeleteDest(dest, udp::endpoint()));
      EXPECT_EQ(ReadFile(Path("out.pcm")), reference) << section;
      port = static_cast<std::uint16_t>(port + 2);
    }
  }
}

TEST_F(StreamerPeerTest, MetadataDocumentsArriveWholeWithTheAnnouncedType) {
  UdpPeer peer;
  MetadataRtpStreamer streamer(Config(), false);
  const std::string section = streamer.getLiveStreamSDP("track3", kLoopback, 0, 1);
  ASSERT_EQ(section.rfind("m=application 0 RTP/AVP 98\r\n", 0), 0u) << section;
  streamer.AddDest(vmark::rtp::UnicastDest{kLoopback, peer.port(), 0}, udp::endpoint(), {});

  std::vector<std::string> documents;
  for (int i = 0; i < 3; ++i) {
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tt:MetadataStream "
        "xmlns:tt=\"http://www.onvif.org/ver10/schema\"><tt:Event>";
    // The second document needs several packets.
    for (int j = 0; j < (i == 1 ? 200 : 2); ++j) {
      doc += "<tt:Item Name=\"motion\" Value=\"" + std::to_string(i * 1000 + j) + "\"/>";
    }
    doc += "</tt:Event></tt:MetadataStream>";
    documents.push_back(doc);
    // Each document in three buffers; the last one carries the end mark.
    const std::size_t third = doc.size() / 3;
    for (int part = 0; part < 3; ++part) {
      const std::size_t from = part * third;
      const std::size_t to = part == 2 ? doc.size() : from + third;
      auto buffer = MakeBuffer(
          Bytes(doc.begin() + static_cast<long>(from), doc.begin() + static_cast<long>(to)), 0);
      if (part == 2) {
        buffer->GetMetadata().SetValue(MetadataRtpStreamer::kEndOfDocument, 1);
      }
      streamer.PacketizeAndSendBuffer(*buffer, FrameTime(i, 100));
    }
  }

  std::vector<std::string> received(1);
  std::vector<std::uint32_t> stamps;
  while (received.size() <= documents.size()) {
    const auto packet = peer.Receive();
    ASSERT_TRUE(packet) << "after " << received.size() - 1 << " documents";
    ASSERT_GE(packet->size(), 12u);
    EXPECT_EQ((*packet)[1] & 0x7F, 98);
    received.back().append(packet->begin() + 12, packet->end());
    stamps.push_back((std::uint32_t{(*packet)[4]} << 24) | (std::uint32_t{(*packet)[5]} << 16) |
                     (std::uint32_t{(*packet)[6]} << 8) | (*packet)[7]);
    if ((*packet)[1] & 0x80) {
      received.emplace_back();
    }
  }
  received.pop_back();
  EXPECT_EQ(received, documents);
  EXPECT_GT(stamps.size(), 6u) << "the long document spans several packets";
}

}  // namespace
}  // namespace tavik::pemberk
