#pragma once

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vmark/rtsp/RequestDispatcher.h"
#include "vmark/rtsp/ResponseCode.h"
#include "vmark/rtsp/Session.h"
#include "vmark/rtsp/TcpServer.h"
#include "vmark/rtsp/TextProtocol.h"

namespace tavik::osa {
class Runnable;
class Thread;
}  // namespace tavik::osa

namespace vmark::rtsp {

// The RTSP 1.0 server: a listener on the RTSP port and one on the HTTP-tunnel
// port, tables of method handlers for requests without and with a session,
// the table of live sessions with their time-outs, and the records of HTTP
// tunnels. Its connections' request processors reach it through the
// RequestDispatcher it implements (which also holds CallContext, HttpTunnel
// and sSessionKey). The user supplies the media side (MediaServer, the
// sessions it creates) and an EventListener.
//
// run() blocks on the caller's thread; stop(), reconfigurePorts() and the
// getters may be called from other threads, but never stop() from a thread
// that runs the RTSP listener's I/O (a handler or a session timer). Handlers
// run on the I/O threads of the listener that received the request.
class Server : public RequestDispatcher {
 public:
  using NonSessionMethodHandler = std::function<ResponseCode(
      const CallContext& context, const std::string& path, const HeaderMap& requestHeaders,
      const std::string& requestBody, HeaderMap& responseHeaders, std::string& responseBody)>;
  using SessionMethodHandler = std::function<ResponseCode(
      const CallContext& context, Session* session, const std::string& path,
      const HeaderMap& requestHeaders, const std::string& requestBody, HeaderMap& responseHeaders,
      std::string& responseBody)>;
  using ParameterList = std::vector<std::pair<std::string, std::string>>;

  class MediaServer {
   public:
    virtual ~MediaServer() = default;
    virtual ResponseCode getSDP(const boost::asio::ip::tcp::endpoint& localEndpoint,
                                const std::string& path, std::string& presentationPath,
                                std::string& sdp) = 0;
    // A new session (owned by the server from now on) or null. Called with the
    // session table locked: must not call the server's table operations.
    virtual Session* startSession(Server* server, const std::string& sessionId,
                                  const std::string& path,
                                  const boost::asio::ip::address& localAddress,
                                  const boost::asio::ip::address& remoteAddress) = 0;
    virtual ResponseCode getParameters(const std::string& /*path*/,
                                       const std::vector<std::string>& /*names*/,
                                       ParameterList& /*values*/) {
      return NotImplemented;
    }
    virtual ResponseCode setParameters(const std::string& /*path*/,
                                       const ParameterList& /*values*/) {
      return NotImplemented;
    }
    virtual bool supportsOptionalFeatures(const std::vector<std::string>& features,
                                          const std::string& /*method*/,
                                          const std::string& /*path*/,
                                          std::vector<std::string>& unsupported) {
      unsupported = features;
      return false;
    }
  };

  // Every operation does nothing by default; called on the server's threads.
  class EventListener {
   public:
    virtual ~EventListener() = default;
    virtual void memoryAllocationError(const char* /*message*/) {}
    virtual void stoppedAcceptingTcpConnections() {}
    virtual void startedAcceptingTcpConnections() {}
    virtual void tcpConnectionAccepted(const boost::asio::ip::tcp::endpoint& /*remote*/,
                                       const boost::asio::ip::tcp::endpoint& /*local*/) {}
    virtual void tcpConnectionDropped(const boost::asio::ip::tcp::endpoint& /*remote*/,
                                      bool /*wasOpen*/) {}
    virtual void tcpConnectionFailure(const std::exception& /*error*/) {}
    virtual void rtspServerPortReconfigured(std::uint16_t /*port*/) {}
    virtual void rtspHttpTunnelPortReconfigured(std::uint16_t /*port*/) {}
    virtual void rtspSessionStarted(const Session& /*session*/) {}
    virtual void rtspSessionEnded(const std::string& /*sessionId*/) {}
    virtual void errorHandlingRtspRequest(const TextProtocol::Request& /*request*/,
                                          const boost::asio::ip::tcp::endpoint& /*client*/,
                                          ResponseCode /*code*/, const std::string& /*detail*/) {}
  };

  // One entry of the session table; its destruction tears the session down
  // and deletes it.
  struct SessionInfo {
    explicit SessionInfo(Session* session) : session(session) {}
    virtual ~SessionInfo();
    SessionInfo(const SessionInfo&) = delete;
    SessionInfo& operator=(const SessionInfo&) = delete;
    Session* session;
    TcpServer::Connection* connection = nullptr;
    std::set<int> interleavedChannels;
  };

