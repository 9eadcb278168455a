#pragma once

#include <boost/asio/ip/udp.hpp>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vmark/rtp/Destination.h"
#include "vmark/rtp/RtcpPacket.h"
#include "vmark/rtsp/ResponseCode.h"
#include "vmark/rtsp/TransportDescriptor.h"

namespace tavik::core {
class Logger;
}

namespace tavik::pemberk {

class RtpStreamController;
class RtpStreamer;
class RtspClientSession;

// One track of one RTSP presentation ("<presentation>/<track>"): picks the
// client's transport at SETUP, keeps one destination per RTSP session, hands
// it to the streamer at PLAY and takes it away again, writes the track's SDP
// section and prices a client's stream under the controller's resource model.
//
// Threads: the RTSP server's threads. `_mutex` guards `_destinations`; it is
// taken before the streamer's and the controller's locks, never after.
class ServerMediaSubsession {
 public:
  enum tType { kVideo = 0, kAudio = 1, kMetadata = 2 };

  struct DestInfo {
    RtpStreamer* streamer = nullptr;
    vmark::rtp::Destination dest;
  };

  // Throws tavik::osa::Exception "NULL _rtpStreamCtrl" for a null controller.
  ServerMediaSubsession(const std::string& presentationName, const std::string& trackName,
                        tType type, RtpStreamController* controller, bool multicast, bool live);
  virtual ~ServerMediaSubsession();
  ServerMediaSubsession(const ServerMediaSubsession&) = delete;
  ServerMediaSubsession& operator=(const ServerMediaSubsession&) = delete;

  virtual vmark::rtsp::ResponseCode testParameter(const std::string& name,
                                                  const std::string& value);
  virtual vmark::rtsp::ResponseCode setParameter(const std::string& name,
                                                 const std::string& value);
  virtual vmark::rtsp::ResponseCode getParameter(const std::string& name, std::string& value);
  virtual bool tcpTransportOk() { return true; }

  std::string getSDP(bool ipv4);
  bool IsMulticast(bool* ssm) const;
  bool IsCompatibleSubsession(const ServerMediaSubsession& other) const {
    return _isMulticast == other._isMulticast;
  }

  // SETUP: the first transport of the client's list that passes wins; throws
  // protocol_error 461 when none does.
  void configureForClient(RtspClientSession& client,
                          const std::vector<vmark::rtsp::TransportDescriptor>& transports,
                          const std::shared_ptr<vmark::rtp::TcpInterleavedDest::Tunnel>& tunnel);
  vmark::rtsp::TransportDescriptor getTransportDescriptorForClient(
      const RtspClientSession& client) const;
  bool addClientToRtpStream(RtspClientSession& client);
  bool removeClientFromRtpStream(const RtspClientSession& client);
  void removeClient(const RtspClientSession& client);
  bool isConfiguredForClient(const RtspClientSession& client) const;
  int GetDeltaResourceUsage(const RtspClientSession& client) const;
  void processRtcpPacketForTcpInterleavedClient(const RtspClientSession& client,
                                                const vmark::rtp::RtcpPacket& packet);
  vmark::rtp::Destination getDestinationForClient(const RtspClientSession& client) const;
  boost::asio::ip::udp::endpoint GetRRSource(const vmark::rtp::Destination& dest,
                                             const RtspClientSession& client) const;
  bool isTargetOkForClient(const boost::asio::ip::address& target,
                           const RtspClientSession& client) const;

  const std::string& presentationName() const { return _presentationName; }
  const std::string& trackName() const { return _trackName; }
  std::string mediaPath() const { return _presentationName + "/" + _trackName; }
  tType type() const { return _type; }
  bool isLive() const { return _isLive; }
  RtpStreamController* controller() const { return _rtpStreamCtrl; }

  // A client at `client` may direct unicast RTP to `target`: itself, or
  // anywhere when it is on loopback (127.0.0.1 or ::1). std::bad_cast for an
  // IPv4-compatible IPv6 address.
  static bool isTargetOk(const boost::asio::ip::address& client,
                         const boost::asio::ip::address& target);
  // The price of one destination under a resource model (m, r, f, s) with n
  // destinations of which t are interleaved.
  static int deltaResourceUsage(int m, int r, double f, double s, int n, int t, bool tcp);

 private:
  RtpStreamer* liveStreamer() const;

  core::Logger* _logger;
  RtpStreamController* _rtpStreamCtrl;
  std::string _presentationName;
  std::string _trackName;
  tType _type;
  std::map<std::string, DestInfo> _destinations;  // Guarded by _mutex.
  mutable std::mutex _mutex;
  bool _isMulticast;
  bool _isLive;
};

}  // namespace tavik::pemberk
