#include "vmark/rtp/MetadataRtpPacketizer.h"

#include <algorithm>

namespace vmark::rtp {

MetadataRtpPacketizer::MetadataRtpPacketizer(void* logCookie,
                                             std::shared_ptr<const StreamInfo> streamInfo,
                                             std::shared_ptr<PacketSink> sink,
                                             RtpPayloadType payloadType, bool live)
    : RtpPacketizer(logCookie, std::move(streamInfo), std::move(sink), payloadType, live) {}

void MetadataRtpPacketizer::sendBuffer(const unsigned char* data, unsigned int length,
                                       const timeval& time, bool last) {
  if (data == nullptr || length == 0)
    return;
  const bool starts_document = !document_timestamp_;
  if (starts_document) {
    document_timestamp_ = processBufferTimestamp(time);
  } else {
    setCurrentTimestamp(*document_timestamp_);
  }
  const std::size_t room = getMaxPayloadSize();
  if (room == 0)
    return;
  std::size_t offset = 0;
  while (offset < length) {
    const std::size_t n = std::min<std::size_t>(room, length - offset);
    const bool end = offset + n == length;
    sendPacket({boost::asio::const_buffer(data + offset, n)}, last && end,
               starts_document && offset == 0);
    offset += n;
  }
  if (last)
    document_timestamp_.reset();
}

}  // namespace vmark::rtp
