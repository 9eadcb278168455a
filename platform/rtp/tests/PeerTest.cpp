// Real receivers (ffmpeg, GStreamer, the kernel's multicast and IPv6
// paths) check what the sender puts on the wire. Runs in scripts/isolate:
// a network namespace of its own, so fixed ports meet nobody.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "Process.h"
#include "Udp.h"
#include "vmark/rtp/H264NalParser.h"
#include "vmark/rtp/H264RtpPacketizer.h"
#include "vmark/rtp/MjpegRtpPacketizer.h"
#include "vmark/rtp/PcmAudioRtpPacketizer.h"
#include "vmark/rtp/RtpSender.h"

namespace vmark::rtp {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using boost::asio::ip::make_address;
using boost::asio::ip::udp;
using testing::Child;
using testing::ReadFile;
using testing::RunCommand;
using testing::UdpPeer;
using testing::WaitUdpBound;

const std::string kGstScript = std::string(TAVIK_SOURCE_DIR) + "/platform/rtp/tests/gst_receive.py";

class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/rtp-peer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  static std::vector<std::string> Md5s(const std::string& framemd5) {
    std::vector<std::string> out;
    std::istringstream lines(framemd5);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.empty() || line[0] == '#')
        continue;
      out.push_back(line.substr(line.rfind(' ') + 1));
    }
    return out;
  }

  // Frames (or samples) of a receiving ffmpeg, which ends after the number of
  // frames `output` asks for; one decoding thread, so none waits in the decoder.
  std::vector<std::string> FfmpegReceive(const std::string& sdp, std::uint16_t port,
                                         const std::function<void()>& send,
                                         const std::vector<std::string>& output) {
    std::ofstream(Path("in.sdp")) << sdp;
    const char* level = getenv("RTP_PEER_LOG") != nullptr ? "verbose" : "error";
    std::vector<std::string> argv = {
        "ffmpeg",       "-y",       "-nostdin", "-loglevel", level,         "-protocol_whitelist",
        "file,udp,rtp", "-threads", "1",        "-i",        Path("in.sdp")};
    argv.insert(argv.end(), output.begin(), output.end());
    argv.push_back(Path("out"));
    Child receiver(argv);
    EXPECT_TRUE(WaitUdpBound(port));
    send();
    EXPECT_EQ(receiver.Wait(), 0);
    return Md5s(ReadFile(Path("out")));
  }

  std::string dir_;
};

std::uint16_t kPort = 40000;  // the namespace is ours

std::string Sdp(const std::string& media) {
  return "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=test\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n" + media;
}

timeval FrameTime(int i, int step_ms) {
  const long long us = 1700000000LL * 1000000 + static_cast<long long>(i) * step_ms * 1000;
  return timeval{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
}

// Access units of an Annex B clip made with access unit delimiters.
std::vector<Bytes> AccessUnits(const std::string& clip) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 4 < clip.size(); ++i) {
    if (clip.compare(i, 5, std::string("\0\0\0\1\x09", 5)) == 0)
      starts.push_back(i);
  }
  starts.push_back(clip.size());
  std::vector<Bytes> units;
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    units.emplace_back(clip.begin() + static_cast<long>(starts[i]),
                       clip.begin() + static_cast<long>(starts[i + 1]));
  }
  return units;
}

struct H264Stream {
  std::shared_ptr<RtpSender> sender = std::make_shared<RtpSender>(
      nullptr, std::make_shared<StreamInfo>(90000), make_address("0.0.0.0"), 0, 0, 1, 0, 1400, 400);
  std::shared_ptr<H264RtpPacketizer> packetizer = std::make_shared<H264RtpPacketizer>(
      nullptr, std::make_shared<StreamInfo>(90000), sender, 96, true, true);
  H264NalParser parser{nullptr, packetizer};

  // At the clip's frame rate, as the camera's encoder delivers them: a burst
  // of a whole clip would overflow the receiver's socket buffer.
  void Send(const std::vector<Bytes>& units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      parser.sendBuffer(units[i].data(), static_cast<unsigned>(units[i].size()),
                        FrameTime(static_cast<int>(i), 40), false);
    }
  }
};

