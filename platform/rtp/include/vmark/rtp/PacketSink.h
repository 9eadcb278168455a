#pragma once

#include <boost/asio/buffer.hpp>
#include <cstddef>
#include <cstdint>
#include <span>

#include "vmark/rtp/RtpTypes.h"

namespace vmark::rtp {

// What a packetizer states about one RTP packet; the sink adds version,
// sequence number and SSRC.
struct RtpPacketInfo {
  RtpPayloadType payloadType = 0;
  bool marker = false;
  std::uint32_t timestamp = 0;
  // The first piece is a header extension (its 4-byte header included).
  bool hasExtension = false;
  // The packet starts a frame or document (a stalled receiver resumes there).
  bool startOfFrame = true;
};

// Receiver of whole RTP packets: the 12-byte fixed header is written by the
// sink from RtpPacketInfo and its own SSRC and sequence counter, followed by
// the pieces. One sequence space per sink.
class PacketSink {
 public:
  virtual ~PacketSink() = default;
  virtual void sendRtpPacket(const RtpPacketInfo& info,
                             std::span<const boost::asio::const_buffer> pieces) = 0;
  // The sequence number the next packet will carry.
  virtual std::uint16_t getNextSequenceNumber() const = 0;
  // Largest whole RTP packet (header included) in bytes.
  virtual std::size_t getMaxPacketSize() const = 0;
};

inline constexpr std::size_t kRtpHeaderSize = 12;

}  // namespace vmark::rtp
