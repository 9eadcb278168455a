#pragma once

#include <cstdint>
#include <vector>

#include "vmark/rtp/PacketSink.h"

namespace vmark::rtp::testing {

// Keeps every packet a packetizer sends, with its header fields.
class RecordingSink : public PacketSink {
 public:
  struct Packet {
    RtpPacketInfo info;
    std::uint16_t sequence;
    std::vector<unsigned char> bytes;  // extension and payload
  };

  explicit RecordingSink(std::size_t max_packet) : max_packet_(max_packet) {}

  void sendRtpPacket(const RtpPacketInfo& info,
                     std::span<const boost::asio::const_buffer> pieces) override {
    Packet p{info, sequence_++, {}};
    for (const auto& piece : pieces) {
      const auto* data = static_cast<const unsigned char*>(piece.data());
      p.bytes.insert(p.bytes.end(), data, data + piece.size());
    }
    packets.push_back(std::move(p));
  }
  std::uint16_t getNextSequenceNumber() const override { return sequence_; }
  std::size_t getMaxPacketSize() const override { return max_packet_; }

  std::vector<Packet> packets;

 private:
  std::size_t max_packet_;
  std::uint16_t sequence_ = 1000;
};

}  // namespace vmark::rtp::testing
