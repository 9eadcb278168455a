#include "SoapIO.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "AnalyticsAPI.h"
#include "soapH.h"
#include "tavik/inet/ITcpSocketAccept.h"
#include "tavik/inet/SocketException.h"
#include "tavik/inet/TcpServer.h"
#include "tavik/inet/TcpSocket.h"

namespace analytics::sorvik {

namespace {

constexpr unsigned kBufferSize = 65536;
constexpr int kRecvTimeout = 10;  // seconds

// What every connection's context carries: the runtime's own header writer,
// which PostHeader calls after (or instead of) its own work.
struct SoapUserData {
  soapio::HeaderWriter post;
};

// The spare pointer of the context that holds the connection's socket.
constexpr int kSocketSlot = 3;

}  // namespace

namespace soapio {

tavik::osa::TcpSocket* GetTcpSocket(struct soap* soap) {
  return static_cast<tavik::osa::TcpSocket*>(soap->data[kSocketSlot]);
}

void SaveTcpSocket(struct soap* soap, tavik::osa::TcpSocket* socket) {
  soap->data[kSocketSlot] = socket;
}

void Prepare(struct soap* soap, HeaderWriter post, tavik::osa::TcpSocket* socket) {
  auto* data = static_cast<SoapUserData*>(soap_malloc(soap, sizeof(SoapUserData)));
  if (data == nullptr) {
    delete socket;
    throw std::bad_alloc();
  }
  data->post = post;
  soap->user = data;
  soap->fposthdr = &PostHeader;
  soap->fsend = &Send;
  soap->frecv = &Recv;
  soap->fclose = &Close;
  soap->fclosesocket = nullptr;
  soap->fshutdownsocket = nullptr;
  soap->faccept = nullptr;
  soap->recv_timeout = kRecvTimeout;
  // Strings hold UTF-8 as it travels: names and scenes reach the profile
  // store unchanged.
  soap_set_imode(soap, SOAP_C_UTFSTRING);
  soap_set_omode(soap, SOAP_C_UTFSTRING);
  SaveTcpSocket(soap, socket);
}

void Release(struct soap* soap) {
  if (soap == nullptr)
    return;
  soap_destroy(soap);
  soap_end(soap);
  Close(soap);
  soap->user = nullptr;
  soap_free(soap);
}

int PostHeader(struct soap* soap, const char* key, const char* value) {
  const auto* data = static_cast<const SoapUserData*>(soap->user);
  if (data == nullptr || data->post == nullptr)
    return SOAP_EOF;
  if (key != nullptr) {
    const char* status = nullptr;
    if (value != nullptr && strcasecmp(key, "Status") == 0) {
      status = value;
    } else if (value == nullptr && strncasecmp(key, "Status:", 7) == 0) {
      status = key + 7;
      while (*status == ' ')
        ++status;
    }
    if (status != nullptr) {
      // A buffer of our own: the runtime may hand the key over in its
      // scratch buffer.
      char line[256];
      std::snprintf(
          line, sizeof line, "HTTP/%s %s",
          soap->http_version != nullptr && *soap->http_version != '\0' ? soap->http_version : "1.1",
          status);
      return data->post(soap, line, nullptr);
    }
  }
  return data->post(soap, key, value);
}

int Send(struct soap* soap, const char* data, size_t length) {
  tavik::osa::TcpSocket* socket = GetTcpSocket(soap);
  soap->errnum = EBADF;
  if (socket == nullptr)
    return SOAP_EOF;
  try {
    socket->SendAll(data, static_cast<unsigned>(length));
    soap->errnum = 0;
    return SOAP_OK;
  } catch (...) {
    return SOAP_EOF;
  }
}

size_t Recv(struct soap* soap, char* buffer, size_t length) {
  soap->errnum = 0;
  tavik::osa::TcpSocket* socket = GetTcpSocket(soap);
  if (socket == nullptr)
    return 0;
  try {
    const int n = socket->Recv(buffer, static_cast<unsigned>(length),
                               static_cast<unsigned>(soap->recv_timeout));
    if (n < 0) {
      soap->errnum = errno;
      return 0;
    }
    return static_cast<size_t>(n);
  } catch (const tavik::osa::SocketException& e) {
    // A silent peer ends the request like a closed one.
    if (e.GetError() != tavik::osa::SocketException::kTimeout)
      soap->errnum = EBADF;
    return 0;
  } catch (...) {
    soap->errnum = EBADF;
    return 0;
  }
}

int Close(struct soap* soap) {
  delete GetTcpSocket(soap);
  SaveTcpSocket(soap, nullptr);
  return SOAP_OK;
}

}  // namespace soapio

class SoapIO::SoapIOImpl : public tavik::osa::ITcpSocketAccept {
 public:
  SoapIOImpl();
  ~SoapIOImpl() override;

  void AcceptSocket(tavik::osa::TcpSocket* socket) override;

  std::unique_ptr<tavik::osa::TcpServer> server;

 private:
  // The runtime's own header writer, read from a fresh context.
  soapio::HeaderWriter post_ = nullptr;
};

SoapIO::SoapIOImpl::SoapIOImpl() {
  struct soap* probe = soap_new();
  if (probe == nullptr)
    throw std::bad_alloc();
  post_ = probe->fposthdr;
  soap_free(probe);
}

SoapIO::SoapIOImpl::~SoapIOImpl() {
  // The accept thread uses this object: it ends first.
  try {
    if (server)
      server->Stop();
  } catch (...) {
  }
  server.reset();
}

void SoapIO::SoapIOImpl::AcceptSocket(tavik::osa::TcpSocket* socket) {
  if (IsShutdown()) {
    delete socket;
    return;
  }
  try {
    socket->SetBufferSize(kBufferSize);
  } catch (...) {
  }
  struct soap* soap = soap_new();
  if (soap == nullptr) {
    delete socket;
    return;
  }
  try {
    soapio::Prepare(soap, post_, socket);
  } catch (...) {
    soap_free(soap);  // Prepare deleted the socket
    return;
  }
  // One request: keep-alive is off, so soap_serve returns after it.
  soap_serve(soap);
  soapio::Release(soap);
}

SoapIO::SoapIO() : impl_(std::make_unique<SoapIOImpl>()) {}

SoapIO::~SoapIO() = default;

void SoapIO::CreateServer(const std::string& name, int port) {
  auto server = std::make_unique<tavik::osa::TcpServer>(name.c_str(), static_cast<uint16_t>(port));
  server->SetBufferSize(kBufferSize);
  impl_->server = std::move(server);
}

void SoapIO::StartServer(uint16_t backlog) {
  if (impl_->server)
    impl_->server->Start(impl_.get(), backlog);
}

void SoapIO::StopServer() {
  if (impl_->server)
    impl_->server->Stop();
}

void SoapIO::ServeConnection(tavik::osa::TcpSocket* socket) {
  impl_->AcceptSocket(socket);
}

}  // namespace analytics::sorvik