  static constexpr std::chrono::milliseconds kDefaultIdleTimeout{30000};
  static constexpr std::chrono::milliseconds kDefaultRequestTimeout{10000};
  static constexpr int kDefaultMaxConnectionsPerAddress = 32;

  // Binds both ports at once (they must differ); throws the listener's error.
  // idleTimeout: a connection that sends nothing (or only part of a request)
  // for that long is closed unless it carries a session; 0 disables it.
  Server(std::shared_ptr<MediaServer> mediaServer, std::shared_ptr<EventListener> eventListener,
         std::uint16_t port, std::uint16_t httpTunnelPort, bool installDefaultHandlers,
         int maxConnections, int maxSessions,
         std::chrono::milliseconds idleTimeout = kDefaultIdleTimeout);
  ~Server() override;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Both listeners: the time a begun request or frame has to arrive whole
  // (kDefaultRequestTimeout unless set; 0 disables it), and the connections
  // one client address may hold on each port (kDefaultMaxConnectionsPerAddress
  // unless set; 0 lifts the limit). Set before run().
  void setRequestTimeout(std::chrono::milliseconds timeout);
  void setMaxConnectionsPerAddress(int count);

  void run();
  void stop();
  bool isRunning() const;
  // Moves the RTSP listener, then the tunnel listener; when the second move
  // fails the first is undone and the error thrown on.
  void reconfigurePorts(std::uint16_t port, std::uint16_t httpTunnelPort);
  std::uint16_t getServerPort() const;
  std::uint16_t getHttpTunnelServerPort() const;
  boost::asio::io_context& getIOService();
  TcpServer::Strand& getStrand();

  void registerMethodHandler(const std::string& method, NonSessionMethodHandler handler);
  void registerSessionMethodHandler(const std::string& method, SessionMethodHandler handler);
  NonSessionMethodHandler getMethodHandler(const std::string& method) const;
  SessionMethodHandler getSessionMethodHandler(const std::string& method) const;
  bool callNonSessionMethod(const CallContext& context, TextProtocol::Request& request,
                            const std::string& path, TextProtocol::Response& response) override;
  bool callSessionMethod(const CallContext& context, TextProtocol::Request& request,
                         const std::string& path, const std::string& sessionId,
                         TextProtocol::Response& response) override;
  // The media server's supportsOptionalFeatures and the event listener's
  // errorHandlingRtspRequest.
  bool supportsOptionalFeatures(const std::vector<std::string>& features, const std::string& method,
                                const std::string& path,
                                std::vector<std::string>& unsupported) override;
  void errorHandlingRtspRequest(const TextProtocol::Request& request,
                                const boost::asio::ip::tcp::endpoint& client, ResponseCode code,
                                const std::string& detail) override;

  std::shared_ptr<SessionInfo> getSessionInfo(const std::string& sessionId) const;
  // The connection a session is bound to (null when none), read under the table's lock.
  TcpServer::Connection* getSessionConnection(const std::string& sessionId) const;
  void getSessionIds(std::vector<std::string>& ids) const;
  void bindSessionToTcpConnection(const std::string& sessionId,
                                  TcpServer::Connection* connection) override;
  void unbindTcpConnection(TcpServer::Connection* connection);
  void tcpConnectionDropped(TcpServer::Connection* connection);
  void killSession(const std::string& sessionId);
  void doKillSession(const std::string& sessionId);
  void killTeardownSession(const std::string& sessionId);
  void handleInterleavedDataForSession(const std::string& sessionId, std::uint8_t channel,
                                       const std::uint8_t* data, std::uint16_t length) override;
  bool allowNewConnection() const;

  void setupHttpTunnel(const std::string& cookie, TcpServer::Connection* getConnection) override;
  std::weak_ptr<HttpTunnel> getHttpTunnel(const std::string& cookie) override;
  bool isHttpTunnel(const TcpServer::Connection* connection) const;

