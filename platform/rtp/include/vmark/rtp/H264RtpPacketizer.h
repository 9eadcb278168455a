#pragma once

#include "vmark/rtp/RtpPacketizer.h"

namespace vmark::rtp {

// RTP payload format for H.264 in packetization mode 1: one NAL unit per
// buffer (no start code); single NAL unit packets, FU-A fragments when a
// unit does not fit one packet. The marker is set on the last packet of a
// unit passed with `last`.
//
// `live`: see RtpPacketizer. `dropFillerData`: access unit delimiters
// (type 9) and filler data (type 12) are not sent; they carry no picture and
// an RTP receiver needs neither.
class H264RtpPacketizer : public RtpPacketizer {
 public:
  H264RtpPacketizer(void* logCookie, std::shared_ptr<const StreamInfo> streamInfo,
                    std::shared_ptr<PacketSink> sink, RtpPayloadType payloadType, bool live,
                    bool dropFillerData);

  void sendBuffer(const unsigned char* nal, unsigned int length, const timeval& time,
                  bool last) override;

 private:
  bool drop_filler_data_;
};

}  // namespace vmark::rtp
