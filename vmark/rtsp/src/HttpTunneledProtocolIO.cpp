#include "vmark/rtsp/HttpTunneledProtocolIO.h"

#include <vector>

#include "tavik/cutil/base64.h"
#include "vmark/rtsp/Split.h"

namespace vmark::rtsp {
namespace {

bool SameAddress(const boost::asio::ip::address& a, const boost::asio::ip::address& b) {
  if (a.is_v4() != b.is_v4())
    return false;
  if (a.is_v4())
    return a.to_v4() == b.to_v4();
  return a.to_v6().to_bytes() == b.to_v6().to_bytes() &&
         a.to_v6().scope_id() == b.to_v6().scope_id();
}

bool IsBase64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

}  // namespace

HttpTunneledProtocolIO::HttpTunneledProtocolIO(RequestDispatcher* server) : ProtocolIO(server) {}

bool HttpTunneledProtocolIO::keepsConnectionAlive() const {
  // A GET connection only receives; it lives as long as its tunnel.
  if (!getCookie_.empty() && server->getHttpTunnel(getCookie_).lock())
    return true;
  return ProtocolIO::keepsConnectionAlive();
}

void HttpTunneledProtocolIO::handleReceivedData(TcpServer::Connection& connection, const char* data,
                                                std::size_t length) {
  if (liveTunnel()) {
    handleReceivedBase64Data(connection, data, length);
  } else {
    ProtocolIO::handleReceivedData(connection, data, length);
  }
}

void HttpTunneledProtocolIO::processNextRequest(const char* data, std::size_t length, bool readBody,
                                                std::size_t& consumed) {
  const bool live_before = liveTunnel() != nullptr;
  // HTTP requests end at their empty line: a POST's Content-Length is ignored.
  ProtocolIO::processNextRequest(data, length, live_before && readBody, consumed);
  if (!live_before && liveTunnel() && consumed < length) {
    handleReceivedBase64Data(*_pCurrentRequestTcpContext, data + consumed, length - consumed);
    consumed = length;
  }
}

void HttpTunneledProtocolIO::handleReceivedBase64Data(TcpServer::Connection& connection,
                                                      const char* data, std::size_t length) {
  // Characters outside the alphabet (line breaks) are dropped before the
  // groups are cut, so a break at a read boundary cannot split a group.
  std::string text = base64Carry_;
  for (std::size_t i = 0; i < length; ++i) {
    if (IsBase64(data[i]))
      text += data[i];
  }
  base64Carry_.clear();
  if (text.empty())
    return;
  const char* pos = text.data();
  std::vector<char> decoded(base64_decode_len(text.data(), text.size()) + 1);
  const auto n = base64_decode_stream(&pos, static_cast<std::uint32_t>(text.size()), decoded.data(),
                                      static_cast<std::uint32_t>(decoded.size()));
  const std::size_t left = text.size() - static_cast<std::size_t>(pos - text.data());
  if (left > 3)
    throw protocol_error("Invalid base64-encoded sequence", BadRequest);
  base64Carry_ = text.substr(text.size() - left);
  if (n == 0)
    return;
  try {
    ProtocolIO::handleReceivedData(connection, decoded.data(), n);
  } catch (...) {
    try {
      connection.writeAll("HTTP/1.0 200 OK\r\n\r\n");
    } catch (...) {
    }
    if (auto t = liveTunnel(); t && t->getConnection != nullptr)
      t->getConnection->disconnect();
    throw;
  }
}

void HttpTunneledProtocolIO::handleRequest(TextProtocolServer& parser,
                                           TextProtocol::Request& request, const char* rest,
                                           std::size_t restLength, TextProtocol::Response& response,
                                           std::size_t& consumed) {
  consumed = 0;
  httpMode_ = false;
  if (!iequals(request.protocol, "HTTP")) {
    ProtocolIO::handleRequest(parser, request, rest, restLength, response, consumed);
    return;
  }
  httpMode_ = true;
  if (iequals(request.method, "GET")) {
    const std::string cookie = getHttpTunnelCookie(request);
    server->setupHttpTunnel(cookie, _pCurrentRequestTcpContext);
    getCookie_ = cookie;
    initHttpTunneledResponse(response, rtsp_http::Ok);
  } else if (iequals(request.method, "POST")) {
    const std::string cookie = getHttpTunnelCookie(request);
    auto tunnel = server->getHttpTunnel(cookie).lock();
    if (!tunnel)
      throw protocol_error("Unknown cookie for RTSP-over-HTTP command", BadRequest);
    if (tunnel->getConnection == nullptr ||
        !SameAddress(tunnel->getConnection->remoteEndpoint().address(),
                     _pCurrentRequestTcpContext->remoteEndpoint().address())) {
      throw protocol_error(
          "Attempt to create http tunnel with send and response paths to different addresses",
          BadRequest);
    }
    tunnel_ = tunnel;
    tunnel->postConnection = _pCurrentRequestTcpContext;
  } else {
    throw protocol_error("Not a valid RTSP-over-HTTP command", BadRequest);
  }
}

std::string HttpTunneledProtocolIO::getHttpTunnelCookie(
    const TextProtocol::RequestHeader& request) {
  auto it = request.headers.find("x-sessioncookie");
  if (it == request.headers.end()) {
    throw protocol_error("missing x-sessioncookie in HTTP-over-RTSP tunneling request", BadRequest);
  }
  return it->second;
}

void HttpTunneledProtocolIO::initHttpTunneledResponse(TextProtocol::ResponseHeader& response,
                                                      rtsp_http::ResponseCode code) {
  response.protocol = "HTTP";
  response.majorVersion = 1;
  response.minorVersion = 0;
  response.code = code;
  response.reason = rtsp_http::getResponseCodeMessage(code);
  const std::pair<const char*, const char*> fields[] = {
      {"Server", "Vantrel Streaming Server"},
      {"Cache-Control", "no-store"},
      {"Pragma", "no-cache"},
      {"Content-Type", "application/x-rtsp-tunnelled"},
  };
  for (const auto& [name, value] : fields) {
    response.headers.erase(name);
    response.headers.emplace(name, value);
  }
  addDateStamp(response);
}

void HttpTunneledProtocolIO::makeProtocolErrorResponse(const TextProtocol::RequestHeader& request,
                                                       TextProtocol::ResponseHeader& response,
                                                       int code) const {
  if (httpMode_) {
    initHttpTunneledResponse(response, static_cast<rtsp_http::ResponseCode>(code));
  } else {
    ProtocolIO::makeProtocolErrorResponse(request, response, code);
  }
}

void HttpTunneledProtocolIO::sendResponse(const std::string& text) {
  auto tunnel = liveTunnel();
  if (!tunnel) {
    ProtocolIO::sendResponse(text);
    return;
  }
  if (text.empty() || tunnel->getConnection == nullptr)
    return;
  tunnel->getConnection->writeAll(text);
}

void HttpTunneledProtocolIO::bindSessionToTcpConnection(const std::string& id) {
  auto tunnel = liveTunnel();
  if (!tunnel) {
    ProtocolIO::bindSessionToTcpConnection(id);
    return;
  }
  server->bindSessionToTcpConnection(id, tunnel->getConnection);
}

}  // namespace vmark::rtsp
