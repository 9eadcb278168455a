#include "AudioRtpStreamer.h"

#include <boost/lexical_cast.hpp>

#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/pemberk/Buffer.h"
#include "tavik/pemberk/RecordingManager.h"
#include "vmark/trackvault/Track.h"

namespace tavik::pemberk {

namespace {

constexpr unsigned int kInitialRate = 8000;
// The type a VMS user data stream starts with, before any switch.
constexpr vmark::rtp::RtpPayloadType kCastrelInitialPayloadType = 96;

std::shared_ptr<vmark::rtp::PcmAudioRtpPacketizer> MakePacketizer(
    bool castrelUserData, bool playback, core::Logger* logger, void* cookie,
    const std::shared_ptr<vmark::rtp::StreamInfo>& info,
    const std::shared_ptr<vmark::rtp::RtpSender>& sender) {
  if (castrelUserData) {
    return std::make_shared<CastrelAudioUserDataInjector>(logger, cookie, info, sender,
                                                          kCastrelInitialPayloadType, 1, 8);
  }
  return std::make_shared<vmark::rtp::PcmAudioRtpPacketizer>(cookie, info, sender, 0, 1, 8,
                                                             !playback);
}

}  // namespace

AudioRtpStreamer::AudioRtpStreamer(const InitialConfig& config, const std::string& prefix,
                                   bool playback)
    : RtpStreamer(prefix.empty() ? "Audio" : "CastrelAudio", config, kInitialRate, playback),
      encodingPrefix(prefix),
      castrelUserData(config.castrelUserData),
      packetizer(MakePacketizer(castrelUserData, playback, _logger, _vmarkLogCookie, _streamInfo,
                                _rtpSender)),
      mimeType(prefix + "PCMU") {
  _logger->Debug("AudioRtpStreamer::AudioRtpStreamer");
}

AudioRtpStreamer::~AudioRtpStreamer() = default;

std::unique_ptr<RtpStreamer> AudioRtpStreamer::create(const InitialConfig& config,
                                                      const std::string& encodingPrefix,
                                                      bool playback) {
  return std::make_unique<AudioRtpStreamer>(config, encodingPrefix, playback);
}

void AudioRtpStreamer::getStreamFormat(unsigned int format, int /*bits*/, int channels, int rate,
                                       bool forceDynamic, std::string& encodingName,
                                       vmark::rtp::RtpPayloadType& payloadType) {
  const auto dynamic = static_cast<vmark::rtp::RtpPayloadType>(_audioDynamicPayloadTypeId);
  const bool narrowMono = rate == 8000 && channels == 1;
  vmark::rtp::RtpPayloadType chosen = dynamic;
  switch (format) {
    case kPcmu:
      encodingName = "PCMU";
      chosen = narrowMono ? 0 : dynamic;
      break;
    case kPcma:
      encodingName = "PCMA";
      chosen = narrowMono ? 8 : dynamic;
      break;
    case kPcm8:
      encodingName = "L8";
      break;
    case kL16:
      encodingName = "L16";
      if (rate == 44100 && channels == 2) {
        chosen = 10;
      } else if (rate == 44100 && channels == 1) {
        chosen = 11;
      }
      break;
    default:
      throw osa::Exception("Invalid AudioType");
  }
  payloadType = forceDynamic ? dynamic : chosen;
}

void AudioRtpStreamer::PacketizeAndSendBuffer(const Buffer& buffer, const timeval& time) {
  if (buffer.GetLength() == 0) {
    return;
  }
  const BufferFormat& format = buffer.GetFormat();
  const int bits = format.GetInt("Bits");
  const int channels = format.GetInt("Channels");
  const int samples = format.GetInt("Samples");
  PacketizeAndSendData(buffer.GetData(), buffer.GetLength(), format.GetFormat(), bits, channels,
                       samples, time);
}

void AudioRtpStreamer::PacketizeAndSendData(const unsigned char* data, unsigned int length,
                                            unsigned int format, int bits, int channels, int rate,
                                            const timeval& time) {
  if (format != currentFormat || packetizer->getChannels() != channels ||
      packetizer->getBitsPerSample() != bits ||
      _streamInfo->getClockRate() != static_cast<unsigned int>(rate)) {
    updateStreamFormat(format, bits, channels, rate);
  }
  packetizer->sendBuffer(data, length, time, false);
}

void AudioRtpStreamer::updateStreamFormat(unsigned int format, int bits, int channels, int rate) {
  _logger->Debug("updateStreamFormat: %d,%d %d,%d %d,%d, %d,%d", static_cast<int>(format),
                 static_cast<int>(currentFormat), channels, packetizer->getChannels(), bits,
                 packetizer->getBitsPerSample(), rate,
                 static_cast<int>(_streamInfo->getClockRate()));
  std::string name;
  vmark::rtp::RtpPayloadType payloadType = 0;
  getStreamFormat(format, bits, channels, rate, castrelUserData, name, payloadType);
  // The RTP clock refuses a rate of 0, and a negative one would become a
  // huge clock: refuse both before anything changes.
  if (rate <= 0) {
    throw osa::Exception("Invalid audio sample rate %d", rate);
  }
  std::lock_guard<std::mutex> lock(formatLock);
  currentFormat = format;
  packetizer->changeFormat(payloadType, channels, bits);
  _streamInfo->setClockRate(static_cast<unsigned int>(rate));
  mimeType = encodingPrefix + name;
  _logger->Debug("Rtsp Audio MIME type = %s", mimeType.c_str());
  _logger->Debug("Rtsp Audio Bits = %d", bits);
  _logger->Debug("Rtsp Audio Channels = %d", channels);
  _logger->Debug("Rtsp Audio Freq = %d", rate);
}

void AudioRtpStreamer::PacketizeAndSendRecordingPlaybackData(
    const unsigned char* data, unsigned int length, const boost::posix_time::ptime& time,
    unsigned int format, int bits, int channels, int rate, bool syncPoint, bool endOfSection,
    bool discontinuity, unsigned char cseq) {
  vmark::rtp::RtpPacketizer::OnvifPlaybackHeaderInfo info;
  info.time = time;
  info.cleanPoint = syncPoint;
  info.endOfSection = endOfSection;
  info.discontinuity = discontinuity;
  info.cseq = cseq;
  packetizer->configureForOnvifPlayback(info);
  PacketizeAndSendData(data, length, format, bits, channels, rate, PtimeToTimeval(time));
}

std::string AudioRtpStreamer::getCommonSDP(const std::string& control,
                                           const boost::asio::ip::address& address,
                                           unsigned short port, unsigned char ttl,
                                           unsigned int payloadType,
                                           const std::string& encodingName,
                                           unsigned int clockRate) {
  std::string out = sdpMediaAndControlLines(kSdpAudio, payloadType, address, port, ttl);
  if (payloadType > 95) {
    out += "a=rtpmap:" + std::to_string(payloadType) + " " + encodingName + "/" +
           std::to_string(clockRate) + "\r\n";
  }
  out += "a=control:" + control + "\r\n";
  return out;
}

std::string AudioRtpStreamer::getLiveStreamSDP(const std::string& control,
                                               const boost::asio::ip::address& address,
                                               unsigned short port, unsigned char ttl) {
  std::string out;
  {
    std::lock_guard<std::mutex> lock(formatLock);
    out = getCommonSDP(control, address, port, ttl, packetizer->getPayloadType(), mimeType,
                       _streamInfo->getClockRate());
  }
  if (_vantrelStreamId != 0) {
    out += "a=label:vantrel.2.1." + std::to_string(_vantrelStreamId & 15) + "\r\n";
  }
  return out;
}

std::string AudioRtpStreamer::getRecordingSDP(const vmark::trackvault::Track& track,
                                              const std::string& control,
                                              const boost::asio::ip::address& address,
                                              unsigned short port, unsigned char ttl) {
  if (track.size() == 0) {
    return "";
  }
  RecordingManager::InfoMap info;
  RecordingManager::getTrackInfo(track, info);
  const int channels = boost::lexical_cast<int>(info.at(RecordingManager::kAudioNumChannels));
  const int bits = boost::lexical_cast<int>(info.at(RecordingManager::kAudioBitsPerSample));
  const int frequency =
      boost::lexical_cast<int>(info.at(RecordingManager::kAudioSamplingFrequency));
  const auto format =
      boost::lexical_cast<unsigned int>(info.at(RecordingManager::kAudioBufferFormat));
  std::string name;
  vmark::rtp::RtpPayloadType payloadType = 0;
  getStreamFormat(format, bits, channels, frequency, false, name, payloadType);
  return getCommonSDP(control, address, port, ttl, payloadType, name,
                      static_cast<unsigned int>(frequency)) +
         "a=x-onvif-track:AUDIO001\r\n";
}

std::uint16_t AudioRtpStreamer::GetNextSeqNum() const {
  return packetizer->getNextSeqNum();
}

}  // namespace tavik::pemberk
