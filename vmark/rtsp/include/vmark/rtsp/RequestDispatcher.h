#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "vmark/rtsp/ResponseCode.h"
#include "vmark/rtsp/TcpServer.h"
#include "vmark/rtsp/TextProtocol.h"

namespace vmark::rtsp {

// What a connection's request processor (ProtocolIO and its HTTP-tunnel
// variant) needs of the server that made it: the handler tables, the session
// bindings, the records of HTTP tunnels and the media side's and event
// listener's answers. Server implements it; the processors know nothing else
// of the server, so the server's header does not come back to them.
//
// Called on the strand of the listener that received the bytes.
class RequestDispatcher {
 public:
  struct UdpCallContext {
    boost::asio::ip::udp::endpoint local;
    boost::asio::ip::udp::endpoint remote;
  };

  // Where a request came from: its connection, or (never built here) UDP.
  class CallContext {
   public:
    explicit CallContext(const TcpServer::Connection* connection) : value_(connection) {}
    explicit CallContext(UdpCallContext udp) : value_(udp) {}
    boost::asio::ip::tcp::endpoint getRemoteEndpoint() const;
    boost::asio::ip::tcp::endpoint getLocalEndpoint() const;
    const TcpServer::Connection* getConnection() const;

   private:
    std::variant<const TcpServer::Connection*, UdpCallContext> value_;
  };

  // The pairing of the two connections of one HTTP tunnel, kept by cookie.
  struct HttpTunnel {
    TcpServer::Connection* postConnection = nullptr;
    TcpServer::Connection* getConnection = nullptr;
  };

  // The header field that names a session: "Session".
  static const std::string sSessionKey;

  virtual ~RequestDispatcher() = default;

  // The handler tables: true when a handler answered (the response is then
  // complete but for the Date).
  virtual bool callNonSessionMethod(const CallContext& context, TextProtocol::Request& request,
                                    const std::string& path, TextProtocol::Response& response) = 0;
  virtual bool callSessionMethod(const CallContext& context, TextProtocol::Request& request,
                                 const std::string& path, const std::string& sessionId,
                                 TextProtocol::Response& response) = 0;
  // The media side's answer to a request's "Required" options.
  virtual bool supportsOptionalFeatures(const std::vector<std::string>& features,
                                        const std::string& method, const std::string& path,
                                        std::vector<std::string>& unsupported) = 0;
  // Tells the event listener that a request was answered with an error.
  virtual void errorHandlingRtspRequest(const TextProtocol::Request& request,
                                        const boost::asio::ip::tcp::endpoint& client,
                                        ResponseCode code, const std::string& detail) = 0;
  virtual void bindSessionToTcpConnection(const std::string& sessionId,
                                          TcpServer::Connection* connection) = 0;
  virtual void handleInterleavedDataForSession(const std::string& sessionId, std::uint8_t channel,
                                               const std::uint8_t* data, std::uint16_t length) = 0;
  virtual void setupHttpTunnel(const std::string& cookie, TcpServer::Connection* getConnection) = 0;
  virtual std::weak_ptr<HttpTunnel> getHttpTunnel(const std::string& cookie) = 0;
};

// Writes the status line of the answer to a request: RTSP 1.0, the code and
// its phrase, and the request's CSeq; a request without CSeq throws
// protocol_error 400 once the status line is written. The server's method
// dispatch and the request processors (ProtocolIO::initResponse) both begin
// their answers with it.
void initResponseHeader(const TextProtocol::RequestHeader& request,
                        TextProtocol::ResponseHeader& response, ResponseCode code);

}  // namespace vmark::rtsp
