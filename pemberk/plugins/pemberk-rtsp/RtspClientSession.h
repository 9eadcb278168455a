#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vmark/rtp/Destination.h"
#include "vmark/rtp/RtcpPacket.h"
#include "vmark/rtsp/Session.h"

namespace tavik::core {
class Logger;
}

namespace tavik::pemberk {

class RtpStreamer;
class RtspServerMediaInterface;
class ServerMediaSubsession;

// The RTSP session of one client of a live presentation: its transports on
// the subsessions, its admission to the streams at PLAY, RTP-Info, and RTP
// and RTCP interleaved on its RTSP connection.
//
// Threads: the RTSP server's threads run the RTSP operations and the
// destructor; the pipeline thread writes interleaved frames through the
// tunnel, which outlives the session and then writes nothing.
class RtspClientSession : public vmark::rtsp::Session,
                          public vmark::rtp::TcpInterleavedDest::Tunnel {
 public:
  class Tunnel : public vmark::rtp::TcpInterleavedDest::Tunnel {
   public:
    explicit Tunnel(RtspClientSession* session) : _session(session) {}
    int sendData(unsigned char channel, const std::vector<boost::asio::const_buffer>& buffers,
                 int timeoutMs) override;
    std::size_t sendFrames(unsigned char channel,
                           std::span<const boost::asio::const_buffer> packets,
                           int timeoutMs) override;
    void detach();

   private:
    RtspClientSession* _session;  // Guarded by _mutex; null once detached.
    std::mutex _mutex;
  };

  RtspClientSession(vmark::rtsp::Server* server, const std::string& id, int timeoutSecs,
                    const std::string& basePath, const boost::asio::ip::address& local,
                    const boost::asio::ip::address& remote, RtspServerMediaInterface* media);
  ~RtspClientSession() override;

  vmark::rtsp::ResponseCode configureStream(
      const std::string& path, const std::vector<vmark::rtsp::TransportDescriptor>& transports)
      override;
  vmark::rtsp::ResponseCode play(const std::string& path, const vmark::rtsp::HeaderMap& headers,
                                 std::vector<RtpInfo>& rtpInfo, vmark::rtsp::Range& range) override;
  vmark::rtsp::ResponseCode getTransportDescriptor(
      const std::string& path, vmark::rtsp::TransportDescriptor& td) const override;
  void handleInterleavedData(std::uint8_t channel, const std::uint8_t* data,
                             std::uint16_t length) override;
  void teardown() override;
  virtual RtpStreamer* getStreamerForMedia(ServerMediaSubsession& s);
  virtual const RtpStreamer* getStreamerForMedia(const ServerMediaSubsession& s) const;
  int sendData(unsigned char channel, const std::vector<boost::asio::const_buffer>& buffers,
               int timeoutMs) override;
  std::size_t sendFrames(unsigned char channel, std::span<const boost::asio::const_buffer> packets,
                         int timeoutMs) override;

  bool isPathInSession(const std::string& path) const;
  const std::string& basePath() const { return path; }
  void receiverReportHandler(const vmark::rtp::RtcpPacket& packet);
  bool isStreaming() const { return _streaming.load(); }
  int chargedUnits() const { return _charged; }

  void tryAddClientToRtpStreams(const std::string& path);
  void removeClientFromRtpStreams(const std::string& path);
  void getRtpInfo(const std::string& path, std::vector<RtpInfo>& out) const;
  void addRtpInfo(const ServerMediaSubsession& s, const std::string& mediaPath,
                  std::vector<RtpInfo>& out) const;
  // The sequence number and RTP time of the next packet of `streamer` that
  // the client gets; a live stream's is the next packet and the RTP time of
  // now.
  virtual void nextPacketInfo(const RtpStreamer& streamer, RtpInfo& info) const;

 protected:
  core::Logger* _logger;
  std::atomic<bool> _streaming{false};
  RtspServerMediaInterface* _mediaInterface;
  std::shared_ptr<Tunnel> _tunnel;
  // Units charged at admission; exactly these are given back.
  int _charged = 0;
};

}  // namespace tavik::pemberk
