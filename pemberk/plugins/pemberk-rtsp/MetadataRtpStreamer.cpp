#include "MetadataRtpStreamer.h"

#include "tavik/pemberk/Buffer.h"
#include "vmark/trackvault/Track.h"

namespace tavik::pemberk {

MetadataRtpStreamer::MetadataRtpStreamer(const InitialConfig& config, bool playback)
    : RtpStreamer("RTP-Metadata", config, 90000, playback),
      metadataPacketizer(_vmarkLogCookie, _streamInfo, _rtpSender,
                         static_cast<vmark::rtp::RtpPayloadType>(_metadataDynamicPayloadTypeId),
                         true) {}

MetadataRtpStreamer::~MetadataRtpStreamer() = default;

std::unique_ptr<RtpStreamer> MetadataRtpStreamer::create(const InitialConfig& config,
                                                         bool playback) {
  return std::make_unique<MetadataRtpStreamer>(config, playback);
}

void MetadataRtpStreamer::PacketizeAndSendBuffer(const Buffer& buffer, const timeval& time) {
  if (buffer.GetLength() == 0) {
    return;
  }
  metadataPacketizer.sendBuffer(buffer.GetData(), buffer.GetLength(), time,
                                buffer.GetMetadata().Contains(kEndOfDocument));
}

void MetadataRtpStreamer::PacketizeAndSendRecordingPlaybackData(
    const unsigned char* data, unsigned int length, const boost::posix_time::ptime& time,
    bool syncPoint, bool endOfSection, bool discontinuity, unsigned char cseq) {
  vmark::rtp::RtpPacketizer::OnvifPlaybackHeaderInfo info;
  info.time = time;
  info.cleanPoint = syncPoint;
  info.endOfSection = endOfSection;
  info.discontinuity = discontinuity;
  info.cseq = cseq;
  metadataPacketizer.configureForOnvifPlayback(info);
  metadataPacketizer.sendBuffer(data, length, PtimeToTimeval(time), endOfSection);
}

std::uint32_t MetadataRtpStreamer::nextRtpTimeStamp(const boost::posix_time::ptime& time) const {
  // A replay's records join one document until the end of a section.
  if (const auto open = metadataPacketizer.openDocumentTimestamp()) {
    return *open;
  }
  return rtpTimeStamp(time);
}

std::string MetadataRtpStreamer::getCommonSDP(const std::string& control,
                                              const boost::asio::ip::address& address,
                                              unsigned short port, unsigned char ttl,
                                              unsigned int payloadType, unsigned int clockRate) {
  std::string out = sdpMediaAndControlLines(kSdpApplication, payloadType, address, port, ttl);
  if (payloadType > 95) {
    out += "a=rtpmap:" + std::to_string(payloadType) + " vnd.onvif.metadata/" +
           std::to_string(clockRate) + "\r\n";
  }
  out += "a=control:" + control + "\r\n";
  return out;
}

std::string MetadataRtpStreamer::getLiveStreamSDP(const std::string& control,
                                                  const boost::asio::ip::address& address,
                                                  unsigned short port, unsigned char ttl) {
  return getCommonSDP(control, address, port, ttl, metadataPacketizer.getPayloadType(),
                      _streamInfo->getClockRate()) +
         "a=label:vantrel.0.1.1\r\n";
}

std::string MetadataRtpStreamer::getRecordingSDP(const vmark::trackvault::Track& track,
                                                 const std::string& control,
                                                 const boost::asio::ip::address& address,
                                                 unsigned short port, unsigned char ttl) {
  if (track.size() == 0) {
    return "";
  }
  return getCommonSDP(control, address, port, ttl,
                      static_cast<unsigned int>(_metadataDynamicPayloadTypeId), 90000) +
         "a=x-onvif-track:META001\r\n";
}

std::uint16_t MetadataRtpStreamer::GetNextSeqNum() const {
  return metadataPacketizer.getNextSeqNum();
}

}  // namespace tavik::pemberk