TEST_F(PeerTest, H264DecodesFrameExactInFfmpegAndGStreamer) {
  ASSERT_EQ(RunCommand({"ffmpeg",          "-y",      "-nostdin",
                        "-loglevel",       "error",   "-f",
                        "lavfi",           "-i",      "testsrc=size=320x240:rate=25",
                        "-frames:v",       "30",      "-c:v",
                        "libx264",         "-preset", "ultrafast",
                        "-pix_fmt",        "yuv420p", "-x264-params",
                        "aud=1:keyint=12", "-f",      "h264",
                        Path("clip.h264")}),
            0);
  ASSERT_EQ(RunCommand({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-i", Path("clip.h264"),
                        "-f", "framemd5", Path("ref")}),
            0);
  const auto reference = Md5s(ReadFile(Path("ref")));
  ASSERT_EQ(reference.size(), 30u);
  const auto units = AccessUnits(ReadFile(Path("clip.h264")));
  ASSERT_EQ(units.size(), 30u);

  H264NalParser sets(nullptr, std::make_shared<NullBufferSink>());
  sets.sendBuffer(units[0].data(), static_cast<unsigned>(units[0].size()), FrameTime(0, 0), false);
  char profile[16];
  std::snprintf(profile, sizeof profile, "%06x", sets.getProfileLevelId());

  {
    H264Stream stream;
    const auto frames = FfmpegReceive(
        Sdp("m=video " + std::to_string(kPort) +
            " RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
            "a=fmtp:96 packetization-mode=1;profile-level-id=" +
            profile + ";sprop-parameter-sets=" + sets.getSps() + "," + sets.getPps() + "\r\n"),
        kPort,
        [&] {
          stream.sender->addDest(
              UnicastDest{make_address("127.0.0.1"), kPort, static_cast<std::uint16_t>(kPort + 1)},
              udp::endpoint(), {});
          stream.Send(units);
          // The receiver holds the last access unit until the next one starts.
          stream.Send({units[0]});
        },
        {"-fps_mode", "passthrough", "-frames:v", "30", "-f", "framemd5"});
    EXPECT_EQ(frames, reference) << "ffmpeg";
  }
  {
    Child gst({TAVIK_PYTHON, kGstScript, "rtp",
               "application/x-rtp,media=video,clock-rate=90000,encoding-name=H264,payload=96",
               "rtph264depay", "avdec_h264", "I420", "30"});
    const auto port_line = gst.ReadLine();
    ASSERT_TRUE(port_line && port_line->rfind("PORT ", 0) == 0);
    const auto port = static_cast<std::uint16_t>(std::stoi(port_line->substr(5)));
    H264Stream stream;
    stream.sender->addDest(UnicastDest{make_address("127.0.0.1"), port, 0}, udp::endpoint(), {});
    stream.Send(units);
    std::vector<std::string> frames;
    for (auto line = gst.ReadLine(); line && *line != "DONE"; line = gst.ReadLine()) {
      frames.push_back(*line);
    }
    EXPECT_EQ(frames, reference) << "GStreamer";
  }
}

