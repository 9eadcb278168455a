#include "vmark/rtp/PcmAudioRtpPacketizer.h"

#include <algorithm>

namespace vmark::rtp {

PcmAudioRtpPacketizer::PcmAudioRtpPacketizer(void* logCookie,
                                             std::shared_ptr<const StreamInfo> streamInfo,
                                             std::shared_ptr<PacketSink> sink,
                                             RtpPayloadType payloadType, int channels, int bits,
                                             bool live)
    : RtpPacketizer(logCookie, std::move(streamInfo), std::move(sink), payloadType, live),
      channels_(channels),
      bits_(bits) {}

void PcmAudioRtpPacketizer::changeFormat(RtpPayloadType payloadType, int channels, int bits) {
  setPayloadType(payloadType);
  channels_ = channels;
  bits_ = bits;
}

bool PcmAudioRtpPacketizer::markerFor(bool) {
  if (marker_sent_)
    return false;
  marker_sent_ = true;
  return true;
}

void PcmAudioRtpPacketizer::sendBuffer(const unsigned char* data, unsigned int length,
                                       const timeval& time, bool) {
  if (data == nullptr || length == 0)
    return;
  const std::size_t frame =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::max(1, channels_)) *
                                   static_cast<std::size_t>(std::max(8, bits_)) / 8);
  const std::size_t room = getMaxPayloadSize() / frame * frame;
  if (room == 0)
    return;
  const std::uint32_t first_stamp = processBufferTimestamp(time);
  std::size_t offset = 0;
  while (offset < length) {
    const std::size_t n = std::min<std::size_t>(room, length - offset);
    setCurrentTimestamp(first_stamp + static_cast<std::uint32_t>(offset / frame));
    sendPacket({boost::asio::const_buffer(data + offset, n)}, false, offset == 0);
    offset += n;
  }
}

}  // namespace vmark::rtp
