#pragma once

#include "vmark/rtsp/Server.h"

namespace tavik::core {
class Logger;
}

// Writes the RTSP server's notifications to the "RtspInterface" log. Keeps
// no state; a failed memory allocation in the server ends the process
// (SIGBUS), since the server cannot go on in a defined state.
//
// Called on the server's threads; thread-safe.
class RtspServerEventListener : public vmark::rtsp::Server::EventListener {
 public:
  RtspServerEventListener();

  void memoryAllocationError(const char* message) override;
  void stoppedAcceptingTcpConnections() override;
  void startedAcceptingTcpConnections() override;
  void tcpConnectionAccepted(const boost::asio::ip::tcp::endpoint& remote,
                             const boost::asio::ip::tcp::endpoint& local) override;
  void tcpConnectionDropped(const boost::asio::ip::tcp::endpoint& remote,
                            bool droppedByServer) override;
  void tcpConnectionFailure(const std::exception& error) override;
  void rtspServerPortReconfigured(std::uint16_t port) override;
  void rtspHttpTunnelPortReconfigured(std::uint16_t port) override;
  void rtspSessionStarted(const vmark::rtsp::Session& session) override;
  void rtspSessionEnded(const std::string& sessionId) override;
  void errorHandlingRtspRequest(const vmark::rtsp::TextProtocol::Request& request,
                                const boost::asio::ip::tcp::endpoint& client,
                                vmark::rtsp::ResponseCode code, const std::string& detail) override;

 private:
  tavik::core::Logger* logger_;
};
