#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct soap;

namespace tavik::osa {
class TcpSocket;
}

namespace analytics::sorvik {

// The VideoAnalytics SOAP server: a framework stream-socket server whose one
// accept thread ("TcpSocketThread") serves each connection's one request with
// the SOAP runtime, strictly one connection after another. Every connection
// has 65536-byte socket buffers and a 10 s receive time-out.
//
// CreateServer, StartServer, StopServer and the destructor are called from
// one controlling thread. The destructor stops the server (joining its
// thread) before anything else goes.
class SoapIO {
 public:
  SoapIO();
  virtual ~SoapIO();
  SoapIO(const SoapIO&) = delete;
  SoapIO& operator=(const SoapIO&) = delete;

  // Binds the listening socket: "/tmp/sockets/<name>" for a name that is not
  // a numeric address (a stale socket file is replaced). Failures throw the
  // framework's SocketException.
  void CreateServer(const std::string& name, int port);
  // Listens with that backlog and starts accepting; nothing without a server.
  void StartServer(uint16_t backlog);
  // Ends accepting and waits for the request in progress.
  void StopServer();
  // Serves one connection on the calling thread, as the accept thread does
  // (for harnesses that bring their own connection); takes the socket.
  void ServeConnection(tavik::osa::TcpSocket* socket);

  class SoapIOImpl;

 private:
  std::unique_ptr<SoapIOImpl> impl_;
};

// The runtime callbacks every connection's context uses, visible for tests.
namespace soapio {

using HeaderWriter = int (*)(struct soap*, const char*, const char*);

// Gives a context (made by the caller) the connection's callbacks, the saved
// header writer `post` and, when not null, the connection's socket (owned by
// the context from then on; Close deletes it).
void Prepare(struct soap* soap, HeaderWriter post, tavik::osa::TcpSocket* socket);
// Frees what Prepare and the runtime gave the context, then the context.
void Release(struct soap* soap);

// Writes the status of a reply as an HTTP status line: the runtime hands it
// over as one name "Status: 200 OK" or as the pair ("Status", "200 OK"); both
// become "HTTP/<version> 200 OK". Other headers pass on unchanged.
int PostHeader(struct soap* soap, const char* key, const char* value);
int Send(struct soap* soap, const char* data, size_t length);
size_t Recv(struct soap* soap, char* buffer, size_t length);
int Close(struct soap* soap);
tavik::osa::TcpSocket* GetTcpSocket(struct soap* soap);
void SaveTcpSocket(struct soap* soap, tavik::osa::TcpSocket* socket);

}  // namespace soapio

}  // namespace analytics::sorvik
