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

}  // namespace vmark::rtsp
