#include "vmark/rtsp/Server.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <stdexcept>

#include "tavik/osa/Thread.h"

namespace vmark::rtsp {

using boost::asio::ip::tcp;

namespace {

class FunctionRunnable : public tavik::osa::Runnable {
 public:
  explicit FunctionRunnable(std::function<void()> body) : body_(std::move(body)) {}
  void Run() override { body_(); }
  void Stop() override {}

 private:
  std::function<void()> body_;
};

bool SameAddress(const boost::asio::ip::address& a, const boost::asio::ip::address& b) {
  if (a.is_v4() != b.is_v4())
    return false;
  if (a.is_v4())
    return a.to_v4() == b.to_v4();
  return a.to_v6().to_bytes() == b.to_v6().to_bytes() &&
         a.to_v6().scope_id() == b.to_v6().scope_id();
}

}  // namespace

Server::SessionInfo::~SessionInfo() {
  try {
    session->teardown();
  } catch (...) {
  }
  delete session;
}

void Server::setRequestTimeout(std::chrono::milliseconds timeout) {
  rtspTcpServer->setRequestTimeout(timeout);
  httpTunnelTcpServer->setRequestTimeout(timeout);
}

void Server::setMaxConnectionsPerAddress(int count) {
  rtspTcpServer->setMaxConnectionsPerAddress(count);
  httpTunnelTcpServer->setMaxConnectionsPerAddress(count);
}

Server::~Server() {
  stop();
}

void Server::run() {
  {
    std::lock_guard lock(runMutex);
    if (stopRequested || httpTunnelThread)
      return;
    {
      std::lock_guard sessions_lock(sessionsMutex);
      acceptingConnections = true;
    }
    httpTunnelBody = std::make_unique<FunctionRunnable>([this] { httpTunnelTcpServer->run(); });
    httpTunnelThread = std::make_unique<tavik::osa::Thread>("RtspHttpTunnel", httpTunnelBody.get(),
                                                            tavik::osa::Thread::kMinStackSize, 0);
    httpTunnelThread->Run();
  }
  rtspTcpServer->run();
}

bool Server::isRunning() const {
  std::lock_guard lock(runMutex);
  return httpTunnelThread != nullptr;
}

void Server::stop() {
  std::unique_ptr<tavik::osa::Thread> thread;
  {
    std::lock_guard lock(runMutex);
    stopRequested = true;
    if (!httpTunnelThread)
      return;
    thread = std::move(httpTunnelThread);
  }
  httpTunnelTcpServer->stop();
  thread->Join();
  thread.reset();
  {
    std::lock_guard lock(sessionsMutex);
    acceptingConnections = false;
    for (const auto& [id, info] : sessions)
      killSession(id);
  }
  rtspTcpServer->stop();
}

void Server::reconfigurePorts(std::uint16_t port, std::uint16_t httpTunnelPort) {
  const std::uint16_t old = rtspTcpServer->getPort();
  rtspTcpServer->reconfigureServerPort(port);
  try {
    httpTunnelTcpServer->reconfigureServerPort(httpTunnelPort);
  } catch (...) {
    rtspTcpServer->reconfigureServerPort(old);
    throw;
  }
}

std::uint16_t Server::getServerPort() const {
  return rtspTcpServer->getPort();
}
std::uint16_t Server::getHttpTunnelServerPort() const {
  return httpTunnelTcpServer->getPort();
}
boost::asio::io_context& Server::getIOService() {
  return rtspTcpServer->getIOService();
}
TcpServer::Strand& Server::getStrand() {
  return rtspTcpServer->getStrand();
}

void Server::registerMethodHandler(const std::string& method, NonSessionMethodHandler handler) {
  methodHandlers[method] = std::move(handler);
}

void Server::registerSessionMethodHandler(const std::string& method, SessionMethodHandler handler) {
  sessionMethodHandlers[method] = std::move(handler);
}

Server::NonSessionMethodHandler Server::getMethodHandler(const std::string& method) const {
  auto it = methodHandlers.find(method);
  if (it == methodHandlers.end())
    throw protocol_error("Unknown method: " + method, NotImplemented);
  return it->second;
}

Server::SessionMethodHandler Server::getSessionMethodHandler(const std::string& method) const {
  auto it = sessionMethodHandlers.find(method);
  if (it == sessionMethodHandlers.end()) {
    throw protocol_error("Unknown session method: " + method, NotImplemented);
  }
  return it->second;
}

bool Server::supportsOptionalFeatures(const std::vector<std::string>& features,
                                      const std::string& method, const std::string& path,
                                      std::vector<std::string>& unsupported) {
  return mediaServer->supportsOptionalFeatures(features, method, path, unsupported);
}

void Server::errorHandlingRtspRequest(const TextProtocol::Request& request,
                                      const tcp::endpoint& client, ResponseCode code,
                                      const std::string& detail) {
  eventListener->errorHandlingRtspRequest(request, client, code, detail);
}

bool Server::callNonSessionMethod(const CallContext& context, TextProtocol::Request& request,
                                  const std::string& path, TextProtocol::Response& response) {
  const auto handler = getMethodHandler(request.method);
  const ResponseCode code =
      handler(context, path, request.headers, request.body, response.headers, response.body);
  initResponseHeader(request, response, code);
  return response.code == Ok;
}

bool Server::callSessionMethod(const CallContext& context, TextProtocol::Request& request,
                               const std::string& path, const std::string& sessionId,
                               TextProtocol::Response& response) {
  const auto handler = getSessionMethodHandler(request.method);
  const auto info = getSessionInfo(sessionId);
  if (!info)
    throw protocol_error("session not found: " + sessionId, SessionNotFound);
  if (!SameAddress(context.getRemoteEndpoint().address(), info->session->remoteAddress)) {
    throw protocol_error("Attempt to migrate a session between two machines", BadGateway);
  }
  info->session->touch();
  const ResponseCode code = handler(context, info->session, path, request.headers, request.body,
                                    response.headers, response.body);
  initResponseHeader(request, response, code);
  if (response.code == Ok && getSessionInfo(sessionId)) {
    response.headers.erase(sSessionKey);
    response.headers.emplace(sSessionKey, sessionId);
  }
  return response.code == Ok;
}

std::shared_ptr<Server::SessionInfo> Server::getSessionInfo(const std::string& sessionId) const {
  std::lock_guard lock(sessionsMutex);
  auto it = sessions.find(sessionId);
  return it == sessions.end() ? nullptr : it->second;
}

TcpServer::Connection* Server::getSessionConnection(const std::string& sessionId) const {
  std::lock_guard lock(sessionsMutex);
  const auto it = sessions.find(sessionId);
  return it == sessions.end() ? nullptr : it->second->connection;
}

void Server::getSessionIds(std::vector<std::string>& ids) const {
  std::lock_guard lock(sessionsMutex);
  for (const auto& [id, info] : sessions)
    ids.push_back(id);
}

void Server::bindSessionToTcpConnection(const std::string& sessionId,
                                        TcpServer::Connection* connection) {
  const auto info = getSessionInfo(sessionId);
  if (!info)
    return;
  if (connection != nullptr) {
    {
      std::lock_guard lock(sessionsMutex);
      info->connection = connection;
    }
    info->session->setupTunnel(connection);
    return;
  }
  TcpServer::Connection* previous = nullptr;
  {
    std::lock_guard lock(sessionsMutex);
    previous = std::exchange(info->connection, nullptr);
  }
  info->session->setupTunnel(nullptr);
  if (previous != nullptr &&
      (!info->interleavedChannels.empty() || info->session->timeoutSecs < 1)) {
    killSession(sessionId);
  }
}

void Server::unbindTcpConnection(TcpServer::Connection* connection) {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(sessionsMutex);
    for (const auto& [id, info] : sessions) {
      if (info->connection == connection)
        ids.push_back(id);
    }
  }
  for (const auto& id : ids)
    bindSessionToTcpConnection(id, nullptr);
}

