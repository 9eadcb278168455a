#include "tavik/vorlan/imp/SoapIO.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <string_view>

#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/inet/ITcpSocketAccept.h"
#include "tavik/inet/SocketException.h"
#include "tavik/inet/TcpServer.h"
#include "tavik/inet/TcpSocket.h"
#include "tavik/interfaces/ISecurityProvider.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/HandleSoapFault.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/JobQueueManager.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/imp/RequestBounds.h"

namespace tavik::vorlan::imp {

namespace {

constexpr unsigned kBufferSize = 65536;
constexpr int kRecvTimeout = 10;
constexpr const char* kRealm = "Frelan";
constexpr unsigned kDefaultRequestTimeout = 5;

// The runtime's own hooks, the same for every context: saved from the first
// master context and called after (or instead of) ours.
int (*default_parse_header)(struct soap*, const char*, const char*) = nullptr;
int (*default_post_header)(struct soap*, const char*, const char*) = nullptr;
int (*default_response)(struct soap*, int, ULONG64) = nullptr;

// An empty request that came through the front web server without a
// session token. Clients that authenticate in several passes (HTTP Digest)
// send their first request without a body and their credentials only after
// a challenge: they get the not-authorised fault, and with it the challenge.
bool IsEmptyAnonymousRequest(struct soap* soap) {
  return (soap->error == SOAP_NO_DATA || soap->error == SOAP_EOF) && soap->length == 0 &&
         soap->proxy_from && *soap->proxy_from && !SoapData(soap).GetGatrolToken();
}

int ChallengeEmptyRequest(struct soap* soap) {
  soap->error = SOAP_OK;
  soap->error = HandleSoapFault(soap, nullptr, Fault::Generate(Fault::NotAuthorized)).Execute();
  return soap_send_fault(soap);
}

// The generated serve loop without keep-alive: one request, then the fault
// when the dispatcher reported one. The runtime's soap_begin_serve sends its
// fault itself; its steps are taken here so that an empty anonymous request
// gets its challenge instead.
int ServeOneRequest(struct soap* soap) {
  soap_begin(soap);
  if (soap_begin_recv(soap) || soap_envelope_begin_in(soap) || soap_recv_header(soap) ||
      soap_body_begin_in(soap)) {
    if (IsEmptyAnonymousRequest(soap))
      return ChallengeEmptyRequest(soap);
    if (soap->error < SOAP_STOP)
      return soap_send_fault(soap);
    return soap_closesock(soap);
  }
  if (soap_serve_request(soap) && soap->error && soap->error < SOAP_STOP)
    return soap_send_fault(soap);
  return SOAP_OK;
}

// How reading one request ended.
enum class ReadResult { kRequest, kClosed, kTimedOut, kTooLarge, kBadLength };

// Receives what is there within the time left; 0 when the peer closed or
// failed, -1 when the deadline passed first.
int ReceiveUntil(osa::TcpSocket& socket, char* buffer, unsigned size,
                 std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return -1;
    pollfd ready = {socket.getHandle(), POLLIN, 0};
    const int n = poll(&ready, 1, static_cast<int>(left.count()) + 1);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return 0;
    if (n == 0)
      continue;
    try {
      return std::max(socket.Recv(buffer, size, 1), 0);
    } catch (...) {
      return 0;
    }
  }
}

// One request as it arrives, within one deadline that arriving bytes do not
// renew: the header up to its blank line, then exactly the body its
// Content-Length announces (none without one). `header_size` is the length
// of the header with its blank line.
ReadResult ReadRequest(osa::TcpSocket& socket, std::chrono::steady_clock::time_point deadline,
                       const RequestBounds& bounds, std::string* request,
                       std::size_t* header_size) {
  char buffer[16384];
  std::size_t end = std::string::npos;
  while (end == std::string::npos) {
    const std::size_t scan_from = request->size() < 3 ? 0 : request->size() - 3;
    const int n = ReceiveUntil(socket, buffer, sizeof buffer, deadline);
    if (n < 0)
      return ReadResult::kTimedOut;
    if (n == 0)
      return ReadResult::kClosed;
    request->append(buffer, static_cast<std::size_t>(n));
    end = request->find("\r\n\r\n", scan_from);
    if (end == std::string::npos && request->size() > bounds.max_header)
      return ReadResult::kTooLarge;
  }
  *header_size = end + 4;
  const std::string_view header(request->data(), end + 2);
  if (HeaderField(header, "Transfer-Encoding"))
    return ReadResult::kBadLength;
  const auto length = ContentLength(header);
  if (!length)
    return ReadResult::kBadLength;
  if (*length > bounds.max_body)
    return ReadResult::kTooLarge;
  const std::size_t total = *header_size + *length;
  if (request->size() > total)
    request->resize(total);  // one request per connection: the rest is not read
  request->reserve(total);
  while (request->size() < total) {
    const unsigned want = static_cast<unsigned>(std::min(sizeof buffer, total - request->size()));
    const int n = ReceiveUntil(socket, buffer, want, deadline);
    if (n < 0)
      return ReadResult::kTimedOut;
    if (n == 0)
      return ReadResult::kClosed;
    request->append(buffer, static_cast<std::size_t>(n));
  }
  return ReadResult::kRequest;
}

// A plain HTTP answer for a request that never reaches the SOAP runtime.
void Refuse(osa::TcpSocket& socket, const char* status, const std::string& reason) {
  const std::string text = reason + "\n";
  const std::string reply =
      std::string("HTTP/1.1 ") + status +
      "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(text.size()) +
      "\r\nConnection: close\r\n\r\n" + text;
  try {
    socket.SendAll(reply.data(), static_cast<unsigned>(reply.size()));
  } catch (...) {
  }
}

bool SameText(const char* a, const std::string& b) {
  return a && b == a;
}

}  // namespace

