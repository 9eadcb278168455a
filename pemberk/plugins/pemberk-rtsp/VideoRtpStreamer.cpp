#include "VideoRtpStreamer.h"

#include <boost/lexical_cast.hpp>
#include <cstdio>
#include <exception>
#include <map>
#include <stdexcept>

#include "tavik/core/Delegate.h"
#include "tavik/core/Logger.h"
#include "tavik/interfaces/IMotionStateProvider.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/pemberk/Buffer.h"
#include "tavik/pemberk/IPluginConfiguration.h"
#include "tavik/pemberk/PemberkEnv.h"
#include "tavik/pemberk/RecordingManager.h"
#include "vmark/trackvault/Track.h"

namespace tavik::pemberk {

namespace {

std::shared_ptr<CastrelH264UserDataInjector> MakeInjector(
    PemberkEnv* env, const IPluginConfiguration* config,
    const RtpStreamer::InitialConfig& initialConfig, core::Logger* logger,
    const std::shared_ptr<vmark::rtp::H264RtpPacketizer>& next) {
  if (!initialConfig.castrelUserData || env == nullptr || config == nullptr) {
    return nullptr;
  }
  settings::TavikSettingsClient* settings = env->GetTavikSettingsClient();
  if (settings == nullptr) {
    return nullptr;
  }
  return std::make_shared<CastrelH264UserDataInjector>(*config, *settings, env->GetMsgBusPtr(),
                                                       initialConfig.signingMode, logger, next);
}

std::shared_ptr<vmark::rtp::BufferSink> ParserSink(
    const std::shared_ptr<CastrelH264UserDataInjector>& injector,
    const std::shared_ptr<vmark::rtp::H264RtpPacketizer>& packetizer) {
  if (injector) {
    return injector;
  }
  return packetizer;
}

std::string LowLatencyUri(const IPluginConfiguration* config) {
  const std::string host =
      config != nullptr ? config->GetStringOrDefault(VideoRtpStreamer::kLowLatencyHostKey,
                                                     VideoRtpStreamer::kDefaultLowLatencyHost)
                        : VideoRtpStreamer::kDefaultLowLatencyHost;
  return "http://" + host + "/042010/ext.htm#lowLatency";
}

}  // namespace

VideoRtpStreamer::VideoRtpStreamer(const std::string& name, PemberkEnv* env,
                                   const IPluginConfiguration* config,
                                   const RtpStreamer::InitialConfig& initialConfig, bool playback)
    : RtpStreamer("RTP-" + name, initialConfig, 90000, playback),
      _lowLatencyUri(LowLatencyUri(config)),
      _h264Packetizer(std::make_shared<vmark::rtp::H264RtpPacketizer>(
          _vmarkLogCookie, _streamInfo, _rtpSender,
          static_cast<vmark::rtp::RtpPayloadType>(_videoDynamicPayloadTypeId), !playback,
          !playback)),
      _userDataInjector(MakeInjector(env, config, initialConfig, _logger, _h264Packetizer)),
      _nalParser(_vmarkLogCookie, ParserSink(_userDataInjector, _h264Packetizer)),
      _mjpegPacketizer(_vmarkLogCookie, _streamInfo, _rtpSender, 0, 0, true),
      _currentPacketizer(_h264Packetizer.get()) {
  if (env != nullptr) {
    msgbus::MsgBus* bus = env->GetMsgBusPtr();
    if (bus != nullptr) {
      _motionStateClient.reset(interfaces::IMotionStateProvider::CreateClient(bus));
      if (_motionStateClient) {
        _motionStateClient->OnStateChange().AddDelegate(
            core::CreateDelegate(this, &VideoRtpStreamer::SetLowLatencyMode));
      }
    }
  }
}

VideoRtpStreamer::~VideoRtpStreamer() {
  // The proxy goes first, with its event and our delegate, so no motion
  // state change reaches a streamer that is being torn down.
  _motionStateClient.reset();
}

std::unique_ptr<RtpStreamer> VideoRtpStreamer::create(
    const std::string& name, const IPluginConfiguration* config, PemberkEnv* env,
    const RtpStreamer::InitialConfig& initialConfig, bool playback) {
  return std::make_unique<VideoRtpStreamer>(name, env, config, initialConfig, playback);
}

void VideoRtpStreamer::SetLowLatencyMode(int state) {
  _logger->Debug("Motion state changed to %d", state);
}

void VideoRtpStreamer::PacketizeAndSendBuffer(const Buffer& buffer, const timeval& time) {
  if (buffer.GetLength() == 0) {
    _logger->Debug("0-length buffer");
    _currentPacketizer->flush();
    std::lock_guard<std::mutex> lock(_sdpMutex);
    _nalParser.setProfileLevelId(0);
    _nalParser.setSps("");
    _nalParser.setPps("");
    _logger->Debug("Clearing SDP info");
    _sdpFmtp.clear();
    return;
  }
  try {
    const BufferFormat& format = buffer.GetFormat();
    const int width = format.GetInt("width");
    const int height = format.GetInt("height");
    PacketizeAndSendData(buffer.GetData(), buffer.GetLength(), time, format.GetFormat(), width,
                         height);
  } catch (const std::exception& e) {
    _logger->Warning("Unable to parse or send buffer: %s", e.what());
  }
}

void VideoRtpStreamer::PacketizeAndSendData(const unsigned char* data, unsigned int length,
                                            const timeval& time, unsigned int fourcc, int width,
                                            int height) {
  if (fourcc == kH264) {
    if (_currentPacketizer != _h264Packetizer.get()) {
      _logger->Debug("Changing current format to H264");
      std::lock_guard<std::mutex> lock(_packetizerMutex);
      _currentPacketizer = _h264Packetizer.get();
    }
    _nalParser.sendBuffer(data, length, time, false);
    const int profile = _nalParser.getProfileLevelId();
    const std::string& sps = _nalParser.getSps();
    const std::string& pps = _nalParser.getPps();
    if (profile == 0 || sps.empty() || pps.empty()) {
      return;
    }
    // Only this thread writes _sdpFmtp, so reading it here needs no lock.
    if (!_sdpFmtp.empty() && profile == _lastProfileLevelId && sps == _lastSps && pps == _lastPps) {
      return;
    }
    _lastProfileLevelId = profile;
    _lastSps = sps;
    _lastPps = pps;
    std::string fmtp = makeH264SdpFmtStr(profile, sps, pps);
    {
      std::lock_guard<std::mutex> lock(_sdpMutex);
      _logger->Debug("Updating SDP info");
      _sdpFmtp.swap(fmtp);
    }
    _sdpCondition.notify_all();
    return;
  }
  if (fourcc == kJpeg) {
    if (_currentPacketizer != &_mjpegPacketizer) {
      _logger->Debug("Changing current format to MJPEG");
      std::lock_guard<std::mutex> lock(_packetizerMutex);
      _currentPacketizer = &_mjpegPacketizer;
    }
    _mjpegPacketizer.setWidthHeight(width, height);
    _mjpegPacketizer.sendBuffer(data, length, time, false);
  }
  // Any other format is not ours to stream.
}

void VideoRtpStreamer::PacketizeAndSendRecordingPlaybackData(
    const unsigned char* data, unsigned int length, const boost::posix_time::ptime& time,
    unsigned int fourcc, int width, int height, bool syncPoint, bool endOfSection,
    bool discontinuity, unsigned char cseq) {
  vmark::rtp::RtpPacketizer::OnvifPlaybackHeaderInfo info;
  info.time = time;
  info.cleanPoint = syncPoint;
  info.endOfSection = endOfSection;
  info.discontinuity = discontinuity;
  info.cseq = cseq;
  _h264Packetizer->configureForOnvifPlayback(info);
  if (discontinuity) {
    _nalParser.setProfileLevelId(0);
    _nalParser.setSps("");
    _nalParser.setPps("");
  }
  try {
    PacketizeAndSendData(data, length, PtimeToTimeval(time), fourcc, width, height);
  } catch (const std::exception& e) {
    _logger->Warning("Unable to parse or send buffer: %s", e.what());
  }
}

std::string VideoRtpStreamer::makeH264SdpFmtStr(int profileLevelId, const std::string& sps,
                                                const std::string& pps) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned int>(profileLevelId));
  return std::string("packetization-mode=1;profile-level-id=") + hex +
         ";sprop-parameter-sets=" + sps + "," + pps + "\r\n";
}

