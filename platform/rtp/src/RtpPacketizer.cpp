#include "vmark/rtp/RtpPacketizer.h"

#include <array>

namespace vmark::rtp {

int RtpPacketizer::_sDynamicRtpCount = 0;
std::mutex RtpPacketizer::_sDynamicRtpCountMutex;

namespace {

void PutBe32(unsigned char* out, std::uint32_t value) {
  out[0] = static_cast<unsigned char>(value >> 24);
  out[1] = static_cast<unsigned char>(value >> 16);
  out[2] = static_cast<unsigned char>(value >> 8);
  out[3] = static_cast<unsigned char>(value);
}

}  // namespace

RtpPacketizer::RtpPacketizer(void* logCookie, std::shared_ptr<const StreamInfo> streamInfo,
                             std::shared_ptr<PacketSink> sink, RtpPayloadType payloadType,
                             bool live)
    : log_cookie_(logCookie),
      stream_info_(std::move(streamInfo)),
      sink_(std::move(sink)),
      payload_type_(payloadType & 0x7F),
      live_(live) {}

RtpPacketizer::~RtpPacketizer() = default;

RtpPayloadType RtpPacketizer::getPayloadType() const {
  return payload_type_.load();
}

void RtpPacketizer::setPayloadType(RtpPayloadType payloadType) {
  payload_type_.store(payloadType & 0x7F);
}

std::uint16_t RtpPacketizer::getNextSeqNum() const {
  return sink_->getNextSequenceNumber();
}

std::uint32_t RtpPacketizer::processBufferTimestamp(const timeval& time) {
  std::uint32_t stamp = stream_info_->makeRtpTimestamp(time);
  if (live_ && last_timestamp_ && static_cast<std::int32_t>(stamp - *last_timestamp_) < 0) {
    stamp = *last_timestamp_;
  }
  last_timestamp_ = stamp;
  timestamp_ = stamp;
  return stamp;
}

std::size_t RtpPacketizer::getMaxPayloadSize() const {
  std::size_t overhead = kRtpHeaderSize + (onvif_ ? kOnvifExtensionSize : 0);
  const std::size_t packet = sink_->getMaxPacketSize();
  return packet > overhead ? packet - overhead : 0;
}

void RtpPacketizer::configureForOnvifPlayback(const OnvifPlaybackHeaderInfo& info) {
  onvif_ = info;
  // Profile 0xABAC, 3 words: NTP time of the record, then C, E, D, the CSeq
  // byte and padding.
  extension_[0] = 0xAB;
  extension_[1] = 0xAC;
  extension_[2] = 0x00;
  extension_[3] = 0x03;
  const std::uint64_t ntp =
      info.time.is_special() ? 0 : UnixMicrosecondsToNtp(ToUnixMicroseconds(info.time));
  PutBe32(extension_ + 4, static_cast<std::uint32_t>(ntp >> 32));
  PutBe32(extension_ + 8, static_cast<std::uint32_t>(ntp));
  extension_[12] =
      static_cast<unsigned char>((info.cleanPoint ? 0x80 : 0) | (info.endOfSection ? 0x40 : 0) |
                                 (info.discontinuity ? 0x20 : 0));
  extension_[13] = info.cseq;
  extension_[14] = 0;
  extension_[15] = 0;
}

void RtpPacketizer::sendPacket(const std::vector<boost::asio::const_buffer>& buffers, bool last,
                               bool first) {
  RtpPacketInfo info;
  info.payloadType = payload_type_.load();
  info.marker = markerFor(last);
  info.timestamp = timestamp_;
  info.startOfFrame = first;
  if (!onvif_) {
    sink_->sendRtpPacket(info, buffers);
    return;
  }
  info.hasExtension = true;
  std::vector<boost::asio::const_buffer> pieces;
  pieces.reserve(buffers.size() + 1);
  pieces.emplace_back(extension_, sizeof extension_);
  pieces.insert(pieces.end(), buffers.begin(), buffers.end());
  sink_->sendRtpPacket(info, pieces);
}

}  // namespace vmark::rtp