class SoapIO::Impl : public osa::ITcpSocketAccept {
 public:
  explicit Impl(VorlanEnv* env);
  ~Impl() override;

  struct soap* GetSoapStruct(osa::TcpSocket* socket) const;
  void AcceptSocket(osa::TcpSocket* socket) override;
  // Reads the connection's request within the request deadline and checks
  // it against the bounds; false (the client answered) when it fails.
  bool TakeRequest(osa::TcpSocket& socket, std::string* request);

  static int StaticParseHeader(struct soap* soap, const char* key, const char* value);
  static int StaticPostHeader(struct soap* soap, const char* key, const char* value);
  static int StaticResponse(struct soap* soap, int status, ULONG64 count);
  static size_t Recv(struct soap* soap, char* buffer, size_t length);
  static int Send(struct soap* soap, const char* data, size_t length);
  static int SendXmlGenerator(struct soap* soap, const char* data, size_t length);
  static int Connect(struct soap* soap, const char* endpoint, const char* host, int port);
  static int Close(struct soap* soap);

  bool IsNotAuthorized(struct soap* soap) const;
  std::string Challenge() const;

  VorlanEnv* env;
  std::unique_ptr<osa::TcpServer> server;
  struct soap* master;
  interfaces::ISecurityProvider* security = nullptr;
  IFaultException not_authorized;
  core::Logger* logger;
  RequestBounds bounds;
  std::atomic<unsigned> request_timeout{kDefaultRequestTimeout};
};

SoapIO::Impl::Impl(VorlanEnv* env_in)
    : env(env_in),
      master(soap_new()),
      not_authorized(Fault::Generate(Fault::NotAuthorized)),
      logger(core::Logger::GetLogger("SoapIO")) {
  if (!master)
    throw osa::Exception("SoapIO: can't create the runtime context");
  if (!default_parse_header) {
    default_parse_header = master->fparsehdr;
    default_post_header = master->fposthdr;
    default_response = master->fresponse;
  }
  try {
    if (env) {
      if (auto* imp = env->TrySummonImpAs<ProviderImp<interfaces::ISecurityProvider>>())
        security = imp->GetProvider();
    }
  } catch (...) {
    security = nullptr;
  }
  master->fparsehdr = &StaticParseHeader;
  master->fposthdr = &StaticPostHeader;
  master->fresponse = &StaticResponse;
  master->fconnect = &Connect;
  master->fsend = &Send;
  master->frecv = &Recv;
  master->fclose = &Close;
  master->fclosesocket = nullptr;
  master->fshutdownsocket = nullptr;
  master->faccept = nullptr;
  master->encodingStyle = nullptr;
  master->imode |= SOAP_C_UTFSTRING | SOAP_ENC_MTOM;
  master->omode |= SOAP_XML_TREE | SOAP_IO_BUFFER;
  master->recv_timeout = kRecvTimeout;
  master->maxlevel = bounds.max_depth;
}

