#include "RtspServerEventListener.h"

#include <csignal>
#include <sstream>

#include "tavik/core/Logger.h"
#include "vmark/rtsp/Session.h"

namespace {

std::string Text(const boost::asio::ip::tcp::endpoint& endpoint) {
  std::ostringstream out;
  out << endpoint;
  return out.str();
}

}  // namespace

RtspServerEventListener::RtspServerEventListener()
    : logger_(tavik::core::Logger::GetLogger("RtspInterface")) {}

void RtspServerEventListener::memoryAllocationError(const char* message) {
  logger_->Fatal("%s", message != nullptr ? message : "");
  std::raise(SIGBUS);
}

void RtspServerEventListener::stoppedAcceptingTcpConnections() {
  logger_->Information("RTSP server disabled");
}

void RtspServerEventListener::startedAcceptingTcpConnections() {
  logger_->Information("RTSP server enabled");
}

void RtspServerEventListener::tcpConnectionAccepted(const boost::asio::ip::tcp::endpoint& remote,
                                                    const boost::asio::ip::tcp::endpoint&) {
  // Addresses are text from outside: never a format.
  logger_->Information("%s", ("accepted connection from " + Text(remote)).c_str());
}

void RtspServerEventListener::tcpConnectionDropped(const boost::asio::ip::tcp::endpoint& remote,
                                                   bool droppedByServer) {
  logger_->Information(
      "%s", ("connection to " + Text(remote) + " was dropped" + (droppedByServer ? " (by us)" : ""))
                .c_str());
}

void RtspServerEventListener::tcpConnectionFailure(const std::exception& error) {
  logger_->Warning("Failed to create new RTSP connection: %s", error.what());
}

void RtspServerEventListener::rtspServerPortReconfigured(std::uint16_t port) {
  logger_->Information("Rtsp server port changed to %hu", port);
}

void RtspServerEventListener::rtspHttpTunnelPortReconfigured(std::uint16_t port) {
  logger_->Information("Rtsp server http-tunnel port changed to %hu", port);
}

void RtspServerEventListener::rtspSessionStarted(const vmark::rtsp::Session& session) {
  logger_->Information("RTSP session (%s) started for client %s", session.getId().c_str(),
                       session.getRemoteAddress().to_string().c_str());
}

void RtspServerEventListener::rtspSessionEnded(const std::string& sessionId) {
  logger_->Information("RTSP session (%s) ended", sessionId.c_str());
}

void RtspServerEventListener::errorHandlingRtspRequest(const vmark::rtsp::TextProtocol::Request&,
                                                       const boost::asio::ip::tcp::endpoint& client,
                                                       vmark::rtsp::ResponseCode code,
                                                       const std::string& detail) {
  std::string line = "RTSP request from client " + Text(client) + " resulted in error code " +
                     std::to_string(static_cast<int>(code)) + "(" +
                     vmark::rtsp::getResponseCodeMessage(code) + ")";
  if (!detail.empty()) {
    line += ": " + detail;
  }
  logger_->Information("%s", line.c_str());
}
