#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/variant.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vmark::rtp {

// RTP and RTCP to one UDP unicast receiver.
struct UnicastDest {
  boost::asio::ip::address address;
  std::uint16_t rtpPort = 0;
  std::uint16_t rtcpPort = 0;

  bool operator==(const UnicastDest& other) const = default;
};

// The sender's multicast group; the group itself belongs to the sender.
struct MulticastDest {
  bool operator==(const MulticastDest&) const = default;
};

// RTP and RTCP interleaved on a client's RTSP connection.
struct TcpInterleavedDest {
  // Implemented by the RTSP side: writes one interleaved frame (channel and
  // the gathered buffers as payload). timeoutMs of 0 or below blocks until
  // the frame is written; above 0 gives up after that many milliseconds.
  // Returns the payload bytes written, 0 when nothing was written. Must not
  // throw.
  class Tunnel {
   public:
    virtual ~Tunnel() = default;
    virtual int sendData(unsigned char channel,
                         const std::vector<boost::asio::const_buffer>& buffers, int timeoutMs) = 0;
    // Writes consecutive frames on one channel, one whole packet in each
    // buffer, as few gathered writes as the connection takes; each frame is
    // written as sendData would write it with that time-out. Returns how
    // many frames from the first were written; the frame after them was
    // not. Must not throw. By default one sendData per frame.
    virtual std::size_t sendFrames(unsigned char channel,
                                   std::span<const boost::asio::const_buffer> packets,
                                   int timeoutMs) {
      std::vector<boost::asio::const_buffer> one(1);
      for (std::size_t i = 0; i < packets.size(); ++i) {
        one[0] = packets[i];
        if (sendData(channel, one, timeoutMs) <= 0)
          return i;
      }
      return packets.size();
    }
  };

  std::shared_ptr<Tunnel> tunnel;
  unsigned char rtpChannel = 0;
  unsigned char rtcpChannel = 1;

  bool operator==(const TcpInterleavedDest& other) const = default;
};

// Where one client's RTP goes. Copyable; compared by value (a tunnel by
// identity).
using Destination = boost::variant<UnicastDest, MulticastDest, TcpInterleavedDest>;

}  // namespace vmark::rtp