SoapIO::Impl::~Impl() {
  security = nullptr;
  // The server's thread copies the master context for every connection: it
  // ends before the master does.
  try {
    if (server)
      server->Stop();
  } catch (...) {
  }
  server.reset();
  SoapIO::Destroy(master, true);
  master = nullptr;
}

struct soap* SoapIO::Impl::GetSoapStruct(osa::TcpSocket* socket) const {
  struct soap* soap = SoapIO::DuplicateSoap(master);
  if (!soap)
    return nullptr;
  if (socket) {
    try {
      SoapData(soap).Init(env, socket);
    } catch (...) {
      soap_free(soap);
      return nullptr;
    }
    return soap;
  }
  soap->fparsehdr = nullptr;
  soap->fposthdr = nullptr;
  soap->fresponse = nullptr;
  soap->fconnect = nullptr;
  soap->frecv = nullptr;
  soap->fclose = nullptr;
  soap->fsend = &SendXmlGenerator;
  auto* out = new (std::nothrow) std::ostringstream();
  if (!out) {
    soap_free(soap);
    return nullptr;
  }
  soap->user = out;
  // 2.8 copies omode into mode in soap_begin_send: the canonical form goes
  // there, unbuffered, so every write reaches the stream at once.
  soap->omode = (soap->omode & ~(SOAP_IO | SOAP_XML_TREE)) | SOAP_XML_CANONICAL;
  soap->mode = SOAP_XML_CANONICAL;
  soap->part = SOAP_IN_BODY;
  soap->version = 1;
  return soap;
}

void SoapIO::Impl::AcceptSocket(osa::TcpSocket* socket) {
  try {
    socket->SetBufferSize(kBufferSize);
  } catch (const std::exception& e) {
    logger->Warning("Can't size the connection's buffers: %s", e.what());
  }
  std::string request;
  if (!TakeRequest(*socket, &request)) {
    delete socket;
    return;
  }
  struct soap* soap = GetSoapStruct(socket);
  if (!soap)
    return;  // Init deleted the socket when it could not share it
  SoapData(soap).SetInput(std::move(request));
  ServeOneRequest(soap);
  SoapIO::Destroy(soap, false);
  bool stop = false;
  try {
    JobQueueManager& jobs = JobQueueManager::SummonFrom(env);
    jobs.EnableQueue(JobQueueManager::PostRequest);
    stop = jobs.ExecuteAllEnabledQueues(nullptr);
  } catch (const std::exception& e) {
    logger->Error("Jobs after a request failed: %s", e.what());
  } catch (...) {
    logger->Error("Jobs after a request failed: %s", "unknown error");
  }
  if (stop) {
    logger->Information("A job asked the service to stop");
    env->TerminateMainLoop();
    // From the server's own thread Stop only ends the accept loop.
    if (server)
      server->Stop();
  }
}

