#include "vmark/rtp/RtpSender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Udp.h"
#include "vmark/rtp/H264RtpPacketizer.h"

namespace vmark::rtp {
namespace {

using Bytes = std::vector<unsigned char>;
using boost::asio::ip::make_address;
using boost::asio::ip::udp;
using testing::UdpPeer;

constexpr timeval kTime{1700000000, 0};

std::shared_ptr<RtpSender> MakeSender(unsigned max_packet = 1400, std::uint32_t budget = 400) {
  return std::make_shared<RtpSender>(nullptr, std::make_shared<StreamInfo>(90000),
                                     make_address("0.0.0.0"), 0, 0, 16, 0, max_packet, budget);
}

Bytes Nal(std::size_t length) {
  Bytes nal(length, 0x5A);
  nal[0] = 0x41;
  return nal;
}

std::uint16_t Sequence(const Bytes& p) {
  return static_cast<std::uint16_t>((p[2] << 8) | p[3]);
}
std::uint32_t Ssrc(const Bytes& p) {
  return (std::uint32_t{p[8]} << 24) | (p[9] << 16) | (p[10] << 8) | p[11];
}

// A unicast receiver: RTP and RTCP sockets.
struct Receiver {
  UdpPeer rtp;
  UdpPeer rtcp;
  Destination dest() const {
    return UnicastDest{make_address("127.0.0.1"), rtp.port(), rtcp.port()};
  }
};

TEST(RtpSenderTest, OpensAnEvenOddPortPair) {
  auto sender = MakeSender();
  EXPECT_EQ(sender->getRtpPort() % 2, 0);
  EXPECT_EQ(sender->getRtcpPort(), sender->getRtpPort() + 1);
}

TEST(RtpSenderTest, EveryDestinationGetsTheSamePacketsFromOneSequenceSpace) {
  auto sender = MakeSender();
  Receiver a, b;
  sender->addDest(a.dest(), a.rtcp.endpoint(), {});
  sender->addDest(b.dest(), b.rtcp.endpoint(), {});
  EXPECT_EQ(sender->getDestCount(), 2u);
  H264RtpPacketizer packetizer(nullptr, std::make_shared<StreamInfo>(90000), sender, 96, true,
                               true);
  const std::uint16_t first = packetizer.getNextSeqNum();
  const Bytes nal = Nal(100);
  packetizer.sendBuffer(nal.data(), 100, kTime, false);
  packetizer.sendBuffer(nal.data(), 100, kTime, true);

  for (Receiver* r : {&a, &b}) {
    auto p1 = r->rtp.Receive();
    auto p2 = r->rtp.Receive();
    ASSERT_TRUE(p1 && p2);
    EXPECT_EQ((*p1)[0], 0x80);  // version 2, no padding, extension or CSRC
    EXPECT_EQ((*p1)[1], 96);    // no marker
    EXPECT_EQ((*p2)[1], 0x80 | 96);
    EXPECT_EQ(Sequence(*p1), first);
    EXPECT_EQ(Sequence(*p2), static_cast<std::uint16_t>(first + 1));
    EXPECT_EQ(Ssrc(*p1), sender->getSsrc());
    EXPECT_EQ(Bytes(p1->begin() + 12, p1->end()), nal);
  }
  EXPECT_EQ(packetizer.getNextSeqNum(), static_cast<std::uint16_t>(first + 2));
}

TEST(RtpSenderTest, RemovedDestinationGetsNothingMore) {
  auto sender = MakeSender();
  Receiver a, b;
  sender->addDest(a.dest(), a.rtcp.endpoint(), {});
  sender->addDest(b.dest(), b.rtcp.endpoint(), {});
  EXPECT_FALSE(
      sender->removeDest(b.dest(), a.rtcp.endpoint()));  // registered with another endpoint
  EXPECT_TRUE(sender->removeDest(b.dest(), b.rtcp.endpoint()));
  EXPECT_FALSE(sender->removeDest(b.dest(), b.rtcp.endpoint()));
  EXPECT_EQ(sender->getDestCount(), 1u);

  H264RtpPacketizer packetizer(nullptr, std::make_shared<StreamInfo>(90000), sender, 96, true,
                               true);
  const Bytes nal = Nal(50);
  packetizer.sendBuffer(nal.data(), 50, kTime, true);
  // Loopback delivers during the send: once a has it, b would have it too.
  ASSERT_TRUE(a.rtp.Receive());
  EXPECT_FALSE(b.rtp.Queued());

  sender->removeAllDests();
  EXPECT_EQ(sender->getDestCount(), 0u);
}

TEST(RtpSenderTest, SendsSenderReportWithCnameToTheRtcpPort) {
  auto sender = MakeSender();
  Receiver a;
  sender->addDest(a.dest(), a.rtcp.endpoint(), {});
  H264RtpPacketizer packetizer(nullptr, std::make_shared<StreamInfo>(90000), sender, 96, true,
                               true);
  const Bytes nal = Nal(50);
  packetizer.sendBuffer(nal.data(), 50, kTime, true);
  auto bytes = a.rtcp.Receive();
  ASSERT_TRUE(bytes);
  const RtcpPacket report(bytes->data(), bytes->size());
  EXPECT_EQ(report.getSubPacketType(0), RtcpPacket::kSenderReport);
  EXPECT_EQ(report.getSubPacketType(1), RtcpPacket::kSourceDescription);
  RtcpPacket::SenderInfo info;
  ASSERT_TRUE(report.getSRInfo(info));
  EXPECT_EQ(info.ssrc, sender->getSsrc());
  EXPECT_EQ(info.packetCount, 1u);
  EXPECT_EQ(info.octetCount, 50u);
  EXPECT_FALSE(report.getCname().empty());
}

TEST(RtpSenderTest, SaysGoodbyeWhenDestroyed) {
  auto sender = MakeSender();
  Receiver a;
  sender->addDest(a.dest(), a.rtcp.endpoint(), {});
  const std::uint32_t ssrc = sender->getSsrc();
  sender.reset();
  auto bytes = a.rtcp.Receive();
  ASSERT_TRUE(bytes);
  const RtcpPacket bye(bytes->data(), bytes->size());
  ASSERT_EQ(bye.getSubPacketCount(), 3u);
  EXPECT_EQ(bye.getSubPacketType(2), RtcpPacket::kBye);
  EXPECT_EQ(bye.getSubPacketSsrc(2), ssrc);
}

// Counts the reports a handler gets and lets a test wait for them.
struct HandlerProbe {
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  std::uint32_t last_ssrc = 0;

