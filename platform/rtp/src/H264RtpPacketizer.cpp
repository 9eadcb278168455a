#include "vmark/rtp/H264RtpPacketizer.h"

#include <algorithm>

namespace vmark::rtp {

H264RtpPacketizer::H264RtpPacketizer(void* logCookie, std::shared_ptr<const StreamInfo> streamInfo,
                                     std::shared_ptr<PacketSink> sink, RtpPayloadType payloadType,
                                     bool live, bool dropFillerData)
    : RtpPacketizer(logCookie, std::move(streamInfo), std::move(sink), payloadType, live),
      drop_filler_data_(dropFillerData) {}

void H264RtpPacketizer::sendBuffer(const unsigned char* nal, unsigned int length,
                                   const timeval& time, bool last) {
  if (nal == nullptr || length == 0)
    return;
  const unsigned char type = nal[0] & 0x1F;
  if (drop_filler_data_ && (type == 9 || type == 12)) {
    if (last) {
      // The marker still has to end the access unit: an empty unit cannot be
      // sent, so the delimiter goes as it is.
      processBufferTimestamp(time);
      sendPacket({boost::asio::const_buffer(nal, length)}, true, false);
    }
    return;
  }
  processBufferTimestamp(time);
  const std::size_t room = getMaxPayloadSize();
  if (length <= room) {
    sendPacket({boost::asio::const_buffer(nal, length)}, last, true);
    return;
  }
  // FU-A: the indicator keeps F and NRI with type 28; the header has S, E
  // and the unit's type; the unit's own header byte is not repeated.
  if (room <= 2)
    return;
  const std::size_t chunk = room - 2;
  const unsigned char indicator = static_cast<unsigned char>((nal[0] & 0xE0) | 28);
  std::size_t offset = 1;
  bool first = true;
  while (offset < length) {
    const std::size_t n = std::min(chunk, length - offset);
    const bool end = offset + n == length;
    unsigned char fu[2] = {
        indicator, static_cast<unsigned char>((first ? 0x80 : 0) | (end ? 0x40 : 0) | type)};
    sendPacket({boost::asio::const_buffer(fu, 2), boost::asio::const_buffer(nal + offset, n)},
               last && end, first);
    offset += n;
    first = false;
  }
}

}  // namespace vmark::rtp
