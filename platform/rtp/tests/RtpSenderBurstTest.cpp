#include <gtest/gtest.h>

#include <mutex>

#include "Udp.h"
#include "vmark/rtp/H264RtpPacketizer.h"
#include "vmark/rtp/RtpSender.h"

namespace vmark::rtp {
namespace {

using Bytes = std::vector<unsigned char>;
using boost::asio::ip::make_address;
using boost::asio::ip::udp;
using testing::UdpPeer;

constexpr timeval kTime{1700000000, 0};

std::shared_ptr<RtpSender> MakeSender() {
  return std::make_shared<RtpSender>(nullptr, std::make_shared<StreamInfo>(90000),
                                     make_address("0.0.0.0"), 0, 0, 16, 0, 1400, 400);
}

Bytes Nal(std::size_t length, unsigned char fill) {
  Bytes nal(length, fill);
  nal[0] = 0x41;
  return nal;
}

// An RTSP connection that takes every frame and keeps its payload.
class RecordingTunnel : public TcpInterleavedDest::Tunnel {
 public:
  int sendData(unsigned char, const std::vector<boost::asio::const_buffer>& buffers, int) override {
    Bytes payload;
    for (const auto& b : buffers) {
      const auto* p = static_cast<const unsigned char*>(b.data());
      payload.insert(payload.end(), p, p + b.size());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back(payload);
    return static_cast<int>(payload.size());
  }
  std::vector<Bytes> Frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }

 private:
  std::mutex mutex_;
  std::vector<Bytes> frames_;
};

struct Receiver {
  UdpPeer rtp;
  UdpPeer rtcp;
  Destination dest() const {
    return UnicastDest{make_address("127.0.0.1"), rtp.port(), rtcp.port()};
  }
  // Every datagram queued now (loopback delivers during the send).
  std::vector<Bytes> Drain() {
    std::vector<Bytes> out;
    while (auto p = rtp.Queued())
      out.push_back(*p);
    return out;
  }
};

// One frame: a unit cut into two full fragments and a short one, then a
// unit that fits one packet.
void SendFrame(H264RtpPacketizer& packetizer) {
  const Bytes big = Nal(3500, 0x11);
  const Bytes small = Nal(300, 0x22);
  packetizer.sendBuffer(big.data(), static_cast<unsigned>(big.size()), kTime, false);
  packetizer.sendBuffer(small.data(), static_cast<unsigned>(small.size()), kTime, true);
}

// The packet with its sequence number cleared.
Bytes WithoutSequence(Bytes p) {
  p[2] = p[3] = 0;
  return p;
}

TEST(RtpSenderBurstTest, BurstSendsTheDatagramsAndFramesOfPacketsSentOneByOne) {
  auto sender = MakeSender();
  Receiver a, b;
  auto tunnel = std::make_shared<RecordingTunnel>();
  sender->addDest(a.dest(), a.rtcp.endpoint(), {});
  sender->addDest(b.dest(), b.rtcp.endpoint(), {});
  sender->addDest(TcpInterleavedDest{tunnel, 0, 1}, udp::endpoint(make_address("127.0.0.1"), 9),
                  {});
  H264RtpPacketizer packetizer(nullptr, std::make_shared<StreamInfo>(90000), sender, 96, true,
                               true);
  SendFrame(packetizer);
  const auto single = a.Drain();
  ASSERT_EQ(single.size(), 4u);
  EXPECT_EQ(b.Drain(), single);
  const std::size_t frames_before = tunnel->Frames().size();

  const std::uint16_t first = sender->getNextSequenceNumber();
  {
    RtpSender::Burst burst(*sender);
    SendFrame(packetizer);
    EXPECT_TRUE(a.Drain().empty()) << "sent before the burst ended";
  }
  for (Receiver* r : {&a, &b}) {
    const auto burst = r->Drain();
    ASSERT_EQ(burst.size(), single.size());
    for (std::size_t i = 0; i < burst.size(); ++i) {
      const std::uint16_t seq = static_cast<std::uint16_t>(burst[i][2] << 8 | burst[i][3]);
      EXPECT_EQ(seq, static_cast<std::uint16_t>(first + i));
      EXPECT_EQ(WithoutSequence(burst[i]), WithoutSequence(single[i])) << "packet " << i;
    }
  }
  // The interleaved client got the same packets, one frame each.
  auto frames = tunnel->Frames();
  frames.erase(frames.begin(), frames.begin() + static_cast<long>(frames_before));
  while (!frames.empty() && (frames.front()[1] & 0x7F) != 96)
    frames.erase(frames.begin());  // a sender report on the RTCP channel
  ASSERT_GE(frames.size(), single.size());
  for (std::size_t i = 0; i < single.size(); ++i)
    EXPECT_EQ(WithoutSequence(frames[i]), WithoutSequence(single[i])) << "frame " << i;
}

TEST(RtpSenderBurstTest, BurstReachesOnlyDestinationsPresentAtItsStartAndEnd) {
  auto sender = MakeSender();
  Receiver stays, leaves, joins;
  sender->addDest(stays.dest(), stays.rtcp.endpoint(), {});
  sender->addDest(leaves.dest(), leaves.rtcp.endpoint(), {});
  H264RtpPacketizer packetizer(nullptr, std::make_shared<StreamInfo>(90000), sender, 96, true,
                               true);
  const Bytes nal = Nal(100, 0x33);
  {
    RtpSender::Burst burst(*sender);
    packetizer.sendBuffer(nal.data(), 100, kTime, false);
    sender->addDest(joins.dest(), joins.rtcp.endpoint(), {});
    ASSERT_TRUE(sender->removeDest(leaves.dest(), leaves.rtcp.endpoint()));
    packetizer.sendBuffer(nal.data(), 100, kTime, true);
  }
  EXPECT_EQ(stays.Drain().size(), 2u);
  EXPECT_TRUE(leaves.Drain().empty());
  EXPECT_TRUE(joins.Drain().empty()) << "joined half-way through a frame";

  {
    RtpSender::Burst burst(*sender);
    packetizer.sendBuffer(nal.data(), 100, kTime, true);
  }
  EXPECT_EQ(stays.Drain().size(), 1u);
  EXPECT_EQ(joins.Drain().size(), 1u);
}

}  // namespace
}  // namespace vmark::rtp
