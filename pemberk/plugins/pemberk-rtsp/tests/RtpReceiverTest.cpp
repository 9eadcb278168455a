// The RTP receiver of the client source against a UDP sender of the test:
// the first ten packets dropped, the rest labelled and pushed in order, bad
// datagrams dropped, receiver reports and a BYE back to the sender. Runs in
// scripts/isolate (fixed ports 7000 and up).
#include "RtpReceiver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Process.h"
#include "tavik/pemberk/Buffer.h"
#include "tavik/pemberk/PemberkEnv.h"
#include "tavik/pemberk/Sink.h"
#include "tavik/pemberk/Source.h"
#include "vmark/rtp/RtcpPacket.h"

namespace tavik::pemberk {
namespace {

using vmark::rtp::testing::RunCommand;

int UdpOn(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  return fd;
}

void SendTo(int fd, const std::string& data, std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
}

std::string Rtp(std::uint16_t seq, const std::string& payload) {
  std::string p(12, '\0');
  p[0] = static_cast<char>(0x80);
  p[2] = static_cast<char>(seq >> 8);
  p[3] = static_cast<char>(seq);
  p[7] = static_cast<char>(seq);  // time stamp
  p[11] = 0x42;                   // SSRC 0x42
  return p + payload;
}

class Collect : public Sink::IBufferHandler {
 public:
  void OnBuffer(const Sink*, Buffer* buffer) override {
    std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<Buffer> owned(buffer);
    payloads.emplace_back(reinterpret_cast<const char*>(owned->GetData()), owned->GetLength());
    formats.push_back(owned->GetFormat().GetFormat());
    int samples = 0, channels = 0, bits = 0;
    owned->GetFormat().Get("Samples", samples);
    owned->GetFormat().Get("Channels", channels);
    owned->GetFormat().Get("Bits", bits);
    details.push_back({samples, channels, bits});
  }
  std::mutex mutex;
  std::vector<std::string> payloads;
  std::vector<std::uint32_t> formats;
  std::vector<std::vector<int>> details;
};

class RtpReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* isolated = std::getenv("TAVIK_ISOLATED");
    if (isolated == nullptr || std::string(isolated) != "1") {
      GTEST_SKIP() << "needs scripts/isolate (ports 7000 and up)";
    }
    source_.ConnectTo(&sink_);
  }
  void TearDown() override { source_.Disconnect(&sink_); }

  PemberkEnv env_;
  Collect collect_;
  Sink sink_{&collect_};
  Source source_;
};

