#include "vmark/rtp/RtcpPacket.h"

#include <gtest/gtest.h>

#include <vector>

namespace vmark::rtp {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes Of(const RtcpPacket& packet) {
  return Bytes(packet.getBuffer(), packet.getBuffer() + packet.getLength());
}

TEST(RtcpPacketTest, ReadsBackWhatWasBuilt) {
  RtcpPacket built(1500);
  RtcpPacket::SenderInfo sender{0x11223344, 0xE1B65F8080000000ull, 123456, 10, 5000};
  RtcpPacket::ReportBlock block{0xCAFEBABE, 12, -5, 70000, 33, 0xABCD1234, 65536};
  ASSERT_TRUE(built.addSR(sender, {block}));
  ASSERT_TRUE(built.addSDES(0x11223344, "camera.local"));
  ASSERT_TRUE(built.addBye(0x11223344));

  const Bytes bytes = Of(built);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8),
            (Bytes{0x81, 200, 0x00, 0x0C, 0x11, 0x22, 0x33, 0x44}));
  // Cumulative loss of -5 as 24-bit two's complement.
  EXPECT_EQ(Bytes(bytes.begin() + 32, bytes.begin() + 36), (Bytes{12, 0xFF, 0xFF, 0xFB}));

  const RtcpPacket read(bytes.data(), bytes.size());
  ASSERT_EQ(read.getSubPacketCount(), 3u);
  EXPECT_EQ(read.getSubPacketType(0), RtcpPacket::kSenderReport);
  EXPECT_EQ(read.getSubPacketType(1), RtcpPacket::kSourceDescription);
  EXPECT_EQ(read.getSubPacketType(2), RtcpPacket::kBye);
  EXPECT_EQ(read.getSubPacketType(3), -1);
  EXPECT_EQ(read.getSubPacketSsrc(2), 0x11223344u);
  RtcpPacket::SenderInfo info;
  ASSERT_TRUE(read.getSRInfo(info));
  EXPECT_EQ(info, sender);
  EXPECT_EQ(read.getReportBlocks(), std::vector<RtcpPacket::ReportBlock>{block});
  EXPECT_EQ(read.getCname(), "camera.local");
}

TEST(RtcpPacketTest, ReceiverReportsWithAndWithoutBlocks) {
  RtcpPacket built(100);
  RtcpPacket::ReportBlock block{7, 0, 3, 65540, 9, 0, 0};
  ASSERT_TRUE(built.addRR(0x01020304, block));
  ASSERT_TRUE(built.addSDES(0x01020304, "rx"));
  const RtcpPacket read(built.getBuffer(), built.getLength());
  EXPECT_EQ(read.getSubPacketType(), RtcpPacket::kReceiverReport);
  RtcpPacket::SenderInfo info;
  EXPECT_FALSE(read.getSRInfo(info));
  EXPECT_EQ(read.getReportBlocks(), std::vector<RtcpPacket::ReportBlock>{block});

  RtcpPacket empty(100);
  ASSERT_TRUE(empty.addNullRR(5));
  ASSERT_TRUE(empty.addBye(5));
  EXPECT_EQ(Of(empty), (Bytes{0x80, 201, 0, 1, 0, 0, 0, 5, 0x81, 203, 0, 1, 0, 0, 0, 5}));
}

TEST(RtcpPacketTest, RefusesSubPacketsPastItsCapacity) {
  RtcpPacket packet(36);
  ASSERT_TRUE(packet.addRR(1, RtcpPacket::ReportBlock{}));  // 32 bytes
  EXPECT_FALSE(packet.addBye(1));                           // would be 32 + 8
  EXPECT_EQ(packet.getLength(), 32u);
  EXPECT_FALSE(packet.addSDES(1, std::string(300, 'x')));
}

TEST(RtcpPacketTest, RefusesMalformedPacketsWhole) {
  // A valid RR with one block (32 bytes) and an SDES (12 bytes) to damage.
  RtcpPacket model(100);
  model.addRR(9, RtcpPacket::ReportBlock{1, 2, 3, 4, 5, 6, 7});
  model.addSDES(9, "ab");
  const Bytes good = Of(model);
  ASSERT_NO_THROW(RtcpPacket(good.data(), good.size()));

  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"shorter than a header", {0x80, 201, 0}},
      {"cut inside the report", Bytes(good.begin(), good.begin() + 20)},
      {"trailing bytes",
       [&] {
         Bytes b = good;
         b.push_back(0);
         return b;
       }()},
      {"version 1",
       [&] {
         Bytes b = good;
         b[0] = 0x41;
         return b;
       }()},
      {"length past the data",
       [&] {
         Bytes b = good;
         b[3] = 0x40;
         return b;
       }()},
      {"more blocks than the length holds",
       [&] {
         Bytes b = good;
         b[0] = 0x82;
         return b;
       }()},
      {"SDES first", Bytes(good.begin() + 32, good.end())},
      {"padding on a sub-packet that is not the last",
       [&] {
         Bytes b = good;
         b[0] |= 0x20;
         return b;
       }()},
      {"padding count larger than the sub-packet",
       [&] {
         Bytes b = good;
         b[32] |= 0x20;
         b.back() = 40;
         return b;
       }()},
      {"SDES item running past its chunk",
       [&] {
         Bytes b = good;
         b[32 + 9] = 200;
         return b;
       }()},
      {"SDES without the end of its item list",
       [&] {
         Bytes b = good;
         b[32 + 12] = 1;
         b[32 + 13] = 0;
         b[32 + 14] = 1;
         b[32 + 15] = 0;
         return b;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(RtcpPacket(c.bytes.data(), c.bytes.size()), RtcpFormatError);
  }
}

}  // namespace
}  // namespace vmark::rtp