bool SoapIO::Impl::TakeRequest(osa::TcpSocket& socket, std::string* request) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(request_timeout.load());
  std::size_t header_size = 0;
  switch (ReadRequest(socket, deadline, bounds, request, &header_size)) {
    case ReadResult::kRequest:
      break;
    case ReadResult::kClosed:
      return false;
    case ReadResult::kTimedOut:
      logger->Warning("A request did not arrive within %u s", request_timeout.load());
      Refuse(socket, "408 Request Timeout", "The request did not arrive in time.");
      return false;
    case ReadResult::kTooLarge:
      logger->Warning("A request was larger than allowed");
      Refuse(socket, "413 Request Entity Too Large", "The request is too large.");
      return false;
    case ReadResult::kBadLength:
      logger->Warning("A request came without a valid Content-Length");
      Refuse(socket, "411 Length Required", "The request needs a valid Content-Length.");
      return false;
  }
  const std::string_view header(request->data(), header_size);
  const std::string refusal =
      CheckXmlBounds(std::string_view(*request).substr(header_size),
                     HeaderField(header, "Content-Type").value_or(std::string_view()), bounds);
  if (refusal.empty())
    return true;
  logger->Warning("A request's XML was refused: %s", refusal.c_str());
  Refuse(socket, "400 Bad Request", "XML " + refusal);
  return false;
}

int SoapIO::Impl::StaticParseHeader(struct soap* soap, const char* key, const char* value) {
  try {
    return SoapIO::Get(soap)->ParseHeader(soap, key, value);
  } catch (...) {
    return default_parse_header(soap, key, value);
  }
}

int SoapIO::Impl::StaticPostHeader(struct soap* soap, const char* key, const char* value) {
  try {
    return SoapIO::Get(soap)->PostHeader(soap, key, value);
  } catch (...) {
    return default_post_header(soap, key, value);
  }
}

int SoapIO::Impl::StaticResponse(struct soap* soap, int status, ULONG64 count) {
  try {
    return SoapIO::Get(soap)->Response(soap, status, static_cast<std::size_t>(count));
  } catch (...) {
    return default_response(soap, status, count);
  }
}

size_t SoapIO::Impl::Recv(struct soap* soap, char* buffer, size_t length) {
  soap->errnum = 0;
  // A request read beforehand ends where its body ends.
  std::size_t taken = 0;
  if (SoapData(soap).TakeInput(buffer, length, &taken))
    return taken;
  osa::TcpSocket* socket = SoapData(soap).GetSocket();
  if (!socket)
    return 0;
  for (;;) {
    try {
      const int n = socket->Recv(buffer, static_cast<unsigned>(length),
                                 static_cast<unsigned>(soap->recv_timeout));
      if (n >= 0)
        return static_cast<size_t>(n);
      soap->errnum = errno;
      return 0;
    } catch (const osa::SocketException& e) {
      switch (e.GetError()) {
        case osa::SocketException::kTimeout:
          soap->errnum = 0;
          return 0;
        case osa::SocketException::kSystemError:
          soap->errnum = EBADF;
          return 0;
        default:
          if (static_cast<int>(e.GetError()) == EINTR)
            continue;
          soap->errnum = static_cast<int>(e.GetError());
          return 0;
      }
    } catch (...) {
      soap->errnum = EBADF;
      return 0;
    }
  }
}

int SoapIO::Impl::Send(struct soap* soap, const char* data, size_t length) {
  soap->errnum = EBADF;
  osa::TcpSocket* socket = SoapData(soap).GetSocket();
  if (!socket)
    return SOAP_EOF;
  try {
    socket->SendAll(data, static_cast<unsigned>(length));
    soap->errnum = 0;
    return SOAP_OK;
  } catch (const osa::SocketException& e) {
    if (e.GetError() != osa::SocketException::kRequestError)
      soap->errnum = static_cast<int>(e.GetError());
  } catch (...) {
  }
  return SOAP_EOF;
}

int SoapIO::Impl::SendXmlGenerator(struct soap* soap, const char* data, size_t length) {
  static_cast<std::ostringstream*>(soap->user)->write(data, static_cast<std::streamsize>(length));
  return SOAP_OK;
}

int SoapIO::Impl::Connect(struct soap* soap, const char* /*endpoint*/, const char* host, int port) {
  try {
    SoapData(soap).NewSocket(host, port);
    return SOAP_OK;
  } catch (...) {
    core::Logger::GetLogger("SoapIO")->Error("Connect: unable to create new socket");
    return SOAP_EOF;
  }
}

