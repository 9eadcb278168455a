// Reordering and the loss counts of received RTP.
#include "RtpReorderBuffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tavik/pemberk/Buffer.h"
#include "tavik/pemberk/PemberkEnv.h"

namespace tavik::pemberk {
namespace {

class RtpReorderBufferTest : public ::testing::Test {
 protected:
  Buffer* Packet(std::uint16_t seq) {
    auto* b = new Buffer(env_.GetDefaultAllocator(4)->Allocate(20));
    unsigned char* d = b->GetDataForWrite();
    std::fill(d, d + 20, 0);
    d[0] = 0x80;
    d[2] = static_cast<unsigned char>(seq >> 8);
    d[3] = static_cast<unsigned char>(seq);
    d[11] = 7;  // SSRC 7
    b->ReleaseWritablePtr();
    return b;
  }

  static std::uint16_t Seq(Buffer* b) {
    const unsigned char* d = b->GetData();
    return static_cast<std::uint16_t>(d[2] << 8 | d[3]);
  }

  // Feeds the sequence numbers and returns the order they leave in, keeping
  // `delay` packets back.
  std::vector<std::uint16_t> Run(RtpReorderBuffer& r, const std::vector<std::uint16_t>& in,
                                 std::size_t delay) {
    std::vector<std::uint16_t> out;
    for (std::uint16_t s : in) {
      r.AddRtpBuffer(Packet(s));
      while (r.size() > delay) {
        Buffer* b = r.GetRtpBuffer();
        out.push_back(Seq(b));
        delete b;
      }
    }
    return out;
  }

  PemberkEnv env_;
};

TEST_F(RtpReorderBufferTest, SerialOrderOfSequenceNumbers) {
  EXPECT_TRUE(RtpReorderBuffer::compare_seqNum(10, 20));
  EXPECT_FALSE(RtpReorderBuffer::compare_seqNum(20, 10));
  EXPECT_FALSE(RtpReorderBuffer::compare_seqNum(0, 32768));
  EXPECT_FALSE(RtpReorderBuffer::compare_seqNum(5, 5));
  EXPECT_TRUE(RtpReorderBuffer::compare_seqNum(65535, 0));
}

TEST_F(RtpReorderBufferTest, TheFirstTenPacketsAreDroppedAndLateOnesSortedIn) {
  RtpReorderBuffer r(50);
  std::vector<std::uint16_t> in;
  for (std::uint16_t s = 100; s < 110; ++s) {
    in.push_back(s);
  }
  // From here: 110 (the base), 111, 113, 112, 114.
  for (std::uint16_t s : {110, 111, 113, 112, 114}) {
    in.push_back(s);
  }
  EXPECT_EQ(Run(r, in, 1), (std::vector<std::uint16_t>{110, 111, 112, 113}));
  EXPECT_EQ(r.ssrc, 7u);
  EXPECT_EQ(r.GetLostPackets(), 0);
}

TEST_F(RtpReorderBufferTest, AWrapCountsACycleAndAGapCountsAsLoss) {
  RtpReorderBuffer r(50);
  std::vector<std::uint16_t> in;
  for (int i = 0; i < 22; ++i) {
    in.push_back(static_cast<std::uint16_t>(65520 + i));  // base 65530, then through 0 to 5
  }
  Run(r, in, 0);
  EXPECT_EQ(r.cycles, 1u);
  EXPECT_EQ(r.GetLostPackets(), 0);
  Run(r, {7, 8}, 0);  // 6 missing
  EXPECT_EQ(r.GetLostPackets(), 1);
}

TEST_F(RtpReorderBufferTest, AFullBufferDropsItsOldestPacket) {
  RtpReorderBuffer r(3);
  std::vector<std::uint16_t> in;
  for (std::uint16_t s = 0; s < 15; ++s) {
    in.push_back(s);
  }
  Run(r, in, 100);
  ASSERT_EQ(r.size(), 3u);
  Buffer* b = r.GetRtpBuffer();
  EXPECT_EQ(Seq(b), 12);
  delete b;
}

}  // namespace
}  // namespace tavik::pemberk
