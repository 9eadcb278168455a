#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "tavik/vorlan/IVorlanService.h"

struct soap;
struct soap_dom_element;

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::osa {
class TcpSocket;
}  // namespace tavik::osa

namespace tavik::vorlan {
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::imp {

// The SOAP transport: one local socket server ("vorlan-server") on which the
// front web server delivers every request, one runtime context per
// connection (copied from a master context, bound to the socket through the
// request record), the headers the front web server adds, the HTTP status
// line, the 401 challenge of a not-authorised fault, client connections of
// the services and XML generator contexts.
//
// The runtime never owns a socket here: every byte passes through hooks.
// Connections are served one at a time on the server's thread, one request
// per connection ("Connection: close"); after each, the post-request jobs run
// on the same thread. A request is read whole before it is parsed: its
// header, then its body by Content-Length, all within one deadline from the
// connection's acceptance that arriving bytes do not renew. Requests that
// miss it (408), are too large (413), come without a length (411) or whose
// XML nests too deeply or puts too many attributes or namespace
// declarations on one element (400) are answered without reaching the SOAP
// runtime.
class SoapIO : public IVorlanService {
 public:
  explicit SoapIO(VorlanEnv* env);
  ~SoapIO() override;
  SoapIO(const SoapIO&) = delete;
  SoapIO& operator=(const SoapIO&) = delete;

  // A server on `name` (a numeric address, else a local socket name) and
  // `port`, with 64 KiB socket buffers. Socket exceptions pass on.
  void CreateServer(const std::string& name, int port);
  // Listens and accepts on the server's thread. Nothing without a server.
  void StartServer(unsigned short backlog);
  void StopServer();
  // Serves one accepted connection as the server's thread does (one
  // request, then the post-request jobs); takes the socket.
  void ServeConnection(osa::TcpSocket* socket);
  // The time a connection has to deliver its whole request (5 s unless set;
  // 0 restores that). Any thread.
  void SetRequestTimeout(unsigned seconds);
  // Contexts copied afterwards validate their input strictly.
  void SetStrictXml();

  // The bodies of the runtime's header hooks; each returns its status.
  int ParseHeader(struct soap* soap, const char* key, const char* value) const;
  int PostHeader(struct soap* soap, const char* key, const char* value) const;
  int Response(struct soap* soap, int status, std::size_t count) const;

  // The transport serving a context (through its request record). Throws
  // tavik::osa::Exception when the environment holds no SoapIO.
  static SoapIO* Get(struct soap* soap);
  // A new context with the source's hooks, modes and time-out only.
  static struct soap* DuplicateSoap(struct soap* source);
  // Ends a context and everything in it, its request record included. With
  // `master` false nothing shared with the master context is released.
  // Never throws.
  static void Destroy(struct soap* soap, bool master);

  // A context that serialises into memory (SOAP_XML_CANONICAL: no
  // declaration, only the namespaces used); null when none can be made.
  struct soap* GetXmlGenerator() const;
  // Writes `object` (runtime type `type`) as the element `tag` without
  // xsi:type, returns the text and ends the generator.
  std::string FreeXmlGenerator(struct soap* generator, const void* object, const char* tag,
                               int type) const;
  // One XML element read into a DOM element in `soap`'s memory; null when
  // the text holds no well-formed element.
  static soap_dom_element* ParseXmlString(struct soap* soap, const std::string& text);

  class Impl;

 private:
  core::Logger* logger_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::vorlan::imp

// soap_putelement without the xsi:type attribute on the element it writes.
int soap_putelement_no_xsi_type(struct soap* soap, const void* object, const char* tag, int id,
                                int type);