std::string VideoRtpStreamer::getCommonSDP(const std::string& control,
                                           const boost::asio::ip::address& address,
                                           unsigned short port, unsigned char ttl, bool isH264,
                                           const std::string& fmtp, unsigned int payloadType) {
  std::string out = sdpMediaAndControlLines(kSdpVideo, payloadType, address, port, ttl);
  const std::string pt = std::to_string(payloadType);
  if (isH264) {
    out += "a=rtpmap:" + pt + " H264/90000\r\n";
    out += "a=fmtp:" + pt + " " + fmtp;
  } else {
    out += "a=rtpmap:" + pt + " JPEG/90000\r\n";
  }
  out += "a=control:" + control + "\r\n";
  return out;
}

std::string VideoRtpStreamer::getLiveStreamSDP(const std::string& control,
                                               const boost::asio::ip::address& address,
                                               unsigned short port, unsigned char ttl) {
  bool isH264 = false;
  unsigned int payloadType = 0;
  {
    std::lock_guard<std::mutex> lock(_packetizerMutex);
    isH264 = _currentPacketizer == _h264Packetizer.get();
    payloadType = _currentPacketizer->getPayloadType();
  }
  std::string fmtp;
  if (isH264) {
    std::unique_lock<std::mutex> lock(_sdpMutex);
    if (_sdpFmtp.empty()) {
      _logger->Debug("Waiting for SDP info from incoming Buffer stream");
      _sdpCondition.wait_for(lock, kSdpWait, [this] { return !_sdpFmtp.empty(); });
      if (_sdpFmtp.empty()) {
        throw std::runtime_error("Couldn't get H264 config strings");
      }
    }
    fmtp = _sdpFmtp;
  }
  std::string out = getCommonSDP(control, address, port, ttl, isH264, fmtp, payloadType);
  if (isH264) {
    if (_vantrelStreamId != 0) {
      out += "a=label:vantrel.1.1." + std::to_string(_vantrelStreamId & 15) + "\r\n";
    }
    out += "a=extmap:1 " + _lowLatencyUri + "\r\n";
  }
  return out;
}