  RtpSender::RtcpHandler Handler() {
    return [this](const RtcpPacket& packet) {
      std::lock_guard<std::mutex> lock(mutex);
      ++calls;
      last_ssrc = packet.getSubPacketSsrc();
      changed.notify_all();
    };
  }
  bool WaitFor(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return calls >= n; });
  }
  int Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
};

TEST(RtpSenderTest, ReportReachesOnlyTheHandlerOfItsSource) {
  auto sender = MakeSender();
  Receiver a, b;
  HandlerProbe probe_a, probe_b;
  sender->addDest(a.dest(), a.rtcp.endpoint(), probe_a.Handler());
  sender->addDest(b.dest(), b.rtcp.endpoint(), probe_b.Handler());

  // Malformed first: dropped whole; then a receiver report from a's RTCP socket.
  a.rtcp.SendTo({0x80, 201, 0x00, 0x07, 0, 0, 0, 1}, sender->getRtcpPort());
  RtcpPacket rr(100);
  rr.addRR(0xA0A0A0A0, RtcpPacket::ReportBlock{sender->getSsrc(), 0, 0, 1, 0, 0, 0});
  a.rtcp.SendTo(Bytes(rr.getBuffer(), rr.getBuffer() + rr.getLength()), sender->getRtcpPort());
  ASSERT_TRUE(probe_a.WaitFor(1));
  EXPECT_EQ(probe_a.Calls(), 1);
  EXPECT_EQ(probe_a.last_ssrc, 0xA0A0A0A0u);
  EXPECT_EQ(probe_b.Calls(), 0);

  // The IPv4-mapped form of b's endpoint is b's endpoint.
  sender->processRtcpPacket(rr, udp::endpoint(make_address("::ffff:127.0.0.1"), b.rtcp.port()));
  EXPECT_EQ(probe_b.Calls(), 1);

  // A removed destination's handler is not called again.
  sender->removeDest(b.dest(), b.rtcp.endpoint());
  sender->processRtcpPacket(rr, b.rtcp.endpoint());
  EXPECT_EQ(probe_b.Calls(), 1);
}

