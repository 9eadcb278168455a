#pragma once

#include <cstdint>
#include <list>

namespace tavik::core {
class Logger;
}

namespace tavik::pemberk {

class Buffer;

// Puts the RTP packets of one stream back into sequence order and keeps the
// counts of RFC 3550 (wrap-arounds, highest sequence number, packets
// received, loss). The first ten packets of a stream are discarded while the
// stream settles.
//
// Confined to the receiver's thread. Owns the packets it holds.
class RtpReorderBuffer {
 public:
  explicit RtpReorderBuffer(int capacity);
  ~RtpReorderBuffer();
  RtpReorderBuffer(const RtpReorderBuffer&) = delete;
  RtpReorderBuffer& operator=(const RtpReorderBuffer&) = delete;

  // Takes ownership. A packet too short for an RTP header is released.
  bool AddRtpBuffer(Buffer* packet);
  // The first packet, now the caller's; only when size() > 0.
  Buffer* GetRtpBuffer();
  // Cumulative loss, held to the 24-bit signed range of an RTCP report.
  int GetLostPackets() const;
  std::size_t size() const { return packets.size(); }

  // `b` follows `a` in 16-bit serial order.
  static bool compare_seqNum(unsigned short a, unsigned short b);
  static bool compare_bufs(Buffer* x, Buffer* y);

  std::uint32_t cycles = 0;
  std::uint32_t ssrc = 0;
  std::uint32_t baseSeq = 0;
  std::uint16_t highestSeq = 0;
  std::uint64_t received = 0;
  bool started = false;

 private:
  std::uint32_t expectedSeq = 0;
  std::list<Buffer*> packets;
  int capacity;
  core::Logger* logger;
  std::uint16_t outSeq = 0;
};

}  // namespace tavik::pemberk
