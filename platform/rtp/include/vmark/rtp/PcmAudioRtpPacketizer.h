#pragma once

#include "vmark/rtp/RtpPacketizer.h"

namespace vmark::rtp {

// RTP payload formats for PCM audio (G.711 mu-law and A-law, L8, L16): the
// bytes pass unchanged (L16 arrives big-endian), split on whole sample frames
// into packets of the largest payload; the time stamp of each packet advances
// by the samples before it (the clock rate is the sample rate). The marker
// is set on the first packet only (the start of the talk spurt).
//
// `live`: see RtpPacketizer.
class PcmAudioRtpPacketizer : public RtpPacketizer {
 public:
  PcmAudioRtpPacketizer(void* logCookie, std::shared_ptr<const StreamInfo> streamInfo,
                        std::shared_ptr<PacketSink> sink, RtpPayloadType payloadType, int channels,
                        int bits, bool live);

  // New payload type and sample layout for the following buffers.
  void changeFormat(RtpPayloadType payloadType, int channels, int bits);
  int getChannels() const { return channels_; }
  int getBitsPerSample() const { return bits_; }

  void sendBuffer(const unsigned char* data, unsigned int length, const timeval& time,
                  bool last) override;

 protected:
  bool markerFor(bool last) override;

 private:
  int channels_;
  int bits_;
  bool marker_sent_ = false;
};

}  // namespace vmark::rtp