std::string VideoRtpStreamer::getRecordingSDP(const vmark::trackvault::Track& track,
                                              const std::string& control,
                                              const boost::asio::ip::address& address,
                                              unsigned short port, unsigned char ttl) {
  if (track.size() == 0) {
    return "";
  }
  RecordingManager::InfoMap info;
  RecordingManager::getTrackInfo(track, info);
  const auto encoding =
      boost::lexical_cast<unsigned int>(info.at(RecordingManager::kVideoEncoding));
  const bool isH264 = encoding == kH264;
  std::string fmtp;
  unsigned int payloadType = static_cast<unsigned int>(_videoDynamicPayloadTypeId);
  if (isH264) {
    fmtp = makeH264SdpFmtStr(
        boost::lexical_cast<int>(info.at(RecordingManager::kH264ProfileAndLevel)),
        info.at(RecordingManager::kH264SeqParamSet), info.at(RecordingManager::kH264PicParamSet));
  } else {
    // A replay sends Motion JPEG through the same packetizer as a live
    // stream: announce the payload type its packets carry.
    payloadType = vmark::rtp::kJpegPayloadType;
  }
  return getCommonSDP(control, address, port, ttl, isH264, fmtp, payloadType) +
         "a=x-onvif-track:VIDEO001\r\n";
}

std::uint16_t VideoRtpStreamer::GetNextSeqNum() const {
  std::lock_guard<std::mutex> lock(_packetizerMutex);
  return _currentPacketizer->getNextSeqNum();
}

frame_signing_mode VideoRtpStreamer::getFrameSigningMode() const {
  return _userDataInjector ? _userDataInjector->getSigningMode() : kSigningDisabled;
}

void VideoRtpStreamer::setFrameSigningMode(frame_signing_mode mode) {
  if (_userDataInjector) {
    _userDataInjector->setSigningMode(mode);
  }
}

}  // namespace tavik::pemberk
