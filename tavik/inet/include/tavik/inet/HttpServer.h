#pragma once

#include <memory>
#include <string>

#include "tavik/inet/IHttpHandler.h"

namespace tavik::inet {

// A small HTTP server on a local socket ("/tmp/sockets/<name>") or, for a
// numeric address, a TCP port. It serves one request per connection on one
// accept thread, "TcpSocketThread": the request is read, handed to the
// handler whose pattern matches (see HttpDispatcher), answered, and the
// connection is closed. Connections are served one after another.
//
// Each request has a whole-request deadline (default 10 seconds) besides the
// 5-second wait for each piece of data, so that a client that trickles its
// request, or reads no answer, cannot hold the server for longer; such a
// connection is closed without an answer.
//
// Register handlers before StartServerThread and keep them alive until the
// server has stopped. Start, stop and the destructor belong to one
// controlling thread.
class HttpServer {
 public:
  static constexpr unsigned kDefaultRequestDeadline = 10;

  // Binds the listening socket; throws tavik::osa::SocketException.
  HttpServer(const std::string& name, int port);
  // Stops the server first.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  void AddHandler(const std::string& pattern, IHttpHandler* handler);
  void RemoveHandler(IHttpHandler* handler);
  // Seconds a connection may take from its hand-over to the server until its
  // answer has been sent. Set before StartServerThread.
  void SetRequestDeadline(unsigned seconds);
  // Listens (backlog 10) and starts the accept thread.
  void StartServerThread();
  void StopServerThread();
  // The bound TCP port (0 for a local socket).
  int GetPort() const;

  class HttpServerImpl;

 private:
  std::unique_ptr<HttpServerImpl> impl_;
};

}  // namespace tavik::inet