int SoapIO::Impl::Close(struct soap* soap) {
  SoapData(soap).DeleteSocket();
  return SOAP_OK;
}

bool SoapIO::Impl::IsNotAuthorized(struct soap* soap) const {
  // Read without the runtime's accessors, which add missing parts.
  const SOAP_ENV__Fault* fault = soap->fault;
  if (soap->version == 2) {
    return fault->SOAP_ENV__Code && fault->SOAP_ENV__Code->SOAP_ENV__Subcode &&
           SameText(fault->SOAP_ENV__Code->SOAP_ENV__Subcode->SOAP_ENV__Value,
                    not_authorized.GetSubcode());
  }
  return SameText(fault->faultstring, not_authorized.what());
}

std::string SoapIO::Impl::Challenge() const {
  const std::string realm = std::string("realm=\"") + kRealm + "\"";
  if (security) {
    // A failing service still gets its client a challenge: Basic.
    try {
      if (security->AllowHttpDigest()) {
        const std::string nonce = security->GetNonce();
        return "Digest " + realm + ", nonce=\"" + nonce + "\", qop=\"auth,auth-int\"";
      }
    } catch (const std::exception& e) {
      logger->Warning("Digest challenge unavailable: %s", e.what());
    } catch (...) {
      logger->Warning("Digest challenge unavailable: %s", "unknown error");
    }
  }
  return "Basic " + realm;
}

SoapIO::SoapIO(VorlanEnv* env)
    : logger_(core::Logger::GetLogger("SoapIO")), impl_(std::make_unique<Impl>(env)) {}

SoapIO::~SoapIO() = default;

void SoapIO::CreateServer(const std::string& name, int port) {
  auto server = std::make_unique<osa::TcpServer>(name.c_str(), static_cast<uint16_t>(port));
  server->SetBufferSize(kBufferSize);
  impl_->server = std::move(server);
}

void SoapIO::StartServer(unsigned short backlog) {
  if (impl_->server)
    impl_->server->Start(impl_.get(), backlog);
}

void SoapIO::StopServer() {
  if (impl_->server)
    impl_->server->Stop();
}

void SoapIO::ServeConnection(osa::TcpSocket* socket) {
  impl_->AcceptSocket(socket);
}

void SoapIO::SetRequestTimeout(unsigned seconds) {
  impl_->request_timeout = seconds > 0 ? seconds : kDefaultRequestTimeout;
}

void SoapIO::SetStrictXml() {
  impl_->master->imode |= SOAP_XML_STRICT;
}

int SoapIO::ParseHeader(struct soap* soap, const char* key, const char* value) const {
  if (key && value) {
    SoapData data(soap);
    if (!soap_tag_cmp(key, "GATROL_TOKEN"))
      data.SaveGatrolToken(value);
    else if (!soap_tag_cmp(key, "X-Host"))
      data.SaveXHost(value);
    else if (!soap_tag_cmp(key, "X-Forwarded-Proto"))
      data.SaveHttps(std::strcmp(value, "https") == 0);
  }
  return default_parse_header(soap, key, value);
}

int SoapIO::PostHeader(struct soap* soap, const char* key, const char* value) const {
  if (key) {
    const std::string version = soap->http_version ? soap->http_version : "1.1";
    // The status of a reply without a socket comes as a CGI header, either as
    // name and value or (2.8) as one name "Status: 200 OK".
    if (!soap_tag_cmp(key, "Status") && value) {
      const std::string line = "HTTP/" + version + " " + value;
      return default_post_header(soap, line.c_str(), nullptr);
    }
    if (!value && !soap_tag_cmp(key, "Status: *")) {
      const std::string line = "HTTP/" + version + " " + (key + 8);
      return default_post_header(soap, line.c_str(), nullptr);
    }
  }
  return default_post_header(soap, key, value);
}

