#pragma once

#include <optional>

#include "vmark/rtp/RtpPacketizer.h"

namespace vmark::rtp {

// RTP payload format for ONVIF metadata: the XML bytes in order, split into
// packets of the largest payload; all packets of one document carry the time
// stamp of its first buffer, and the marker ends the document (the buffer
// passed with `last`). The clock is 90 kHz.
//
// `live`: see RtpPacketizer.
class MetadataRtpPacketizer : public RtpPacketizer {
 public:
  MetadataRtpPacketizer(void* logCookie, std::shared_ptr<const StreamInfo> streamInfo,
                        std::shared_ptr<PacketSink> sink, RtpPayloadType payloadType, bool live);

  void sendBuffer(const unsigned char* data, unsigned int length, const timeval& time,
                  bool last) override;
  // The time stamp of the document still open (its last buffer not sent
  // yet), which its next packets carry.
  std::optional<std::uint32_t> openDocumentTimestamp() const { return document_timestamp_; }

 private:
  std::optional<std::uint32_t> document_timestamp_;
};

}  // namespace vmark::rtp
