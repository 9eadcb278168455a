#include "vmark/rtsp/RequestDispatcher.h"

namespace vmark::rtsp {

using boost::asio::ip::tcp;

const std::string RequestDispatcher::sSessionKey = "Session";

tcp::endpoint RequestDispatcher::CallContext::getRemoteEndpoint() const {
  if (const auto* c = std::get_if<0>(&value_))
    return (*c)->remoteEndpoint();
  const auto& udp = std::get<1>(value_).remote;
  return tcp::endpoint(udp.address(), udp.port());
}

tcp::endpoint RequestDispatcher::CallContext::getLocalEndpoint() const {
  if (const auto* c = std::get_if<0>(&value_))
    return (*c)->localEndpoint();
  const auto& udp = std::get<1>(value_).local;
  return tcp::endpoint(udp.address(), udp.port());
}

const TcpServer::Connection* RequestDispatcher::CallContext::getConnection() const {
  const auto* c = std::get_if<0>(&value_);
  return c != nullptr ? *c : nullptr;
}

void initResponseHeader(const TextProtocol::RequestHeader& request,
                        TextProtocol::ResponseHeader& response, ResponseCode code) {
  response.protocol = "RTSP";
  response.majorVersion = 1;
  response.minorVersion = 0;
  response.code = code;
  response.reason = getResponseCodeMessage(code);
  auto cseq = request.headers.find("CSeq");
  if (cseq == request.headers.end()) {
    throw protocol_error("Missing required CSeq field", BadRequest);
  }
  response.headers.erase("CSeq");
  response.headers.emplace("CSeq", cseq->second);
}

}  // namespace vmark::rtsp
