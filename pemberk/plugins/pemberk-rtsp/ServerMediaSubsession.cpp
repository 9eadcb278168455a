#include "ServerMediaSubsession.h"

#include <cmath>
#include <stdexcept>
#include <typeinfo>

#include "AudioRtpStreamer.h"
#include "MetadataRtpStreamer.h"
#include "MulticastConfigUtils.h"
#include "VideoRtpStreamer.h"
#include "tavik/pemberk/RecordingManager.h"
#include "tavik/pemberk/RecordingTrack.h"
#include "RtpStreamController.h"
#include "RtpStreamer.h"
#include "RtspClientSession.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "vmark/rtsp/TextProtocol.h"

namespace tavik::pemberk {

namespace {

using boost::asio::ip::address;
using boost::asio::ip::address_v6;

// The IPv6 form used to compare addresses: IPv4 as ::ffff:a.b.c.d.
address_v6 AsV6(const address& a) {
  if (a.is_v4()) {
    return boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, a.to_v4());
  }
  const address_v6 v6 = a.to_v6();
  const auto bytes = v6.to_bytes();
  bool compatible = !v6.is_unspecified() && !v6.is_loopback();
  for (int i = 0; i < 12 && compatible; ++i) {
    compatible = bytes[static_cast<std::size_t>(i)] == 0;
  }
  if (compatible) {
    throw std::bad_cast();
  }
  return v6;
}

}  // namespace

ServerMediaSubsession::ServerMediaSubsession(const std::string& presentationName,
                                             const std::string& trackName, tType type,
                                             RtpStreamController* controller, bool multicast,
                                             bool live)
    : _logger(core::Logger::GetLogger(presentationName + "/" + trackName)),
      _rtpStreamCtrl(controller),
      _presentationName(presentationName),
      _trackName(trackName),
      _type(type),
      _isMulticast(multicast && live),
      _isLive(live) {
  if (_rtpStreamCtrl == nullptr) {
    throw osa::Exception("NULL _rtpStreamCtrl");
  }
}

ServerMediaSubsession::~ServerMediaSubsession() { _rtpStreamCtrl = nullptr; }

RtpStreamer* ServerMediaSubsession::liveStreamer() const {
  return _rtpStreamCtrl->getLiveMediaStreamer();
}

vmark::rtsp::ResponseCode ServerMediaSubsession::testParameter(const std::string& name,
                                                               const std::string& value) {
  return _rtpStreamCtrl->testAndSetParameter(name, value, false);
}

vmark::rtsp::ResponseCode ServerMediaSubsession::setParameter(const std::string& name,
                                                              const std::string& value) {
  return _rtpStreamCtrl->testAndSetParameter(name, value, true);
}

vmark::rtsp::ResponseCode ServerMediaSubsession::getParameter(const std::string& name,
                                                              std::string& value) {
  return _rtpStreamCtrl->getParameter(name, value);
}

bool ServerMediaSubsession::IsMulticast(bool* ssm) const {
  if (_isMulticast && ssm != nullptr) {
    const RtpStreamer* streamer = liveStreamer();
    *ssm = streamer != nullptr &&
           vmark::lib::isMulticastAddrSSM(streamer->rtpSender()->getMulticastAddress());
  }
  return _isMulticast;
}

std::string ServerMediaSubsession::getSDP(bool ipv4) {
  _logger->Trace("getSDP");
  address addr = ipv4 ? address(boost::asio::ip::address_v4::any())
                      : address(boost::asio::ip::address_v6::any());
  unsigned short port = 0;
  unsigned char ttl = 0;
  RtpStreamer* streamer = liveStreamer();
  if (_isMulticast && streamer != nullptr) {
    addr = streamer->rtpSender()->getMulticastAddress();
    port = streamer->rtpSender()->getMulticastPort();
    ttl = streamer->rtpSender()->getTtl();
  }
  if (_isLive) {
    if (streamer == nullptr) {
      throw std::runtime_error("No live streamer for " + mediaPath());
    }
    return streamer->getLiveStreamSDP(_trackName, addr, port, ttl);
  }
  RecordingManager* manager = RecordingManager::instance();
  const std::unique_ptr<RecordingTrack>& track = _type == kAudio   ? manager->_audioTrack
                                                 : _type == kVideo ? manager->_videoTrack
                                                                   : manager->_metadataTrack;
  if (!track || !track->track()) {
    throw std::runtime_error("No recording track for " + mediaPath());
  }
  switch (_type) {
    case kAudio:
      _logger->Debug("Getting audio SDP");
      return AudioRtpStreamer::getRecordingSDP(*manager->_audioTrack->track(), _trackName, addr,
                                               port, ttl);
    case kMetadata:
      _logger->Debug("Getting metadata SDP");
      return MetadataRtpStreamer::getRecordingSDP(*manager->_metadataTrack->track(), _trackName,
                                                  addr, port, ttl);
    case kVideo:
      _logger->Debug("Getting video SDP");
      return VideoRtpStreamer::getRecordingSDP(*manager->_videoTrack->track(), _trackName, addr,
                                               port, ttl);
  }
  throw std::runtime_error("Internal error: media subsession of unknown type");
}