TEST_F(PeerTest, JpegFramesDecodeFrameExact) {
  ASSERT_EQ(RunCommand({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc=size=320x240:rate=25", "-frames:v", "4", Path("f%d.ppm")}),
            0);
  const struct {
    const char* name;
    std::vector<std::string> options;
    bool gstreamer;  // restart markers: ffmpeg's receiver does not take them
  } kCases[] = {
      {"4:2:0", {"-sample", "2x2"}, false},
      {"4:2:2", {"-sample", "2x1"}, false},
      {"4:2:0 with restart interval", {"-sample", "2x2", "-restart", "2"}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> frames;
    std::vector<std::string> paths;
    for (int i = 1; i <= 4; ++i) {
      std::vector<std::string> argv = {"cjpeg", "-quality", "85"};
      argv.insert(argv.end(), c.options.begin(), c.options.end());
      const std::string jpg = Path("j" + std::to_string(i) + ".jpg");
      argv.insert(argv.end(), {"-outfile", jpg, Path("f" + std::to_string(i) + ".ppm")});
      ASSERT_EQ(RunCommand(argv), 0);
      const std::string bytes = ReadFile(jpg);
      frames.emplace_back(bytes.begin(), bytes.end());
      paths.push_back(jpg);
    }
    auto make_stream = [] {
      auto sender = std::make_shared<RtpSender>(nullptr, std::make_shared<StreamInfo>(90000),
                                                make_address("0.0.0.0"), 0, 0, 1, 0, 1400, 400);
      auto packetizer = std::make_shared<MjpegRtpPacketizer>(
          nullptr, std::make_shared<StreamInfo>(90000), sender, 0, 0, true);
      return std::make_pair(sender, packetizer);
    };
    auto send = [&](std::pair<std::shared_ptr<RtpSender>, std::shared_ptr<MjpegRtpPacketizer>>& s) {
      for (std::size_t i = 0; i < frames.size(); ++i) {
        s.second->sendBuffer(frames[i].data(), static_cast<unsigned>(frames[i].size()),
                             FrameTime(static_cast<int>(i), 40), false);
      }
    };
    if (!c.gstreamer) {
      ASSERT_EQ(RunCommand({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-i", Path("j%d.jpg"),
                            "-f", "framemd5", Path("ref")}),
                0);
      const auto reference = Md5s(ReadFile(Path("ref")));
      ASSERT_EQ(reference.size(), 4u);
      auto stream = make_stream();
      const auto received = FfmpegReceive(
          Sdp("m=video " + std::to_string(kPort) + " RTP/AVP 26\r\na=rtpmap:26 JPEG/90000\r\n"),
          kPort,
          [&] {
            stream.first->addDest(UnicastDest{make_address("127.0.0.1"), kPort,
                                              static_cast<std::uint16_t>(kPort + 1)},
                                  udp::endpoint(), {});
            send(stream);
          },
          {"-fps_mode", "passthrough", "-frames:v", "4", "-f", "framemd5"});
      EXPECT_EQ(received, reference);
      continue;
    }
    std::vector<std::string> argv = {TAVIK_PYTHON, kGstScript, "jpeg", "I420"};
    argv.insert(argv.end(), paths.begin(), paths.end());
    Child decode(argv);
    std::vector<std::string> reference;
    for (auto line = decode.ReadLine(); line && *line != "DONE"; line = decode.ReadLine()) {
      reference.push_back(*line);
    }
    ASSERT_EQ(reference.size(), 4u);
    Child gst({TAVIK_PYTHON, kGstScript, "rtp",
               "application/x-rtp,media=video,clock-rate=90000,encoding-name=JPEG,payload=26",
               "rtpjpegdepay", "jpegdec", "I420", "4"});
    const auto port_line = gst.ReadLine();
    ASSERT_TRUE(port_line && port_line->rfind("PORT ", 0) == 0);
    auto stream = make_stream();
    stream.first->addDest(
        UnicastDest{make_address("127.0.0.1"),
                    static_cast<std::uint16_t>(std::stoi(port_line->substr(5))), 0},
        udp::endpoint(), {});
    send(stream);
    std::vector<std::string> received;
    for (auto line = gst.ReadLine(); line && *line != "DONE"; line = gst.ReadLine()) {
      received.push_back(*line);
    }
    EXPECT_EQ(received, reference);
  }
}

TEST_F(PeerTest, PcmAudioDecodesSampleExact) {
  const struct {
    const char* name;
    const char* raw_format;
    int rate;
    int bytes_per_sample;
    RtpPayloadType payload_type;
    const char* rtpmap;
  } kCases[] = {
      {"PCMU", "mulaw", 8000, 1, 0, "PCMU/8000"},
      {"PCMA", "alaw", 8000, 1, 8, "PCMA/8000"},
      {"L16 at 44100 Hz", "s16be", 44100, 2, 11, "L16/44100"},
      {"L16 at 16000 Hz", "s16be", 16000, 2, 96, "L16/16000"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string rate = std::to_string(c.rate);
    ASSERT_EQ(RunCommand({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=" + rate, "-t", "0.5", "-f", c.raw_format,
                          Path("a.raw")}),
              0);
    ASSERT_EQ(
        RunCommand({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-f", c.raw_format, "-ar",
                    rate, "-ac", "1", "-i", Path("a.raw"), "-f", "s16le", Path("ref.pcm")}),
        0);
    const std::string raw = ReadFile(Path("a.raw"));
    const std::size_t chunk = static_cast<std::size_t>(c.rate / 50 * c.bytes_per_sample);
    // The receiver stops after this many packets (1388 payload bytes at most).
    std::size_t packets = 0;
    for (std::size_t offset = 0; offset < raw.size(); offset += chunk) {
      const std::size_t n = std::min(chunk, raw.size() - offset);
      packets += (n + 1387) / 1388;
    }
    auto info = std::make_shared<StreamInfo>(static_cast<unsigned>(c.rate));
    auto sender =
        std::make_shared<RtpSender>(nullptr, info, make_address("0.0.0.0"), 0, 0, 1, 0, 1400, 400);
    auto packetizer = std::make_shared<PcmAudioRtpPacketizer>(nullptr, info, sender, c.payload_type,
                                                              1, 8 * c.bytes_per_sample, true);
    FfmpegReceive(
        Sdp("m=audio " + std::to_string(kPort) + " RTP/AVP " + std::to_string(c.payload_type) +
            "\r\na=rtpmap:" + std::to_string(c.payload_type) + " " + c.rtpmap + "\r\n"),
        kPort,
        [&] {
          sender->addDest(
              UnicastDest{make_address("127.0.0.1"), kPort, static_cast<std::uint16_t>(kPort + 1)},
              udp::endpoint(), {});
          for (std::size_t offset = 0, i = 0; offset < raw.size(); offset += chunk, ++i) {
            const std::size_t n = std::min(chunk, raw.size() - offset);
            packetizer->sendBuffer(reinterpret_cast<const unsigned char*>(raw.data()) + offset,
                                   static_cast<unsigned>(n), FrameTime(static_cast<int>(i), 20),
                                   false);
          }
        },
        {"-frames:a", std::to_string(packets), "-f", "s16le"});
    EXPECT_EQ(ReadFile(Path("out")), ReadFile(Path("ref.pcm")));
  }
}

// Receives one datagram with its TTL and traffic class.
struct Received {
  Bytes bytes;
  int ttl = -1;
  int tos = -1;
};

std::optional<Received> ReceiveWithTtl(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 5000) <= 0)
    return std::nullopt;
  Received r;
  r.bytes.resize(2048);
  iovec iov{r.bytes.data(), r.bytes.size()};
  alignas(cmsghdr) char control[256];
  msghdr m{};
  m.msg_iov = &iov;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(fd, &m, 0);
  if (n < 0)
    return std::nullopt;
  r.bytes.resize(static_cast<std::size_t>(n));
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) {
      r.ttl = *reinterpret_cast<int*>(CMSG_DATA(c));
    }
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS) {
      r.tos = *reinterpret_cast<unsigned char*>(CMSG_DATA(c));
    }
  }
  return r;
}

