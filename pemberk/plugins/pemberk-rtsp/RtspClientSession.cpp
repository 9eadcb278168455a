#include "RtspClientSession.h"

#include "RtpStreamController.h"
#include "RtpStreamer.h"
#include "RtspServerMediaInterface.h"
#include "ServerMediaSubsession.h"
#include "tavik/core/Logger.h"
#include "vmark/rtsp/TextProtocol.h"

namespace tavik::pemberk {

namespace {

// The longest a blocking interleaved write may take before the frame is
// dropped: a stalled client must not hold the pipeline thread for ever.
constexpr int kBlockingWriteBudgetMs = 5000;

}  // namespace

int RtspClientSession::Tunnel::sendData(unsigned char channel,
                                        const std::vector<boost::asio::const_buffer>& buffers,
                                        int timeoutMs) {
  std::lock_guard<std::mutex> lock(_mutex);
  return _session == nullptr ? 0 : _session->sendData(channel, buffers, timeoutMs);
}

std::size_t RtspClientSession::Tunnel::sendFrames(
    unsigned char channel, std::span<const boost::asio::const_buffer> packets, int timeoutMs) {
  std::lock_guard<std::mutex> lock(_mutex);
  return _session == nullptr ? 0 : _session->sendFrames(channel, packets, timeoutMs);
}

void RtspClientSession::Tunnel::detach() {
  std::lock_guard<std::mutex> lock(_mutex);
  _session = nullptr;
}

RtspClientSession::RtspClientSession(vmark::rtsp::Server* server, const std::string& id,
                                     int timeoutSecs, const std::string& basePath,
                                     const boost::asio::ip::address& local,
                                     const boost::asio::ip::address& remote,
                                     RtspServerMediaInterface* media)
    : vmark::rtsp::Session(server, id, timeoutSecs, basePath, local, remote),
      _logger(core::Logger::GetLogger("RtspSession")),
      _mediaInterface(media),
      _tunnel(std::make_shared<Tunnel>(this)) {
  _logger->Debug("RtspClientSession constructor");
}

RtspClientSession::~RtspClientSession() {
  _logger->Debug("~RtspClientSession");
  _tunnel->detach();
  _tunnel.reset();
  try {
    for (ServerMediaSubsession* s : _mediaInterface->getMediaPresentationForPath(path)) {
      s->removeClient(*this);
    }
  } catch (const std::exception& e) {
    // The presentation was withdrawn: its subsessions are gone with it.
    _logger->Debug("Session %s ends without its presentation: %s", id.c_str(), e.what());
  }
}

bool RtspClientSession::isPathInSession(const std::string& p) const {
  return p.substr(0, p.find('/')) == path;
}

RtpStreamer* RtspClientSession::getStreamerForMedia(ServerMediaSubsession& s) {
  return s.controller()->getLiveMediaStreamer();
}

const RtpStreamer* RtspClientSession::getStreamerForMedia(const ServerMediaSubsession& s) const {
  return s.controller()->getLiveMediaStreamer();
}

vmark::rtsp::ResponseCode RtspClientSession::configureStream(
    const std::string& p, const std::vector<vmark::rtsp::TransportDescriptor>& transports) {
  if (!isPathInSession(p)) {
    return vmark::rtsp::HeaderFieldNotValidForResource;
  }
  if (!transports.empty()) {
    const auto& t = transports.front();
    _logger->Debug("Configuring stream: %d, %d, %d, %d, %d, %d", t.clientPort, t.serverPortLow,
                   t.serverPortHigh, t.interleaved ? 1 : 0, t.interleavedLow, t.interleavedHigh);
  }
  try {
    ServerMediaSubsession& s = _mediaInterface->getMediaForPath(p, true);
    s.configureForClient(*this, transports, _tunnel);
  } catch (const vmark::rtsp::protocol_error& e) {
    _logger->Debug("Failed call to configureStream(%s): %s", p.c_str(), e.what());
    return static_cast<vmark::rtsp::ResponseCode>(e.code);
  }
  return vmark::rtsp::Ok;
}

vmark::rtsp::ResponseCode RtspClientSession::getTransportDescriptor(
    const std::string& p, vmark::rtsp::TransportDescriptor& td) const {
  try {
    ServerMediaSubsession& s = _mediaInterface->getMediaForPath(p, true);
    td = s.getTransportDescriptorForClient(*this);
    if (!(td.destination.is_v4() && td.destination.to_v4().is_unspecified())) {
      td.source = localAddress;
    }
  } catch (const vmark::rtsp::protocol_error& e) {
    _logger->Debug("Failed call to getTransportDescriptor(%s): %s", p.c_str(), e.what());
    return static_cast<vmark::rtsp::ResponseCode>(e.code);
  }
  return vmark::rtsp::Ok;
}

void RtspClientSession::tryAddClientToRtpStreams(const std::string& p) {
  _charged = _mediaInterface->admitClient(p, *this);
}

void RtspClientSession::removeClientFromRtpStreams(const std::string& p) {
  RtspServerMediaInterface::SubsessionList list;
  try {
    list = _mediaInterface->getMediaPresentationForPath(p);
  } catch (const vmark::rtsp::protocol_error& e) {
    if (e.code != vmark::rtsp::NotFound) {
      throw;
    }
    list.push_back(&_mediaInterface->getMediaForPath(p, false));
  }
  for (ServerMediaSubsession* s : list) {
    s->removeClientFromRtpStream(*this);
  }
  // Exactly the units charged at admission go back.
  if (_charged > 0) {
    _mediaInterface->adjustResourceUsage(-_charged);
  }
  _charged = 0;
}

vmark::rtsp::ResponseCode RtspClientSession::play(const std::string& p,
                                                  const vmark::rtsp::HeaderMap& /*headers*/,
                                                  std::vector<RtpInfo>& rtpInfo,
                                                  vmark::rtsp::Range& /*range*/) {
  if (!isPathInSession(p)) {
    return vmark::rtsp::HeaderFieldNotValidForResource;
  }
  vmark::rtsp::ResponseCode result = vmark::rtsp::Ok;
  if (!_streaming) {
    try {
      tryAddClientToRtpStreams(p);
      _streaming = true;
    } catch (const vmark::rtsp::protocol_error& e) {
      _logger->Debug("Failed call to play(%s): %s", p.c_str(), e.what());
      result = static_cast<vmark::rtsp::ResponseCode>(e.code);
    }
  }
  try {
    getRtpInfo(p, rtpInfo);
  } catch (const vmark::rtsp::protocol_error& e) {
    _logger->Debug("Failed call to play(%s): %s", p.c_str(), e.what());
  }
  return result;
}

void RtspClientSession::teardown() {
  _logger->Debug("RtspClientSession::teardown - cleaning up");
  if (_streaming) {
    try {
      removeClientFromRtpStreams(path);
    } catch (const vmark::rtsp::protocol_error& e) {
      _logger->Debug("Failed call to teardown: %s", e.what());
    }
  }
  _streaming = false;
}

void RtspClientSession::getRtpInfo(const std::string& p, std::vector<RtpInfo>& out) const {
  RtspServerMediaInterface::SubsessionList list;
  try {
    list = _mediaInterface->getMediaPresentationForPath(p);
  } catch (const vmark::rtsp::protocol_error& e) {
    if (e.code != vmark::rtsp::NotFound) {
      throw;
    }
    addRtpInfo(_mediaInterface->getMediaForPath(p, false), p, out);
    return;
  }
  for (const ServerMediaSubsession* s : list) {
    std::string mediaPath = p;
    if (!mediaPath.empty() && mediaPath.back() != '/') {
      mediaPath += "/";
    }
    addRtpInfo(*s, mediaPath + s->trackName(), out);
  }
}

void RtspClientSession::addRtpInfo(const ServerMediaSubsession& s, const std::string& mediaPath,
                                   std::vector<RtpInfo>& out) const {
  if (!s.isConfiguredForClient(*this)) {
    return;
  }
  const RtpStreamer* streamer = getStreamerForMedia(s);
  if (streamer == nullptr) {
    return;
  }
  RtpInfo info;
  info.url = makeMediaUri(mediaPath);
  nextPacketInfo(*streamer, info);
  out.push_back(info);
}

void RtspClientSession::nextPacketInfo(const RtpStreamer& streamer, RtpInfo& info) const {
  info.seq = streamer.GetNextSeqNum();
  std::uint32_t ntpSeconds = 0;
  std::uint32_t ntpFraction = 0;
  boost::posix_time::ptime now;
  streamer.streamInfo()->getTransmissionInfo(ntpSeconds, ntpFraction, now, info.rtptime);
}

void RtspClientSession::receiverReportHandler(const vmark::rtp::RtcpPacket& /*packet*/) {
  touch();
}

void RtspClientSession::handleInterleavedData(std::uint8_t channel, const std::uint8_t* data,
                                              std::uint16_t length) {
  try {
    const vmark::rtp::RtcpPacket packet(data, length);
    for (ServerMediaSubsession* s : _mediaInterface->getMediaPresentationForPath(path)) {
      if (!s->isConfiguredForClient(*this)) {
        continue;
      }
      const vmark::rtp::Destination dest = s->getDestinationForClient(*this);
      const auto& tcp = boost::get<vmark::rtp::TcpInterleavedDest>(dest);
      if (tcp.rtcpChannel == channel) {
        s->processRtcpPacketForTcpInterleavedClient(*this, packet);
      }
    }
  } catch (const std::exception& e) {
    _logger->Debug("Error reading rtcp data: %s", e.what());
    throw;
  } catch (...) {
    _logger->Debug("Unknown Error reading rtcp data");
    throw;
  }
}

int RtspClientSession::sendData(unsigned char channel,
                                const std::vector<boost::asio::const_buffer>& buffers,
                                int timeoutMs) {
  if (!_streaming) {
    return 0;
  }
  try {
    return writeInterleaved(channel, buffers, timeoutMs > 0 ? timeoutMs : kBlockingWriteBudgetMs);
  } catch (const std::exception& e) {
    _logger->Debug("Dropped interleaved data: %s", e.what());
  } catch (...) {
    _logger->Error("Unknown error sending interleaved data");
  }
  return 0;
}

std::size_t RtspClientSession::sendFrames(unsigned char channel,
                                          std::span<const boost::asio::const_buffer> packets,
                                          int timeoutMs) {
  if (!_streaming) {
    return 0;
  }
  try {
    return writeInterleavedFrames(channel, packets,
                                  timeoutMs > 0 ? timeoutMs : kBlockingWriteBudgetMs);
  } catch (const std::exception& e) {
    _logger->Debug("Dropped interleaved data: %s", e.what());
  } catch (...) {
    _logger->Error("Unknown error sending interleaved data");
  }
  return 0;
}

}  // namespace tavik::pemberk