TEST_F(RtpReceiverTest, PcmuIsLabelledAndPushedInOrderAfterTheFirstTen) {
  RtspCmds::MediaInfo media;
  media.media = "audio";
  media.payloadType = 0;
  media.clockRate = 8000;
  media.connectionAddress = "127.0.0.1";
  const int sender = UdpOn(9000);
  const int sender_rtcp = UdpOn(9001);
  const int taken = UdpOn(7000);  // the first pair is busy
  {
    AudioRtpReceiver receiver(media, 0, 50, 2, env_.GetDefaultAllocator(4), &source_);
    EXPECT_EQ(receiver.unsupported, 0);
    ASSERT_TRUE(receiver.Bind());
    EXPECT_EQ(receiver.localPort, 7002);
    EXPECT_EQ(receiver.castMode, 0);
    receiver.enabled = true;
    receiver.Wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<std::uint16_t> order;
    for (std::uint16_t s = 100; s < 130; ++s) {
      order.push_back(s);
    }
    std::swap(order[20], order[21]);  // one late packet
    for (std::size_t i = 0; i < order.size(); ++i) {
      SendTo(sender, Rtp(order[i], std::string(160, static_cast<char>(order[i] & 0x7F))), 7002);
      if (i == 15) {
        SendTo(sender, std::string("\x40") + std::string(20, 'x'), 7002);  // version 1
        std::string bad = Rtp(999, "");
        bad[0] = static_cast<char>(0x8F);  // 15 CSRCs in 0 bytes
        SendTo(sender, bad, 7002);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A receiver report comes back to the sender's port + 1.
    pollfd p{sender_rtcp, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 5000), 0);
    unsigned char report[1500];
    const ssize_t n = recv(sender_rtcp, report, sizeof report, 0);
    ASSERT_GT(n, 0);
    const vmark::rtp::RtcpPacket rr(report, static_cast<std::size_t>(n));
    EXPECT_EQ(rr.getSubPacketType(0), vmark::rtp::RtcpPacket::kReceiverReport);
    ASSERT_EQ(rr.getReportBlocks().size(), 1u);
    EXPECT_EQ(rr.getReportBlocks()[0].ssrc, 0x42u);
    EXPECT_FALSE(rr.getCname().empty());
  }
  // The BYE as the receiver goes.
  bool bye = false;
  for (;;) {
    pollfd p{sender_rtcp, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) {
      break;
    }
    unsigned char report[1500];
    const ssize_t n = recv(sender_rtcp, report, sizeof report, 0);
    const vmark::rtp::RtcpPacket packet(report, static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < packet.getSubPacketCount(); ++i) {
      bye = bye || packet.getSubPacketType(i) == vmark::rtp::RtcpPacket::kBye;
    }
  }
  EXPECT_TRUE(bye);
  close(sender);
  close(sender_rtcp);
  close(taken);

  std::lock_guard<std::mutex> lock(collect_.mutex);
  // 30 sent, 10 dropped while the stream settles, 2 still held for reordering.
  ASSERT_EQ(collect_.payloads.size(), 18u);
  for (std::size_t i = 0; i < collect_.payloads.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(collect_.payloads[i], std::string(160, static_cast<char>((110 + i) & 0x7F)));
    EXPECT_EQ(collect_.formats[i], 0x554D4350u);  // "PCMU"
    EXPECT_EQ(collect_.details[i], (std::vector<int>{8000, 1, 8}));
  }
}

// Each medium of a presentation has a port pair of its own: a port another
// receiver holds is never shared, also on a host with IPv6 (where the socket
// layer reuses addresses on every IPv6 socket).
TEST_F(RtpReceiverTest, UnicastReceiversTakePortPairsOfTheirOwn) {
  ASSERT_EQ(RunCommand({"ip", "link", "add", "v6a", "type", "veth", "peer", "name", "v6b"}), 0);
  ASSERT_EQ(RunCommand({"ip", "link", "set", "v6a", "up"}), 0);
  ASSERT_EQ(RunCommand({"ip", "-6", "addr", "add", "fd00:77::1/64", "dev", "v6a", "nodad"}), 0);
  RtspCmds::MediaInfo media;
  media.media = "video";
  media.payloadType = 96;
  media.clockRate = 90000;
  media.connectionAddress = "0.0.0.0";
  RtpReceiver first(media, 0, 50, 2, env_.GetDefaultAllocator(4), &source_);
  RtpReceiver second(media, 0, 50, 2, env_.GetDefaultAllocator(4), &source_);
  ASSERT_TRUE(first.Bind());
  ASSERT_TRUE(second.Bind());
  EXPECT_EQ(first.localPort, 7000);
  EXPECT_EQ(second.localPort, 7002);
}

TEST_F(RtpReceiverTest, AudioFormatsByPayloadType) {
  const struct {
    int type;
    const char* name;
    int rate, channels;
    int unsupported;
    const char* format;
    int bits;
  } kCases[] = {
      {0, "", 8000, 1, 0, "PCMU", 8},    {8, "", 8000, 1, 0, "PCMA", 8},
      {11, "", 44100, 1, 0, "L16 ", 16}, {96, "L16", 16000, 1, 0, "L16 ", 16},
      {97, "PCMA", 8000, 1, 0, "PCMA", 8}, {97, "OPUS", 48000, 1, 1, "L16 ", 16},
      {96, "L16", 16000, 2, 1, "L16 ", 16}, {14, "", 90000, 1, 1, "L16 ", 16},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    RtspCmds::MediaInfo media;
    media.payloadType = c.type;
    media.encodingName = c.name;
    media.clockRate = c.rate;
    media.channels = c.channels;
    media.connectionAddress = "0.0.0.0";
    AudioRtpReceiver receiver(media, 0, 10, 0, env_.GetDefaultAllocator(4), nullptr);
    EXPECT_EQ(receiver.unsupported, c.unsupported);
    EXPECT_EQ(receiver.format, static_cast<std::uint32_t>(c.format[0]) |
                                   static_cast<std::uint32_t>(c.format[1]) << 8 |
                                   static_cast<std::uint32_t>(c.format[2]) << 16 |
                                   static_cast<std::uint32_t>(c.format[3]) << 24);
    EXPECT_EQ(receiver.bits, c.bits);
  }
  RtspCmds::MediaInfo group;
  group.connectionAddress = "232.1.2.3/16";
  group.port = 5000;
  group.clockRate = 90000;
  RtpReceiver ssm(group, 0, 10, 0, env_.GetDefaultAllocator(4), nullptr);
  EXPECT_EQ(ssm.castMode, 2);
  group.connectionAddress = "239.1.2.3";
  RtpReceiver asm_receiver(group, 0, 10, 0, env_.GetDefaultAllocator(4), nullptr);
  EXPECT_EQ(asm_receiver.castMode, 1);
}

TEST_F(RtpReceiverTest, JitterFollowsTheArrivalsInClockUnits) {
  // 20 ms apart at 8000 Hz: 160 clock units a packet. Time stamps that keep
  // pace give a small jitter; time stamps running 800 a packet give one near
  // the 640 units of difference (RFC 3550, gain 1/16).
  RtspCmds::MediaInfo media;
  media.media = "audio";
  media.payloadType = 0;
  media.clockRate = 8000;
  media.connectionAddress = "127.0.0.1";
  const int sender = UdpOn(9010);
  for (const std::uint32_t step : {160u, 800u}) {
    SCOPED_TRACE(step);
    AudioRtpReceiver receiver(media, 0, 50, 2, env_.GetDefaultAllocator(4), &source_);
    ASSERT_TRUE(receiver.Bind());
    receiver.enabled = true;
    receiver.Wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto next = std::chrono::steady_clock::now();
    for (std::uint16_t s = 0; s < 40; ++s) {
      std::string packet = Rtp(s, std::string(160, 'j'));
      const std::uint32_t ts = s * step;
      packet[4] = static_cast<char>(ts >> 24);
      packet[5] = static_cast<char>(ts >> 16);
      packet[6] = static_cast<char>(ts >> 8);
      packet[7] = static_cast<char>(ts);
      next += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(next);
      SendTo(sender, packet, static_cast<std::uint16_t>(receiver.localPort));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (step == 160u) {
      EXPECT_LT(receiver.jitter, 80u);
    } else {
      EXPECT_GT(receiver.jitter, 450u);
      EXPECT_LT(receiver.jitter, 700u);
    }
  }
  close(sender);
}

}  // namespace
}  // namespace tavik::pemberk