bool ServerMediaSubsession::isTargetOkForClient(const address& target,
                                                const RtspClientSession& client) const {
  return isTargetOk(client.getRemoteAddress(), target);
}

bool ServerMediaSubsession::isTargetOk(const address& client, const address& target) {
  const address_v6 c = AsV6(client);
  const address_v6 t = AsV6(target);
  if (c.to_bytes() == t.to_bytes() && c.scope_id() == t.scope_id()) {
    return true;
  }
  static const address_v6 kLoopback4 =
      boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped,
                                       boost::asio::ip::address_v4::loopback());
  return (c.to_bytes() == kLoopback4.to_bytes() && c.scope_id() == 0) || c.is_loopback();
}

void ServerMediaSubsession::configureForClient(
    RtspClientSession& client, const std::vector<vmark::rtsp::TransportDescriptor>& transports,
    const std::shared_ptr<vmark::rtp::TcpInterleavedDest::Tunnel>& tunnel) {
  _logger->Trace("%s %s configureForClient", _presentationName.c_str(), _trackName.c_str());
  RtpStreamer* streamer = client.getStreamerForMedia(*this);
  if (streamer == nullptr) {
    throw std::runtime_error("No available streamer for client session");
  }
  for (const auto& td : transports) {
    vmark::rtp::Destination dest;
    if (_isMulticast) {
      const address group = streamer->rtpSender()->getMulticastAddress();
      if (group.is_unspecified() || streamer->rtpSender()->getMulticastPort() == 0) {
        continue;
      }
      dest = vmark::rtp::MulticastDest{};
    } else if (td.interleaved) {
      if (!tcpTransportOk()) {
        continue;
      }
      vmark::rtp::TcpInterleavedDest tcp;
      tcp.tunnel = tunnel;
      tcp.rtpChannel = static_cast<unsigned char>(td.interleavedLow);
      tcp.rtcpChannel = static_cast<unsigned char>(td.interleavedHigh);
      dest = tcp;
    } else {
      if (td.clientPort == 0) {
        continue;
      }
      address target = td.destination;
      if (target.is_v4() && target.to_v4().is_unspecified()) {
        target = client.getRemoteAddress();
      }
      if (!isTargetOkForClient(target, client)) {
        continue;
      }
      vmark::rtp::UnicastDest udp;
      udp.address = target;
      udp.rtpPort = static_cast<std::uint16_t>(td.clientPort);
      udp.rtcpPort = static_cast<std::uint16_t>(td.clientPort + 1);
      dest = udp;
    }
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _destinations.emplace(client.getId(), DestInfo{streamer, dest});
    }
    _logger->Trace("done configureForClient");
    return;
  }
  _logger->Trace("done configureForClient - throwing");
  throw vmark::rtsp::protocol_error("None of the requested transports are supported",
                                    vmark::rtsp::UnsupportedTransport);
}

vmark::rtsp::TransportDescriptor ServerMediaSubsession::getTransportDescriptorForClient(
    const RtspClientSession& client) const {
  std::lock_guard<std::mutex> lock(_mutex);
  auto it = _destinations.find(client.getId());
  if (it == _destinations.end()) {
    throw std::runtime_error(
        "Unknown client session id in ServerMediaSubsession::getTransportDescriptorForClient: " +
        client.getId());
  }
  vmark::rtsp::TransportDescriptor td;
  td.castType = _isMulticast ? vmark::rtsp::TransportDescriptor::Multicast
                             : vmark::rtsp::TransportDescriptor::Unicast;
  td.lowerTransport = vmark::rtsp::TransportDescriptor::Udp;
  td.ttl = 1;
  const auto& sender = it->second.streamer->rtpSender();
  if (const auto* u = boost::get<vmark::rtp::UnicastDest>(&it->second.dest)) {
    td.destination = u->address;
    td.clientPort = u->rtpPort;
    td.serverPortLow = sender->getRtpPort();
    td.serverPortHigh = sender->getRtcpPort();
  } else if (boost::get<vmark::rtp::MulticastDest>(&it->second.dest) != nullptr) {
    td.destination = sender->getMulticastAddress();
    td.port = sender->getMulticastPort();
    td.ttl = sender->getTtl();
  } else {
    const auto& t = boost::get<vmark::rtp::TcpInterleavedDest>(it->second.dest);
    td.interleaved = true;
    td.interleavedLow = t.rtpChannel;
    td.interleavedHigh = t.rtcpChannel;
    td.lowerTransport = vmark::rtsp::TransportDescriptor::Tcp;
  }
  return td;
}