void Server::tcpConnectionDropped(TcpServer::Connection* connection) {
  unbindTcpConnection(connection);
  std::lock_guard lock(httpTunnelsMutex);
  for (auto it = httpTunnels.begin(); it != httpTunnels.end();) {
    if (it->second->getConnection == connection) {
      it = httpTunnels.erase(it);
    } else {
      if (it->second->postConnection == connection)
        it->second->postConnection = nullptr;
      ++it;
    }
  }
}

void Server::killSession(const std::string& sessionId) {
  boost::asio::dispatch(getStrand(), [this, id = sessionId] { doKillSession(id); });
}

void Server::doKillSession(const std::string& sessionId) {
  eventListener->rtspSessionEnded(sessionId);
  auto info = getSessionInfo(sessionId);
  {
    std::lock_guard lock(sessionsMutex);
    sessions.erase(sessionId);
  }
  if (!info)
    return;
  TcpServer::Connection* connection = nullptr;
  {
    std::lock_guard lock(sessionsMutex);
    connection = std::exchange(info->connection, nullptr);
  }
  if (connection != nullptr) {
    info->session->markTunnelClosed();
    connection->disconnect();
    info->session->setupTunnel(nullptr);
  }
}

void Server::killTeardownSession(const std::string& sessionId) {
  eventListener->rtspSessionEnded(sessionId);
  auto info = getSessionInfo(sessionId);
  std::lock_guard lock(sessionsMutex);
  sessions.erase(sessionId);
}

void Server::handleInterleavedDataForSession(const std::string& sessionId, std::uint8_t channel,
                                             const std::uint8_t* data, std::uint16_t length) {
  const auto info = getSessionInfo(sessionId);
  if (info)
    info->session->handleInterleavedData(channel, data, length);
}

bool Server::allowNewConnection() const {
  std::lock_guard lock(sessionsMutex);
  return acceptingConnections;
}

void Server::setupHttpTunnel(const std::string& cookie, TcpServer::Connection* getConnection) {
  auto tunnel = std::make_shared<HttpTunnel>();
  tunnel->getConnection = getConnection;
  std::lock_guard lock(httpTunnelsMutex);
  httpTunnels[cookie] = tunnel;
}

std::weak_ptr<Server::HttpTunnel> Server::getHttpTunnel(const std::string& cookie) {
  std::lock_guard lock(httpTunnelsMutex);
  auto it = httpTunnels.find(cookie);
  if (it == httpTunnels.end())
    return {};
  return it->second;
}

bool Server::isHttpTunnel(const TcpServer::Connection* connection) const {
  std::lock_guard lock(httpTunnelsMutex);
  for (const auto& [cookie, tunnel] : httpTunnels) {
    if (tunnel->postConnection == connection)
      return true;
  }
  return false;
}

}  // namespace vmark::rtsp
