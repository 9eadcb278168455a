#pragma once

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "vmark/rtsp/Range.h"
#include "vmark/rtsp/ResponseCode.h"
#include "vmark/rtsp/TcpServer.h"
#include "vmark/rtsp/TextProtocol.h"
#include "vmark/rtsp/TransportDescriptor.h"

namespace vmark::rtsp {

class Server;

// The server side of one RTSP session; subclasses stream the media. Owned by
// the server's session table and deleted after teardown().
//
// Every touch() restarts the inactivity timer (a steady clock, so a step of
// the wall clock neither ends nor prolongs a session); when it expires the
// server ends the session through its strand. Without a time-out (below 1 s)
// the session ends only by TEARDOWN, the loss of a needed connection or the
// server's stop. Interleaved writes may come from any thread.
class Session {
 public:
  struct RtpInfo {
    std::string url;
    int seq = 0;
    std::uint32_t rtptime = 0;
  };

  Session(Server* server, const std::string& id, int timeoutSecs, const std::string& path,
          const boost::asio::ip::address& localAddress,
          const boost::asio::ip::address& remoteAddress);
  virtual ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  virtual ResponseCode configureStream(const std::string& path,
                                       const std::vector<TransportDescriptor>& transports) = 0;
  virtual ResponseCode play(const std::string& path, const HeaderMap& headers,
                            std::vector<RtpInfo>& rtpInfo, Range& range) = 0;
  virtual ResponseCode getParameters(const std::string& path, const std::vector<std::string>& names,
                                     std::vector<std::pair<std::string, std::string>>& values);
  virtual ResponseCode setParameters(
      const std::string& path, const std::vector<std::pair<std::string, std::string>>& values);
  virtual ResponseCode pause(const std::string& path, const HeaderMap& headers);
  virtual ResponseCode getTransportDescriptor(const std::string& path,
                                              TransportDescriptor& descriptor) const = 0;
  // A packet the client sent on an interleaved channel (for example RTCP).
  virtual void handleInterleavedData(std::uint8_t channel, const std::uint8_t* data,
                                     std::uint16_t length) = 0;
  // Stops delivery; called once before the session is deleted.
  virtual void teardown() = 0;

  std::string getId() const { return id; }
  // The addresses of the RTSP connection that created the session.
  const boost::asio::ip::address& getLocalAddress() const { return localAddress; }
  const boost::asio::ip::address& getRemoteAddress() const { return remoteAddress; }
  void touch();
  boost::posix_time::ptime getLastTouchTime() const;
  void onSessionTimeout();
  // Called by the server only.
  void setupTunnel(TcpServer::Connection* connection);
  // Writes the buffers to the bound connection without waiting for a socket
  // that is not writable beyond one 40 ms pause; 0 when nothing was written.
  // Throws the connection's write error.
  int nonBlockingWriteToTunnelWithTimeout(const std::vector<boost::asio::const_buffer>& buffers,
                                          int timeoutMs);
  // "rtsp://<local address>[:<RTSP port unless 554>]/<path>".
  std::string makeMediaUri(const std::string& path) const;
  static void initInterleavedMsg(std::vector<boost::asio::const_buffer>& buffers,
                                 unsigned char* header);

  // One interleaved frame ('$', channel, 16-bit length, the buffers) on the
  // bound connection. Returns the payload bytes written, 0 when the server has
  // ended the session, nothing could be written, or the payload exceeds
  // 65535 bytes. Frames of one session go out one at a time.
  template <typename Buffers>
  int writeInterleaved(unsigned char channel, const Buffers& buffers, int timeoutMs) {
    std::lock_guard lock(frameMutex_);
    {
      std::lock_guard tunnel_lock(tunnelMutex);
      if (tunnelClosed)
        return 0;
    }
    std::size_t length = 0;
    for (const auto& b : buffers)
      length += boost::asio::buffer_size(b);
    if (length > 0xffff)
      return 0;
    interleavedHeader[1] = channel;
    interleavedHeader[2] = static_cast<unsigned char>(length >> 8);
    interleavedHeader[3] = static_cast<unsigned char>(length & 0xff);
    interleavedMsg.resize(1);
    for (const auto& b : buffers)
      interleavedMsg.emplace_back(b);
    const int written = nonBlockingWriteToTunnelWithTimeout(interleavedMsg, timeoutMs);
    return written > 4 ? written - 4 : 0;
  }

  // Consecutive interleaved frames on one channel, one whole payload in
  // each buffer, as one gathered write where the connection takes them;
  // each frame as writeInterleaved would write it. Returns the frames from
  // the first that were written.
  std::size_t writeInterleavedFrames(unsigned char channel,
                                     std::span<const boost::asio::const_buffer> payloads,
                                     int timeoutMs);

  struct TimerHandler;

 protected:
  Server* server;
  std::string id;
  std::string path;
  boost::asio::ip::address localAddress;
  boost::asio::ip::address remoteAddress;
  int timeoutSecs;
  mutable std::mutex touchMutex;
  boost::posix_time::ptime lastTouchTime;     // Guarded by touchMutex.
  boost::asio::steady_timer inactivityTimer;  // Guarded by touchMutex.
  std::shared_ptr<TimerHandler> timerHandler;
  mutable std::mutex tunnelMutex;
  TcpServer::Connection* tunnel = nullptr;  // Guarded by tunnelMutex.
  bool tunnelClosed = false;                // Guarded by tunnelMutex.
  std::vector<boost::asio::const_buffer> interleavedMsg;
  unsigned char interleavedHeader[4] = {0, 0, 0, 0};

 private:
  friend class Server;
  void markTunnelClosed();
  std::mutex frameMutex_;
  // Guarded by frameMutex_: the frames of writeInterleavedFrames.
  std::vector<std::array<unsigned char, 4>> frameHeaders_;
  std::vector<boost::asio::const_buffer> frameBuffers_;
  std::vector<std::size_t> frameEnds_;
};

}  // namespace vmark::rtsp