TEST(RtpSenderTest, RefusesPacketSizesOutOfRangeAndBadAddresses) {
  auto sender = MakeSender();
  for (unsigned size : {0u, 127u, 65508u, 100000u}) {
    SCOPED_TRACE(size);
    EXPECT_THROW(sender->reconfigure(false, "239.1.2.3", 5000, 0, 4, 0, size),
                 std::invalid_argument);
  }
  EXPECT_THROW(sender->reconfigure(false, "239.1.2", 5000, 0, 4, 0, 1400), std::invalid_argument);
  EXPECT_EQ(sender->getMulticastPort(), 0);  // nothing changed

  const std::uint16_t port = sender->getRtpPort();
  sender->reconfigure(false, "ff15::7", 5002, 0, 4, 10, 128);
  EXPECT_EQ(sender->getMulticastAddress(), make_address("ff15::7"));
  EXPECT_EQ(sender->getMulticastPort(), 5002);
  EXPECT_EQ(sender->getTtl(), 4);
  EXPECT_EQ(sender->getMaxPacketSize(), 128u);
  EXPECT_EQ(sender->getRtpPort(), port);  // same source port: same sockets
  sender->reconfigure(true, "", 0, 0, 1, 0, 65507);
  EXPECT_EQ(sender->getMaxPacketSize(), 65507u);
  EXPECT_EQ(sender->getRtcpPort(), sender->getRtpPort() + 1);

  for (const auto& [given, kept] : {std::pair{50u, 128u}, std::pair{70000u, 65507u}}) {
    EXPECT_EQ(MakeSender(given)->getMaxPacketSize(), kept);
  }
}

// An RTSP connection that either takes frames or, stalled, waits out each
// write's time-out and takes nothing, as a full socket does.
class FakeTunnel : public TcpInterleavedDest::Tunnel {
 public:
  int sendData(unsigned char channel, const std::vector<boost::asio::const_buffer>& buffers,
               int timeoutMs) override {
    std::size_t size = 0;
    for (const auto& b : buffers)
      size += b.size();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls.push_back({channel, timeoutMs});
    }
    if (stalled.load()) {
      if (timeoutMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
      return 0;
    }
    return static_cast<int>(size);
  }
  struct Call {
    unsigned char channel;
    int timeout;
  };
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls;
  }
  std::atomic<bool> stalled{false};

 private:
  std::mutex mutex_;
  std::vector<Call> calls;
};

TEST(RtpSenderTest, StalledInterleavedClientIsSkippedUntilItDrains) {
  auto sender = MakeSender(212);  // a 400-byte unit goes in two fragments
  auto tunnel = std::make_shared<FakeTunnel>();
  sender->addDest(TcpInterleavedDest{tunnel, 4, 5}, udp::endpoint(make_address("127.0.0.1"), 5),
                  {});
  H264RtpPacketizer packetizer(nullptr, std::make_shared<StreamInfo>(90000), sender, 96, true,
                               true);
  const Bytes nal = Nal(300);
  packetizer.sendBuffer(nal.data(), 300, kTime, true);
  const auto healthy = tunnel->Calls();
  ASSERT_GE(healthy.size(), 3u);  // two RTP fragments and a sender report
  EXPECT_EQ(healthy[0].channel, 4);
  EXPECT_EQ(healthy[0].timeout, RtpSender::kTcpWriteTimeoutMs);

  tunnel->stalled = true;
  std::size_t before = tunnel->Calls().size();
  bool probing = false;
  for (int frame = 0; frame < 40 && !probing; ++frame) {
    packetizer.sendBuffer(nal.data(), 300, kTime, true);
    for (const auto& c : tunnel->Calls())
      probing = probing || c.timeout == 1;
  }
  ASSERT_TRUE(probing) << "never skipped";
  EXPECT_GT(sender->getTcpDroppedPackets(), 0u);

  // While skipped only the start of each frame is offered, briefly.
  before = tunnel->Calls().size();
  packetizer.sendBuffer(nal.data(), 300, kTime, true);
  auto calls = tunnel->Calls();
  ASSERT_EQ(calls.size(), before + 1);
  EXPECT_EQ(calls.back().timeout, 1);

  // Drained: the next frame goes through and the following writes use the time-out again.
  tunnel->stalled = false;
  packetizer.sendBuffer(nal.data(), 300, kTime, true);
  packetizer.sendBuffer(nal.data(), 300, kTime, true);
  calls = tunnel->Calls();
  ASSERT_EQ(calls.size(), before + 1 + 2 + 2);
  EXPECT_EQ(calls.back().timeout, RtpSender::kTcpWriteTimeoutMs);
}

TEST(RtpSenderTest, ReplayWritesToInterleavedClientsBlock) {
  auto sender = MakeSender(1400, 0);
  auto tunnel = std::make_shared<FakeTunnel>();
  sender->addDest(TcpInterleavedDest{tunnel, 0, 1}, udp::endpoint(make_address("127.0.0.1"), 1),
                  {});
  H264RtpPacketizer packetizer(nullptr, std::make_shared<StreamInfo>(90000), sender, 96, false,
                               false);
  const Bytes nal = Nal(100);
  packetizer.sendBuffer(nal.data(), 100, kTime, true);
  for (const auto& c : tunnel->Calls())
    EXPECT_EQ(c.timeout, 0);
}

}  // namespace
}  // namespace vmark::rtp
