#pragma once

#include <sys/time.h>

#include <atomic>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/function.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "CastrelUserDataInjector.h"
#include "tavik/osa/TimeStruct.h"
#include "vmark/rtp/Destination.h"
#include "vmark/rtp/RtcpPacket.h"
#include "vmark/rtp/RtpSender.h"
#include "vmark/rtp/StreamInfo.h"

namespace tavik::core {
class Logger;
}

namespace tavik::pemberk {

class Buffer;

// Base of the video, audio and metadata streamers: turns the buffers of one
// medium into RTP and sends them to every destination of one stream.
//
// Owns the stream's RTP clock (`_streamInfo`) and its RTP sender with the
// destination list (`_rtpSender`); the derived classes own the packetizers,
// which hold shared pointers to both.
//
// Threads: the pipeline thread (or a replay's thread) packetises; the RTSP
// threads add and remove destinations, read the next sequence number and
// build the SDP; the configuration thread enables, reconfigures and counts.
// The sender serialises its destination list itself; `_mutex` guards only
// the count of interleaved destinations. Streamers are made and destroyed on
// any thread: the process-wide instance count and logging channel change
// under one mutex.
class RtpStreamer {
 public:
  // What a streamer is built from.
  struct InitialConfig {
    std::uint32_t sourcePort = 0;  // low 16 bits: UDP source port of the sender
    boost::asio::ip::address multicastAddress = boost::asio::ip::address_v4::any();
    std::uint32_t multicastPort = 0;  // low 16 bits
    std::uint32_t multicastTtl = 1;   // low 8 bits
    std::uint32_t dscp = 0;
    std::uint32_t maxPacketSize = 1400;
    bool castrelUserData = false;  // VMS user data in the stream
    frame_signing_mode signingMode = kSigningDisabled;
    std::int32_t vantrelStreamId = 0;  // SDP label; 0 = none
    bool enabled = true;
  };

  enum sdpMediaType { kSdpAudio = 0, kSdpVideo = 1, kSdpApplication = 2 };

  // The sender's last argument: interleaved writes of a live stream give up
  // after a budget, those of a replay block.
  static constexpr std::uint32_t kLiveTcpBudgetMs = 400;
  static constexpr std::uint32_t kPlaybackTcpBudgetMs = 0;

  virtual ~RtpStreamer();
  RtpStreamer(const RtpStreamer&) = delete;
  RtpStreamer& operator=(const RtpStreamer&) = delete;

  // Packetises one pipeline buffer and sends it.
  virtual void PacketizeAndSendBuffer(const Buffer& buffer, const timeval& time) = 0;
  // The SDP media section of the live stream (lines ended by CR LF).
  virtual std::string getLiveStreamSDP(const std::string& control,
                                       const boost::asio::ip::address& address, unsigned short port,
                                       unsigned char ttl) = 0;
  // RTP time stamp of an instant; both forms agree for the same instant.
  virtual std::uint32_t rtpTimeStamp(const osa::TimeStruct& time) const;
  virtual std::uint32_t rtpTimeStamp(const boost::posix_time::ptime& time) const;
  // Sequence number of the next RTP packet.
  virtual std::uint16_t GetNextSeqNum() const = 0;
  // RTP time stamp of the next packet when that packet starts a buffer of
  // the given time: its own time stamp unless the streamer continues an
  // earlier buffer's time (an open metadata document).
  virtual std::uint32_t nextRtpTimeStamp(const boost::posix_time::ptime& time) const {
    return rtpTimeStamp(time);
  }

  bool isEnabled() const { return _enabled.load(); }
  // Disabling removes every destination; enabling adds none back.
  void setEnabled(bool on);
  // New group, ports, TTL, DSCP and packet size for the sender; its
  // exceptions (std::invalid_argument for an address that does not parse,
  // std::system_error for sockets) reach the caller.
  void reconfigure(const char* multicastAddress, unsigned short multicastPort,
                   unsigned short sourcePort, unsigned char multicastTtl, unsigned int dscp,
                   unsigned int maxPacketSize);

  std::size_t GetDestCount() const;
  int GetTcpDestCount() const;
  // The handler gets that destination's receiver reports; `rrSource` is the
  // endpoint its RTCP comes from.
  void AddDest(const vmark::rtp::Destination& dest, const boost::asio::ip::udp::endpoint& rrSource,
               const boost::function<void(const vmark::rtp::RtcpPacket&)>& handler);
  // True when the sender removed a destination.
  bool DeleteDest(const vmark::rtp::Destination& dest,
                  const boost::asio::ip::udp::endpoint& rrSource);
  void startAutoMulticast();
  void stopAutoMulticast();

  // Moves the RTP clock's reference by `d` (the date-time library's rules
  // for special values); a replay keeps its time stamps continuous so.
  void adjustRtpTimestampReference(const boost::posix_time::time_duration& d);

  const std::shared_ptr<vmark::rtp::StreamInfo>& streamInfo() const { return _streamInfo; }
  const std::shared_ptr<vmark::rtp::RtpSender>& rtpSender() const { return _rtpSender; }
  std::int32_t vantrelStreamId() const { return _vantrelStreamId; }

  // "audio", "video" or "application"; std::runtime_error "Unsupported
  // media type" for anything else.
  static std::string sdpMediaTypeToString(sdpMediaType type);
  // The "m=" and "c=" lines: the port and "/<ttl>" only for a multicast
  // address (224.0.0.0/4, ff00::/8), else port 0.
  static std::string sdpMediaAndControlLines(sdpMediaType type, unsigned int payloadType,
                                             const boost::asio::ip::address& address,
                                             unsigned short port, unsigned char ttl);

  // Process-wide state of the streamers, for tests and diagnostics.
  static int instanceCount();
  static void* logCookie();

 protected:
  // `name` names the logger (name + "RtpStreamer"); `clockRate` the RTP
  // clock. Throws what the sender throws (a source port in use).
  RtpStreamer(const std::string& name, const InitialConfig& config, unsigned int clockRate,
              bool playback);

  // The RTP library's logging channel shared by every streamer; null while
  // none exists or when it could not be opened. Guarded by _instanceMutex for
  // writes; read by a streamer only while it is alive.
  static void* _vmarkLogCookie;

  core::Logger* _logger;
  std::int32_t _vantrelStreamId;
  std::shared_ptr<vmark::rtp::StreamInfo> _streamInfo;
  std::shared_ptr<vmark::rtp::RtpSender> _rtpSender;
  std::atomic<bool> _enabled;

 private:
  static std::mutex _instanceMutex;
  static int _instanceCount;  // Guarded by _instanceMutex.

  mutable std::mutex _mutex;
  int _tcpDestCount = 0;  // Guarded by _mutex.
};

// Seconds and microseconds since the Unix epoch of a recorded time; 0 and 0
// for a time that is not a date.
timeval PtimeToTimeval(const boost::posix_time::ptime& time);

}  // namespace tavik::pemberk
