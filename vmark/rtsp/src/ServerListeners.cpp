// The server's two listeners, the RTSP port's and the HTTP tunnel's: the
// constructor builds them, each with its connection factory, which gives every
// accepted connection a new request processor, and its event listener. The
// processors reach the server back only through its RequestDispatcher, whose
// side of the server (Server.cpp) makes no processor.

#include <cassert>
#include <stdexcept>

#include "tavik/osa/Thread.h"
#include "vmark/rtsp/HttpTunneledProtocolIO.h"
#include "vmark/rtsp/ProtocolIO.h"
#include "vmark/rtsp/Server.h"

namespace vmark::rtsp {

using boost::asio::ip::tcp;

class Server::TcpEventListener : public TcpServer::EventListener {
 public:
  TcpEventListener(Server* server, bool forHttpTunnel)
      : server_(server), forHttpTunnel_(forHttpTunnel) {}
  void memoryAllocationError(const std::string& message) override {
    server_->eventListener->memoryAllocationError(message.c_str());
  }
  // The two listeners report from their own threads: the flags change
  // together with the decision to report.
  void startedAcceptingTcpConnections() override {
    bool report = false;
    {
      std::lock_guard lock(server_->acceptingFlagsMutex);
      report = !server_->rtspPortAccepting && !server_->httpTunnelPortAccepting;
      (forHttpTunnel_ ? server_->httpTunnelPortAccepting : server_->rtspPortAccepting) = true;
    }
    if (report)
      server_->eventListener->startedAcceptingTcpConnections();
  }
  void stoppedAcceptingTcpConnections() override {
    bool report = true;
    {
      std::lock_guard lock(server_->acceptingFlagsMutex);
      if (!forHttpTunnel_) {
        server_->rtspPortAccepting = false;
      } else {
        server_->httpTunnelPortAccepting = false;
        report = !server_->rtspPortAccepting;
      }
    }
    if (report)
      server_->eventListener->stoppedAcceptingTcpConnections();
  }
  void tcpConnectionAccepted(const TcpServer::Connection& connection) override {
    server_->eventListener->tcpConnectionAccepted(connection.remoteEndpoint(),
                                                  connection.localEndpoint());
  }
  void tcpConnectionDropped(const TcpServer::Connection& connection, bool wasOpen) override {
    server_->eventListener->tcpConnectionDropped(connection.remoteEndpoint(), wasOpen);
    server_->tcpConnectionDropped(const_cast<TcpServer::Connection*>(&connection));
  }
  void tcpConnectionFactoryFailure(const std::exception& error) override {
    server_->eventListener->tcpConnectionFailure(error);
  }
  void tcpServerPortReconfigured(std::uint16_t port) override {
    if (forHttpTunnel_) {
      server_->eventListener->rtspHttpTunnelPortReconfigured(port);
    } else {
      server_->eventListener->rtspServerPortReconfigured(port);
    }
  }

 private:
  Server* server_;
  bool forHttpTunnel_;
};

class Server::ConnectionFactory : public TcpServer::ConnectionFactory {
 public:
  ConnectionFactory(Server* server, bool forHttpTunnel)
      : server_(server), forHttpTunnel_(forHttpTunnel) {}
  TcpServer::Connection* makeConnection(std::unique_ptr<tcp::socket> socket,
                                        TcpServer& listener) override {
    if (!server_->allowNewConnection()) {
      throw std::runtime_error("connection not allowed at this time");
    }
    std::shared_ptr<TcpServer::IncomingDataHandler> processor;
    if (forHttpTunnel_) {
      processor = std::make_shared<HttpTunneledProtocolIO>(server_);
    } else {
      processor = std::make_shared<ProtocolIO>(server_);
    }
    return new TcpServer::Connection(std::move(socket), listener, processor);
  }

 private:
  Server* server_;
  bool forHttpTunnel_;
};

Server::Server(std::shared_ptr<MediaServer> mediaServer,
               std::shared_ptr<EventListener> eventListener, std::uint16_t port,
               std::uint16_t httpTunnelPort, bool installDefaultHandlers, int maxConnections,
               int maxSessions, std::chrono::milliseconds idleTimeout)
    : mediaServer(std::move(mediaServer)),
      eventListener(std::move(eventListener)),
      maxSessions(maxSessions) {
  rtspTcpServer = std::make_unique<TcpServer>(
      port, std::make_shared<ConnectionFactory>(this, false),
      std::make_shared<TcpEventListener>(this, false), maxConnections, "RtspIO");
  assert(port != httpTunnelPort || port == 0);
  httpTunnelTcpServer = std::make_unique<TcpServer>(
      httpTunnelPort, std::make_shared<ConnectionFactory>(this, true),
      std::make_shared<TcpEventListener>(this, true), maxConnections, "RtspHttpIO");
  rtspTcpServer->setIdleTimeout(idleTimeout);
  httpTunnelTcpServer->setIdleTimeout(idleTimeout);
  setRequestTimeout(kDefaultRequestTimeout);
  setMaxConnectionsPerAddress(kDefaultMaxConnectionsPerAddress);
  if (installDefaultHandlers)
    setupDefaultRequiredHandlers();
}

}  // namespace vmark::rtsp
