#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vmark::rtp {

// A malformed RTCP packet.
class RtcpFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A compound RTCP packet (RFC 3550, section 6): built from sub-packets added
// one after another, or read from received bytes.
//
// Reading validates the whole compound packet before anything is believed:
// version 2, a sender or receiver report first, every length inside the
// data and the lengths adding up to it exactly, padding only on the last
// sub-packet, report blocks and SDES items inside their sub-packet. A
// packet that fails any of these is refused whole.
//
// One owner.
class RtcpPacket {
 public:
  static constexpr int kSenderReport = 200;
  static constexpr int kReceiverReport = 201;
  static constexpr int kSourceDescription = 202;
  static constexpr int kBye = 203;
  static constexpr int kApplication = 204;

  struct SenderInfo {
    std::uint32_t ssrc = 0;
    std::uint64_t ntpTimestamp = 0;  // seconds since 1900 << 32 | fraction
    std::uint32_t rtpTimestamp = 0;
    std::uint32_t packetCount = 0;
    std::uint32_t octetCount = 0;
    bool operator==(const SenderInfo&) const = default;
  };

  struct ReportBlock {
    std::uint32_t ssrc = 0;
    std::uint8_t fractionLost = 0;
    std::int32_t cumulativeLost = 0;  // 24-bit signed on the wire
    std::uint32_t extendedHighestSequence = 0;
    std::uint32_t jitter = 0;
    std::uint32_t lastSr = 0;
    std::uint32_t delaySinceLastSr = 0;
    bool operator==(const ReportBlock&) const = default;
  };

  // An empty packet to build, of at most `capacity` bytes.
  explicit RtcpPacket(std::size_t capacity);
  // A received packet; throws RtcpFormatError when it is malformed.
  RtcpPacket(const unsigned char* bytes, std::size_t length);

  // Reads the bytes held again; false (and no sub-packets) when malformed.
  bool interpretBytes();

  std::size_t getSubPacketCount() const { return sub_packets_.size(); }
  // The packet type of a sub-packet (200 to 204, or another); -1 when there is none.
  int getSubPacketType(std::size_t index = 0) const;
  // The SSRC of the sender of a sub-packet; 0 when there is none.
  std::uint32_t getSubPacketSsrc(std::size_t index = 0) const;
  // The sender information of the first sender report; false when there is none.
  bool getSRInfo(SenderInfo& info) const;
  // The report blocks of every sender and receiver report, in order.
  std::vector<ReportBlock> getReportBlocks() const;
  // The CNAME of the first SDES chunk that has one; empty when none.
  std::string getCname() const;

  // Builders; each returns false and leaves the packet as it was when the
  // sub-packet would pass the capacity. At most 31 blocks per report.
  bool addSR(const SenderInfo& info, const std::vector<ReportBlock>& blocks = {});
  bool addRR(std::uint32_t ssrc, const std::vector<ReportBlock>& blocks);
  bool addRR(std::uint32_t ssrc, const ReportBlock& block) {
    return addRR(ssrc, std::vector<ReportBlock>{block});
  }
  bool addNullRR(std::uint32_t ssrc) { return addRR(ssrc, std::vector<ReportBlock>{}); }
  // One chunk with a CNAME item (at most 255 bytes).
  bool addSDES(std::uint32_t ssrc, const std::string& cname);
  bool addBye(std::uint32_t ssrc);

  const unsigned char* getBuffer() const { return bytes_.data(); }
  std::size_t getLength() const { return bytes_.size(); }

 private:
  struct SubPacket {
    std::size_t offset;  // of its 4-byte header
    std::size_t length;  // whole sub-packet, padding included
    int type;
    int count;
    std::size_t padding;
  };
  bool append(const std::vector<unsigned char>& sub);

  std::size_t capacity_;
  std::vector<unsigned char> bytes_;
  std::vector<SubPacket> sub_packets_;
};

}  // namespace vmark::rtp
