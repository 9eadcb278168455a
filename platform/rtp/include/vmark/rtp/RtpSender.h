#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/function.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vmark/rtp/Destination.h"
#include "vmark/rtp/PacketSink.h"
#include "vmark/rtp/RtcpPacket.h"
#include "vmark/rtp/StreamInfo.h"

namespace vmark::rtp {

// Sends the packets of one stream to all its destinations. Owns the stream's
// SSRC and sequence space (random start, shared by every destination), a
// dual-stack UDP socket pair (RTP on an even port, RTCP on the next one),
// the multicast group settings and the destination list.
//
// UDP destinations get each packet through one sendmmsg on the shared
// packet bytes; the multicast group gets it once however many multicast
// destinations were added (each counts), and nothing while no group or port
// is set. Packets carry the DSCP; multicast ones the TTL.
//
// TCP-interleaved destinations: with a budget (`tcpBudgetMs` above 0, live
// streams: 400) each write waits at most 40 ms, and a destination that
// accepts nothing for the whole budget is skipped (its packets counted as
// dropped) until it takes a write again at the start of a frame; a client
// that stops reading never slows the others much. With 0 (replays) the
// writes block, so a replay follows the client's TCP window.
//
// RTCP: a sender report with an SDES CNAME goes to every destination about
// every 5 s (randomised by 0.5 to 1.5), from the sending thread. Reports that
// arrive on the RTCP socket are read by one thread of the process for all
// senders and given to the handler of the destination registered with their
// source endpoint only.
//
// Thread-safe: the destination calls, reconfigure and processRtcpPacket may
// come from any thread while the sending thread sends; edits never wait for
// a send, and no packet whose send starts after removeDest returns reaches
// the removed destination, nor does a handler call begin for it.
// Handlers run on the RTCP thread or on the caller of processRtcpPacket,
// without any lock of the sender held except the one that keeps their
// destination from being removed meanwhile.
class RtpSender : public PacketSink {
 public:
  using RtcpHandler = boost::function<void(const RtcpPacket&)>;

  static constexpr std::size_t kMinPacketSize = 128;
  // Keeps an interleaved frame (4 bytes more) under its 16-bit length.
  static constexpr std::size_t kMaxPacketSize = 65507;
  static constexpr int kTcpWriteTimeoutMs = 40;

  // Throws std::system_error when the sockets cannot be opened (a fixed
  // source port in use). A packet size out of range is clamped with a warning.
  RtpSender(void* logCookie, std::shared_ptr<const StreamInfo> streamInfo,
            const boost::asio::ip::address& multicastAddress, std::uint16_t multicastPort,
            std::uint16_t sourcePort, std::uint8_t ttl, unsigned int dscp,
            unsigned int maxPacketSize, std::uint32_t tcpBudgetMs);
  // Sends BYE to the destinations left, then closes the sockets.
  ~RtpSender() override;
  RtpSender(const RtpSender&) = delete;
  RtpSender& operator=(const RtpSender&) = delete;

  void addDest(const Destination& dest, const boost::asio::ip::udp::endpoint& rtcpSource,
               RtcpHandler handler);
  // Removes one destination equal to `dest` registered with that endpoint.
  bool removeDest(const Destination& dest, const boost::asio::ip::udp::endpoint& rtcpSource);
  void removeAllDests();
  std::size_t getDestCount() const;

  // New group, ports, TTL, DSCP and packet size. The sockets are opened anew
  // when the source port changes or `reopenSockets` is set. Throws
  // std::invalid_argument for an address that does not parse or a packet
  // size outside kMinPacketSize..kMaxPacketSize (nothing changes then), and
  // std::system_error when new sockets cannot be opened.
  void reconfigure(bool reopenSockets, const std::string& multicastAddress,
                   std::uint16_t multicastPort, std::uint16_t sourcePort, std::uint8_t ttl,
                   unsigned int dscp, unsigned int maxPacketSize);

  // Gives the packet to the handler of every destination registered with
  // `source` (IPv4 and IPv4-mapped forms are the same endpoint).
  void processRtcpPacket(const RtcpPacket& packet, const boost::asio::ip::udp::endpoint& source);

  boost::asio::ip::address getMulticastAddress() const;
  std::uint16_t getMulticastPort() const;
  std::uint8_t getTtl() const;
  unsigned int getDscp() const;
  std::uint16_t getRtpPort() const;
  std::uint16_t getRtcpPort() const;
  std::uint32_t getSsrc() const;
  std::uint64_t getPacketCount() const;
  // Packets not written to stalled interleaved destinations.
  std::uint64_t getTcpDroppedPackets() const;

  // PacketSink
  void sendRtpPacket(const RtpPacketInfo& info,
                     std::span<const boost::asio::const_buffer> pieces) override;
  std::uint16_t getNextSequenceNumber() const override;
  std::size_t getMaxPacketSize() const override;

  // Sends the sender report now instead of at its time (the next one stays
  // due as planned).
  void sendReportNow();

  // Packets the sending thread sends while a burst is open (one frame's)
  // are kept and go out when the outermost burst ends, each to the same
  // destinations with the same bytes as one by one: to the UDP destinations
  // through one sendmmsg for all packets, to each interleaved destination in
  // gathered writes, stalled destinations handled packet by packet as
  // above. They go to the destinations present both when the burst's first
  // packet was sent and when it ends. A burst sends what it holds early
  // when it grows large; a due sender report follows the burst. Packets
  // from other threads go out at once.
  void beginBurst();
  void endBurst();

  // Opens a burst for its lifetime.
  class Burst {
   public:
    explicit Burst(RtpSender& sender) : sender_(sender) { sender_.beginBurst(); }
    ~Burst() { sender_.endBurst(); }
    Burst(const Burst&) = delete;
    Burst& operator=(const Burst&) = delete;

   private:
    RtpSender& sender_;
  };

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vmark::rtp
