#include "RtpReorderBuffer.h"

#include <algorithm>

#include "RtpHeader.h"
#include "tavik/core/Logger.h"
#include "tavik/pemberk/Buffer.h"

namespace tavik::pemberk {

namespace {

// The fixed part of a packet's header; false when it has none.
bool ReadHeader(const Buffer& packet, std::uint16_t& seq, std::uint32_t& ssrc) {
  if (packet.GetLength() < 13) {
    return false;
  }
  RtpHeader header(const_cast<unsigned char*>(packet.GetData()),
                   static_cast<int>(packet.GetLength()), false);
  seq = header.GetSequenceNumber();
  ssrc = header.GetSSRC();
  return true;
}

std::uint16_t SeqOf(Buffer* packet) {
  std::uint16_t seq = 0;
  std::uint32_t ssrc = 0;
  ReadHeader(*packet, seq, ssrc);
  return seq;
}

}  // namespace

RtpReorderBuffer::RtpReorderBuffer(int capacity)
    : capacity(capacity), logger(core::Logger::GetLogger("RtpClient")) {}

RtpReorderBuffer::~RtpReorderBuffer() {
  for (Buffer* b : packets) {
    delete b;
  }
}

bool RtpReorderBuffer::compare_seqNum(unsigned short a, unsigned short b) {
  const std::uint32_t ab = static_cast<std::uint32_t>(static_cast<std::uint16_t>(a - b)) << 16;
  const std::uint32_t ba = static_cast<std::uint32_t>(static_cast<std::uint16_t>(b - a)) << 16;
  return ab > ba;
}

bool RtpReorderBuffer::compare_bufs(Buffer* x, Buffer* y) {
  return compare_seqNum(SeqOf(x), SeqOf(y));
}

bool RtpReorderBuffer::AddRtpBuffer(Buffer* packet) {
  std::uint16_t seq = 0;
  std::uint32_t id = 0;
  if (!ReadHeader(*packet, seq, id)) {
    delete packet;
    return true;
  }
  ssrc = id;
  bool first = false;
  if (!started) {
    ++received;
    baseSeq = highestSeq = seq;
    expectedSeq = seq;
    if (received < 11) {
      delete packet;
      return true;
    }
    // The count starts with this packet as its base.
    started = true;
    received = 0;
    first = true;
  }
  bool outOfOrder = false;
  if (!first) {
    if (seq != expectedSeq) {
      logger->Trace("IN:  out of order packet expected %u got %u", expectedSeq, seq);
      expectedSeq = seq;
      outOfOrder = true;
    }
    ++received;
  }
  if (compare_seqNum(highestSeq, seq)) {
    if ((highestSeq & 0x8000) != 0 && (seq & 0x8000) == 0) {
      ++cycles;
    }
    highestSeq = seq;
  }
  expectedSeq = (expectedSeq + 1) % 65536;
  packets.push_back(packet);
  if (outOfOrder) {
    packets.sort(compare_bufs);
  }
  if (static_cast<int>(packets.size()) > capacity) {
    delete packets.front();
    packets.pop_front();
    logger->Warning("overflowed the Rtp Reorder buffer");
  }
  return true;
}

Buffer* RtpReorderBuffer::GetRtpBuffer() {
  Buffer* packet = packets.front();
  packets.pop_front();
  const std::uint16_t seq = SeqOf(packet);
  if (seq != outSeq) {
    logger->Trace("Out: out of order packet expected %u got %u", outSeq, seq);
  }
  outSeq = static_cast<std::uint16_t>(seq + 1);
  return packet;
}

int RtpReorderBuffer::GetLostPackets() const {
  if (!started) {
    return 0;
  }
  const std::int64_t lost = static_cast<std::int64_t>(cycles) * 65536 + highestSeq -
                            static_cast<std::int64_t>(received) - baseSeq;
  return static_cast<int>(std::clamp<std::int64_t>(lost, -8388608, 8388607));
}

}  // namespace tavik::pemberk