  // The library's method handlers.
  void setupDefaultRequiredHandlers();
  void setupDefaultPauseHandler();
  void setupDefaultGetParameterHandler();
  void setupDefaultSetParameterHandler();
  ResponseCode defaultOptionsHandler(const CallContext& context, const std::string& path,
                                     const HeaderMap& requestHeaders,
                                     const std::string& requestBody, HeaderMap& responseHeaders,
                                     std::string& responseBody);
  ResponseCode defaultDescribeHandler(const CallContext& context, const std::string& path,
                                      const HeaderMap& requestHeaders,
                                      const std::string& requestBody, HeaderMap& responseHeaders,
                                      std::string& responseBody);
  ResponseCode defaultSetupHandler(const CallContext& context, const std::string& path,
                                   const HeaderMap& requestHeaders, const std::string& requestBody,
                                   HeaderMap& responseHeaders, std::string& responseBody);
  ResponseCode defaultGetParameterHandler(const CallContext& context, const std::string& path,
                                          const HeaderMap& requestHeaders,
                                          const std::string& requestBody,
                                          HeaderMap& responseHeaders, std::string& responseBody);
  ResponseCode defaultSetParameterHandler(const CallContext& context, const std::string& path,
                                          const HeaderMap& requestHeaders,
                                          const std::string& requestBody,
                                          HeaderMap& responseHeaders, std::string& responseBody);
  ResponseCode defaultSetupSessionHandler(const CallContext& context, Session* session,
                                          const std::string& path, const HeaderMap& requestHeaders,
                                          const std::string& requestBody,
                                          HeaderMap& responseHeaders, std::string& responseBody);
  ResponseCode defaultPlayHandler(const CallContext& context, Session* session,
                                  const std::string& path, const HeaderMap& requestHeaders,
                                  const std::string& requestBody, HeaderMap& responseHeaders,
                                  std::string& responseBody);
  ResponseCode defaultPauseHandler(const CallContext& context, Session* session,
                                   const std::string& path, const HeaderMap& requestHeaders,
                                   const std::string& requestBody, HeaderMap& responseHeaders,
                                   std::string& responseBody);
  ResponseCode defaultTeardownHandler(const CallContext& context, Session* session,
                                      const std::string& path, const HeaderMap& requestHeaders,
                                      const std::string& requestBody, HeaderMap& responseHeaders,
                                      std::string& responseBody);
  ResponseCode defaultGetParameterSessionHandler(const CallContext& context, Session* session,
                                                 const std::string& path,
                                                 const HeaderMap& requestHeaders,
                                                 const std::string& requestBody,
                                                 HeaderMap& responseHeaders,
                                                 std::string& responseBody);
  ResponseCode defaultSetParameterSessionHandler(const CallContext& context, Session* session,
                                                 const std::string& path,
                                                 const HeaderMap& requestHeaders,
                                                 const std::string& requestBody,
                                                 HeaderMap& responseHeaders,
                                                 std::string& responseBody);
  using ParameterGetter = std::function<ResponseCode(
      const std::string& path, const std::vector<std::string>& names, ParameterList& values)>;
  using ParameterSetter =
      std::function<ResponseCode(const std::string& path, const ParameterList& values)>;
  static ResponseCode processGetParameter(const std::string& path, const HeaderMap& headers,
                                          const std::string& body, std::string& responseBody,
                                          const ParameterGetter& getter);
  static ResponseCode processSetParameter(const std::string& path, const HeaderMap& headers,
                                          const std::string& body, std::string& responseBody,
                                          const ParameterSetter& setter);
  // Two 31-bit values from the kernel's random source, as lower-case hex: the
  // first with at least 8 digits, the second unpadded.
  static std::string makeSessionId();

  MediaServer& getMediaServer() { return *mediaServer; }
  EventListener& getEventListener() { return *eventListener; }

 private:
  class TcpEventListener;
  class ConnectionFactory;

  std::shared_ptr<MediaServer> mediaServer;
  std::shared_ptr<EventListener> eventListener;
  std::unique_ptr<TcpServer> rtspTcpServer;
  std::unique_ptr<TcpServer> httpTunnelTcpServer;
  std::mutex acceptingFlagsMutex;
  bool rtspPortAccepting = false;        // Guarded by acceptingFlagsMutex.
  bool httpTunnelPortAccepting = false;  // Guarded by acceptingFlagsMutex.
  std::map<std::string, NonSessionMethodHandler> methodHandlers;
  std::map<std::string, SessionMethodHandler> sessionMethodHandlers;
  mutable std::mutex sessionsMutex;
  std::map<std::string, std::shared_ptr<SessionInfo>> sessions;  // Guarded by sessionsMutex.
  bool acceptingConnections = false;                             // Guarded by sessionsMutex.
  int maxSessions;
  mutable std::mutex httpTunnelsMutex;
  std::map<std::string, std::shared_ptr<HttpTunnel>> httpTunnels;  // Guarded by httpTunnelsMutex.
  mutable std::mutex runMutex;
  std::unique_ptr<tavik::osa::Thread> httpTunnelThread;  // Guarded by runMutex.
  std::unique_ptr<tavik::osa::Runnable> httpTunnelBody;
  bool stopRequested = false;  // Guarded by runMutex.
};

}  // namespace vmark::rtsp
