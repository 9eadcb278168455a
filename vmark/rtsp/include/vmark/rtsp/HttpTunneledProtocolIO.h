#pragma once

#include <memory>
#include <string>

#include "vmark/rtsp/ProtocolIO.h"
#include "vmark/rtsp/RequestDispatcher.h"

namespace vmark::rtsp {

// The request processor of the HTTP-tunnel port. A GET with an
// "x-sessioncookie" records a tunnel and is answered; the POST with the same
// cookie, from the same address, carries base64 text that is decoded (with a
// carry across reads, line breaks skipped, each request may end in its own
// '=' padding) and processed like an RTSP connection's bytes; the answers and
// the session's media go out on the GET connection. Plain RTSP requests on
// this port are served as on the RTSP port. Used on the listener's strand.
class HttpTunneledProtocolIO : public ProtocolIO {
 public:
  explicit HttpTunneledProtocolIO(RequestDispatcher* server);

  void handleReceivedData(TcpServer::Connection& connection, const char* data,
                          std::size_t length) override;
  bool keepsConnectionAlive() const override;
  void handleRequest(TextProtocolServer& parser, TextProtocol::Request& request, const char* rest,
                     std::size_t restLength, TextProtocol::Response& response,
                     std::size_t& consumed) override;
  void makeProtocolErrorResponse(const TextProtocol::RequestHeader& request,
                                 TextProtocol::ResponseHeader& response, int code) const override;
  void processNextRequest(const char* data, std::size_t length, bool readBody,
                          std::size_t& consumed) override;
  void sendResponse(const std::string& text) override;
  void bindSessionToTcpConnection(const std::string& sessionId) override;

  void handleReceivedBase64Data(TcpServer::Connection& connection, const char* data,
                                std::size_t length);

  static std::string getHttpTunnelCookie(const TextProtocol::RequestHeader& request);
  static void initHttpTunneledResponse(TextProtocol::ResponseHeader& response,
                                       rtsp_http::ResponseCode code);

 private:
  std::shared_ptr<RequestDispatcher::HttpTunnel> liveTunnel() const { return tunnel_.lock(); }

  std::weak_ptr<RequestDispatcher::HttpTunnel> tunnel_;
  std::string getCookie_;  // The cookie this connection answered a GET for.
  bool httpMode_ = false;
  std::string base64Carry_;
};

}  // namespace vmark::rtsp
