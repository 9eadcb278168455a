#pragma once

#include <memory>
#include <string>

#include "RtpStreamer.h"
#include "vmark/rtp/MetadataRtpPacketizer.h"

namespace vmark::trackvault {
class Track;
}

namespace tavik::pemberk {

// Streams ONVIF metadata (XML documents in buffers) as RTP at 90 kHz with
// the reserved dynamic payload type; the buffer whose metadata holds
// "endOfDocument" ends a document.
//
// Threads: the packetising thread sends; RTSP threads read the SDP and the
// next sequence number. No lock: the payload type and clock never change.
class MetadataRtpStreamer : public RtpStreamer {
 public:
  static constexpr const char* kEndOfDocument = "endOfDocument";

  MetadataRtpStreamer(const InitialConfig& config, bool playback);
  ~MetadataRtpStreamer() override;

  static std::unique_ptr<RtpStreamer> create(const InitialConfig& config, bool playback);

  // Nothing for an empty buffer.
  void PacketizeAndSendBuffer(const Buffer& buffer, const timeval& time) override;
  // `endOfSection` also ends the document.
  void PacketizeAndSendRecordingPlaybackData(const unsigned char* data, unsigned int length,
                                             const boost::posix_time::ptime& time, bool syncPoint,
                                             bool endOfSection, bool discontinuity,
                                             unsigned char cseq);

  std::string getLiveStreamSDP(const std::string& control, const boost::asio::ip::address& address,
                               unsigned short port, unsigned char ttl) override;
  // "" for a track without records.
  static std::string getRecordingSDP(const vmark::trackvault::Track& track,
                                     const std::string& control,
                                     const boost::asio::ip::address& address, unsigned short port,
                                     unsigned char ttl);
  static std::string getCommonSDP(const std::string& control,
                                  const boost::asio::ip::address& address, unsigned short port,
                                  unsigned char ttl, unsigned int payloadType,
                                  unsigned int clockRate);

  std::uint16_t GetNextSeqNum() const override;
  std::uint32_t nextRtpTimeStamp(const boost::posix_time::ptime& time) const override;

  static int _metadataDynamicPayloadTypeId;

 private:
  vmark::rtp::MetadataRtpPacketizer metadataPacketizer;
};

}  // namespace tavik::pemberk