int SoapIO::Response(struct soap* soap, int status, std::size_t count) const {
  if (status == SOAP_FAULT && soap->fault && impl_->IsNotAuthorized(soap))
    status = SoapData(soap).IsWsse() ? 400 : 401;
  if (status != 401)
    return default_response(soap, status, count);
  const std::string challenge = impl_->Challenge();
  int error = PostHeader(soap, "Status", "401 Unauthorized");
  if (!error)
    error = PostHeader(soap, "WWW-Authenticate", challenge.c_str());
  if (!error)
    error = PostHeader(soap, "Server", "gSOAP/2.7");
  if (!error)
    error = soap_puthttphdr(soap, 401, count);
  if (!error)
    error = PostHeader(soap, nullptr, nullptr);
  return error;
}

SoapIO* SoapIO::Get(struct soap* soap) {
  VorlanEnv* env = SoapData(soap).GetEnv();
  if (!env)
    throw osa::Exception("Invalid type registered for imp" + TypeInfo::Of<SoapIO>().ToString());
  return &env->SummonImpAs<SoapIO>();
}

struct soap* SoapIO::DuplicateSoap(struct soap* source) {
  if (!source)
    return nullptr;
  struct soap* soap = soap_new();
  if (!soap)
    return nullptr;
  soap->fclosesocket = source->fclosesocket;
  soap->fshutdownsocket = source->fshutdownsocket;
  soap->faccept = source->faccept;
  soap->fparsehdr = source->fparsehdr;
  soap->fposthdr = source->fposthdr;
  soap->fresponse = source->fresponse;
  soap->fconnect = source->fconnect;
  soap->fsend = source->fsend;
  soap->frecv = source->frecv;
  soap->fclose = source->fclose;
  soap->encodingStyle = source->encodingStyle;
  soap->imode = source->imode;
  soap->omode = source->omode;
  soap->recv_timeout = source->recv_timeout;
  soap->maxlevel = source->maxlevel;
  return soap;
}

void SoapIO::Destroy(struct soap* soap, bool master) {
  if (!soap)
    return;
  try {
    if (!master) {
      soap->master = SOAP_INVALID_SOCKET;
      soap->plugins = nullptr;
    }
    soap_destroy(soap);
    soap_end(soap);
    SoapData(soap).Destroy();
    soap_free(soap);
  } catch (...) {
  }
}

struct soap* SoapIO::GetXmlGenerator() const {
  return impl_->GetSoapStruct(nullptr);
}

std::string SoapIO::FreeXmlGenerator(struct soap* generator, const void* object, const char* tag,
                                     int type) const {
  if (!generator)
    return {};
  auto* out = static_cast<std::ostringstream*>(generator->user);
  soap_markelement(generator, object, type);
  if (soap_begin_send(generator) == SOAP_OK) {
    soap_putelement_no_xsi_type(generator, object, tag, -1, type);
    soap_end_send(generator);
  }
  std::string text = out ? out->str() : std::string();
  generator->user = nullptr;
  delete out;
  Destroy(generator, false);
  return text;
}

soap_dom_element* SoapIO::ParseXmlString(struct soap* soap, const std::string& text) {
  std::istringstream in(text);
  soap->imode = SOAP_C_UTFSTRING;
  soap->is = &in;
  soap_dom_element* element = nullptr;
  if (soap_begin_recv(soap) == SOAP_OK) {
    element = soap_in_xsd__anyType(soap, nullptr, nullptr, nullptr);
    if (element && soap_end_recv(soap) != SOAP_OK)
      element = nullptr;
  }
  soap->is = nullptr;
  return element;
}

namespace {
IVorlanService* Spawn(VorlanEnv* env) {
  return new SoapIO(env);
}
const ImpRegistration<SoapIO> kRegistration(&Spawn);
}  // namespace

}  // namespace tavik::vorlan::imp

int soap_putelement_no_xsi_type(struct soap* soap, const void* object, const char* tag, int id,
                                int type) {
  const soap_mode saved = soap->mode;
  soap->mode |= SOAP_XML_NOTYPE;
  const int status = soap_putelement(soap, object, tag, id, type);
  soap->mode = saved;
  return status;
}