boost::asio::ip::udp::endpoint ServerMediaSubsession::GetRRSource(
    const vmark::rtp::Destination& dest, const RtspClientSession& client) const {
  std::uint16_t port = 0;
  if (const auto* u = boost::get<vmark::rtp::UnicastDest>(&dest)) {
    port = u->rtcpPort;
  } else if (boost::get<vmark::rtp::MulticastDest>(&dest) != nullptr) {
    const RtpStreamer* streamer = liveStreamer();
    port = streamer == nullptr
               ? 0
               : static_cast<std::uint16_t>(streamer->rtpSender()->getMulticastPort() + 1);
  } else {
    port = boost::get<vmark::rtp::TcpInterleavedDest>(dest).rtcpChannel;
  }
  return boost::asio::ip::udp::endpoint(client.getRemoteAddress(), port);
}

bool ServerMediaSubsession::addClientToRtpStream(RtspClientSession& client) {
  std::lock_guard<std::mutex> lock(_mutex);
  _logger->Trace("addClientToRtpStream");
  auto it = _destinations.find(client.getId());
  bool added = false;
  if (it != _destinations.end()) {
    RtspClientSession* session = &client;
    it->second.streamer->AddDest(
        it->second.dest, GetRRSource(it->second.dest, client),
        [session](const vmark::rtp::RtcpPacket& packet) { session->receiverReportHandler(packet); });
    _rtpStreamCtrl->testAndSetParameter("force.iframe", "", true);
    added = true;
  }
  _logger->Trace("done addClientFromRtpStream");
  return added;
}

bool ServerMediaSubsession::removeClientFromRtpStream(const RtspClientSession& client) {
  std::lock_guard<std::mutex> lock(_mutex);
  _logger->Trace("removeClientFromRtpStream");
  auto it = _destinations.find(client.getId());
  bool removed = false;
  if (it != _destinations.end()) {
    it->second.streamer->DeleteDest(it->second.dest, GetRRSource(it->second.dest, client));
    removed = true;
  }
  _logger->Trace("done removeClientFromRtpStream");
  return removed;
}

void ServerMediaSubsession::removeClient(const RtspClientSession& client) {
  _logger->Trace("removeClient");
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _destinations.erase(client.getId());
  }
  _logger->Trace("done removeClient");
}

bool ServerMediaSubsession::isConfiguredForClient(const RtspClientSession& client) const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _destinations.count(client.getId()) != 0;
}

int ServerMediaSubsession::deltaResourceUsage(int m, int r, double f, double s, int n, int t,
                                              bool tcp) {
  if (n < m) {
    return 0;
  }
  int d = r;
  if (tcp) {
    d = static_cast<int>(std::trunc(r * (t == 0 ? f : s)));
  }
  if (n == m && t > 0) {
    d = static_cast<int>(std::trunc(d + ((f - 1) + (t - 1) * (s - 1)) * r));
  }
  return d;
}

int ServerMediaSubsession::GetDeltaResourceUsage(const RtspClientSession& client) const {
  std::lock_guard<std::mutex> lock(_mutex);
  _logger->Trace("GetDeltaResourceUsage");
  int result = 0;
  auto it = _destinations.find(client.getId());
  if (!_isMulticast && it != _destinations.end()) {
    int m = 0;
    int r = 0;
    double f = 1.0;
    double s = 1.0;
    _rtpStreamCtrl->getResourceModel(m, r, f, s);
    const int n = _rtpStreamCtrl->GetDestCount();
    const int t = _rtpStreamCtrl->GetTcpDestCount();
    const bool tcp = boost::get<vmark::rtp::TcpInterleavedDest>(&it->second.dest) != nullptr;
    result = deltaResourceUsage(m, r, f, s, n, t, tcp);
  }
  _logger->Trace("done GetDeltaResourceUsage");
  return result;
}

void ServerMediaSubsession::processRtcpPacketForTcpInterleavedClient(
    const RtspClientSession& client, const vmark::rtp::RtcpPacket& packet) {
  std::lock_guard<std::mutex> lock(_mutex);
  auto it = _destinations.find(client.getId());
  if (it == _destinations.end()) {
    throw vmark::rtsp::protocol_error(
        "Unknown session Id in ServerMediaSubsession::processRtcpPacketForClient: " +
            client.getId(),
        vmark::rtsp::SessionNotFound);
  }
  const auto& tcp = boost::get<vmark::rtp::TcpInterleavedDest>(it->second.dest);
  it->second.streamer->rtpSender()->processRtcpPacket(
      packet, boost::asio::ip::udp::endpoint(client.getRemoteAddress(), tcp.rtcpChannel));
}

vmark::rtp::Destination ServerMediaSubsession::getDestinationForClient(
    const RtspClientSession& client) const {
  std::lock_guard<std::mutex> lock(_mutex);
  auto it = _destinations.find(client.getId());
  if (it == _destinations.end()) {
    throw std::runtime_error(
        "Unknown client session id in ServerMediaSubsession::getDestinationForClient: " +
        client.getId());
  }
  return it->second.dest;
}

}  // namespace tavik::pemberk