TEST_F(PeerTest, MulticastGroupGetsEachPacketOnceWithTtlAndDscp) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(kPort);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  ip_mreq join{};
  join.imr_multiaddr.s_addr = inet_addr("239.255.1.2");
  join.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join), 0);
  setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
  setsockopt(fd, IPPROTO_IP, IP_RECVTOS, &on, sizeof on);

  auto sender =
      std::make_shared<RtpSender>(nullptr, std::make_shared<StreamInfo>(90000),
                                  make_address("239.255.1.2"), kPort, 0, 7, 46, 1400, 400);
  H264RtpPacketizer packetizer(nullptr, std::make_shared<StreamInfo>(90000), sender, 96, true,
                               true);
  const Bytes nal = {0x41, 1, 2, 3};
  // Nothing goes to the group while nobody asked for it.
  packetizer.sendBuffer(nal.data(), 4, FrameTime(0, 0), true);
  const udp::endpoint none(make_address("0.0.0.0"), 0);
  sender->addDest(MulticastDest{}, none, {});
  sender->addDest(MulticastDest{}, udp::endpoint(make_address("127.0.0.1"), 9), {});
  EXPECT_EQ(sender->getDestCount(), 2u);
  packetizer.sendBuffer(nal.data(), 4, FrameTime(1, 40), true);
  const auto r = ReceiveWithTtl(fd);
  ASSERT_TRUE(r);
  EXPECT_EQ(Bytes(r->bytes.begin() + 12, r->bytes.end()), nal);
  EXPECT_EQ(r->ttl, 7);
  EXPECT_EQ(r->tos, 46 << 2);
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "the group got the packet twice";

  EXPECT_TRUE(sender->removeDest(MulticastDest{}, none));
  EXPECT_EQ(sender->getDestCount(), 1u);
  close(fd);
}

TEST_F(PeerTest, Ipv6UnicastAndReports) {
  UdpPeer rtp(true), rtcp(true), other(true);
  auto sender = std::make_shared<RtpSender>(nullptr, std::make_shared<StreamInfo>(90000),
                                            make_address("::"), 0, 0, 1, 10, 1400, 400);
  int mine = 0;
  int others = 0;
  std::mutex mutex;
  std::condition_variable changed;
  sender->addDest(UnicastDest{make_address("::1"), rtp.port(), rtcp.port()}, rtcp.endpoint(),
                  [&](const RtcpPacket&) {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++mine;
                    changed.notify_all();
                  });
  sender->addDest(UnicastDest{make_address("::1"), other.port(), 0}, other.endpoint(),
                  [&](const RtcpPacket&) {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++others;
                  });
  H264RtpPacketizer packetizer(nullptr, std::make_shared<StreamInfo>(90000), sender, 96, true,
                               true);
  const Bytes nal = {0x65, 9, 9};
  packetizer.sendBuffer(nal.data(), 3, FrameTime(0, 0), true);
  const auto packet = rtp.Receive();
  ASSERT_TRUE(packet);
  EXPECT_EQ(Bytes(packet->begin() + 12, packet->end()), nal);

  const auto report = rtcp.Receive();
  ASSERT_TRUE(report);
  const RtcpPacket sr(report->data(), report->size());
  RtcpPacket::SenderInfo info;
  ASSERT_TRUE(sr.getSRInfo(info));
  EXPECT_EQ(info.ssrc, sender->getSsrc());

  RtcpPacket rr(100);
  rr.addRR(0x1234, RtcpPacket::ReportBlock{sender->getSsrc(), 0, 0, 1, 0, 0, 0});
  rtcp.SendTo(Bytes(rr.getBuffer(), rr.getBuffer() + rr.getLength()), sender->getRtcpPort());
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return mine == 1; }));
  EXPECT_EQ(others, 0);
}

}  // namespace
}  // namespace vmark::rtp
