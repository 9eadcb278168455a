#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct soap;
struct Namespace;

namespace tavik::osa {
class TcpSocket;
}

namespace tavik::vorlan {

class VorlanEnv;

// Accessor for the request record in a runtime context's `user` field: the
// environment, the connection socket, the front web server's headers and the
// request's addressing facts.  Made on the stack over a context; the record
// itself lives until Destroy.  Reading operations never create the record.
class SoapData {
 public:
  explicit SoapData(struct soap* soap);
  ~SoapData();
  SoapData(const SoapData&) = delete;
  SoapData& operator=(const SoapData&) = delete;

  void Init(VorlanEnv* env, tavik::osa::TcpSocket* socket) const;
  VorlanEnv* GetEnv() const;
  void SaveGatrolToken(const char* token) const;
  char* GetGatrolToken() const;
  // The host the client addressed ("X-Host"); an IPv6 literal gets brackets.
  // Marks the request remote.
  void SaveXHost(const char* host) const;
  // The forwarded host, else the device's address (cached), else "127.0.0.1".
  const char* GetXHost() const;
  // GetXHost without its port, a copy in the context's memory.
  char* GetXHostNoPort() const;
  bool IsRemoteRequest() const;
  void SaveHttps(bool https) const;
  bool IsHttps() const;
  // Maps the further header elements into the header's own fields and keeps
  // the addressing facts of the request.
  void SaveSoapHeader() const;
  bool IsWsse() const;
  char* GetWsaTo() const;
  char* GetSubscriptionId() const;
  // Turns the reply's addressing header into a fault header.
  void SetWsaFaultTo() const;
  // Saves a namespace map; without a table, the bindings in scope now.
  void SaveNamespaces(const char* name, const Namespace* table) const;
  Namespace* GetNamespaceMap(const std::string& name) const;
  tavik::osa::TcpSocket* GetSocket() const;
  // A request read beforehand: receiving then takes its bytes instead of
  // the socket's, and ends with them.
  void SetInput(std::string input) const;
  // Up to `size` bytes of that request into `buffer`, `*taken` of them;
  // false when the record holds no such request.
  bool TakeInput(char* buffer, std::size_t size, std::size_t* taken) const;
  // Connects to `host` (a numeric address, else a local socket name) within
  // 5 s and makes the connection the record's socket in place of the
  // previous one.  Socket exceptions pass to the caller.
  void NewSocket(const char* host, int port) const;
  void DeleteSocket() const;
  // A new context that can answer the request after the request's own
  // context has ended: it shares the socket and holds copies of the
  // record, the SOAP version, the addressing header and the reply's
  // namespaces.  Its holder ends it (Destroy, then the runtime's end).
  struct soap* Duplicate() const;
  void Destroy() const;

  struct Record;

 private:
  Record* Ensure() const;

  struct soap* soap_;
  mutable Record* record_;
};

}  // namespace tavik::vorlan

extern "C" {
void tavik_vorlan_soapdata_save_namespaces(struct soap* soap, const char* name);
void tavik_vorlan_soapdata_save_soap_header(struct soap* soap);
int tavik_vorlan_soapdata_is_remote_request(struct soap* soap);
}
