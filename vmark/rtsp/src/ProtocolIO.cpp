#include "vmark/rtsp/ProtocolIO.h"

#include <ctime>

#include "vmark/rtsp/Split.h"
#include "vmark/rtsp/Uri.h"

namespace vmark::rtsp {

class ProtocolIO::InterleavedDataBinder : public InterleavedDataParser::InterleavedDataHandler {
 public:
  explicit InterleavedDataBinder(ProtocolIO* io) : io_(io) {}
  void handleInterleavedDataPacket(int channel, const std::uint8_t* data, int length) override {
    io_->server->handleInterleavedDataForSession(io_->sessionId, static_cast<std::uint8_t>(channel),
                                                 data, static_cast<std::uint16_t>(length));
  }

 private:
  ProtocolIO* io_;
};

ProtocolIO::ProtocolIO(RequestDispatcher* server)
    : server(server),
      interleavedParser(
          std::make_unique<InterleavedDataParser>(std::make_shared<InterleavedDataBinder>(this))) {}

ProtocolIO::~ProtocolIO() = default;

void ProtocolIO::handleReceivedData(TcpServer::Connection& connection, const char* data,
                                    std::size_t length) {
  TcpServer::Connection* previous = _pCurrentRequestTcpContext;
  _pCurrentRequestTcpContext = &connection;
  std::size_t pos = 0;
  while (pos < length) {
    std::size_t consumed = 0;
    processNextRequest(data + pos, length - pos, true, consumed);
    pos += consumed;
  }
  _pCurrentRequestTcpContext = previous;
}

void ProtocolIO::processNextRequest(const char* data, std::size_t length, bool readBody,
                                    std::size_t& consumed) {
  consumed = 0;
  try {
    interleavedParser->processStreamData(data, length, consumed);
  } catch (...) {
    // A frame nobody can take is dropped.
  }
  if (consumed > 0)
    return;
  std::string text;
  std::size_t count = 0;
  try {
    requestParser.processNextRequest(data, length, readBody, *this, text, count);
  } catch (...) {
    consumed += count;
    sendResponse(text);
    throw;
  }
  consumed += count;
  sendResponse(text);
}

void ProtocolIO::handleRequest(TextProtocolServer&, TextProtocol::Request& request, const char*,
                               std::size_t, TextProtocol::Response& response,
                               std::size_t& consumed) {
  consumed = 0;
  const std::string path = validateReqAndExtractPath(request);
  if (_pCurrentRequestTcpContext == nullptr)
    throw std::logic_error("no connection");
  // Read as "Required" (not "Require"): a standard Require is not checked.
  auto required = request.headers.find("Required");
  if (required != request.headers.end()) {
    const auto features = splitKeepEmpty(required->second, match_char(','));
    std::vector<std::string> unsupported;
    if (!server->supportsOptionalFeatures(features, request.method, path, unsupported)) {
      std::string joined;
      for (std::size_t i = 0; i < unsupported.size(); ++i) {
        joined += (i > 0 ? "," : "") + unsupported[i];
      }
      response.headers.erase("Unsupported");
      response.headers.emplace("Unsupported", joined);
      throw protocol_error("unsupported options: " + joined, OptionNotSupported);
    }
  }
  const RequestDispatcher::CallContext context(_pCurrentRequestTcpContext);
  bool ok = false;
  auto session = request.headers.find(RequestDispatcher::sSessionKey);
  if (session == request.headers.end()) {
    ok = server->callNonSessionMethod(context, request, path, response);
  } else {
    ok = server->callSessionMethod(context, request, path, session->second, response);
    if (!ok && response.code == NotImplemented) {
      ok = server->callNonSessionMethod(context, request, path, response);
    }
  }
  if (ok) {
    std::string candidate;
    auto answered = response.headers.find(RequestDispatcher::sSessionKey);
    if (answered != response.headers.end()) {
      candidate = answered->second.substr(0, answered->second.find(';'));
    }
    if (candidate != sessionId) {
      sessionId = candidate;
      if (!sessionId.empty())
        bindSessionToTcpConnection(sessionId);
    }
  }
  addDateStamp(response);
}

std::string ProtocolIO::validateReqAndExtractPath(const TextProtocol::RequestHeader& request) {
  if (!iequals(request.protocol, "RTSP")) {
    throw uri_error("Wrong protocol for server: " + request.protocol);
  }
  if (request.majorVersion != 1 || request.minorVersion != 0) {
    throw protocol_error("Incompatible version: " + std::to_string(request.majorVersion) + "." +
                             std::to_string(request.minorVersion),
                         RtspVersionNotSupported);
  }
  std::string host;
  int port = -1;
  std::string path;
  parseUri(request.uri, host, port, path);
  return path;
}

void ProtocolIO::initResponse(const TextProtocol::RequestHeader& request,
                              TextProtocol::ResponseHeader& response, ResponseCode code) {
  initResponseHeader(request, response, code);
}

void ProtocolIO::addDateStamp(TextProtocol::ResponseHeader& response) {
  // Formatted by hand: strftime's names follow the process's locale.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7],
                tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  response.headers.erase("Date");
  response.headers.emplace("Date", buf);
  response.reason = getResponseCodeMessage(static_cast<ResponseCode>(response.code));
}

void ProtocolIO::makeBadRequestErrorResponse(const TextProtocol::RequestHeader& request,
                                             TextProtocol::ResponseHeader& response) const {
  makeProtocolErrorResponse(request, response, BadRequest);
}

void ProtocolIO::makeInternalErrorResponse(const TextProtocol::RequestHeader& request,
                                           TextProtocol::ResponseHeader& response) const {
  makeProtocolErrorResponse(request, response, InternalServerError);
}

void ProtocolIO::makeProtocolErrorResponse(const TextProtocol::RequestHeader& request,
                                           TextProtocol::ResponseHeader& response, int code) const {
  try {
    initResponse(request, response, static_cast<ResponseCode>(code));
  } catch (...) {
    // A missing CSeq still leaves the status line.
  }
  addDateStamp(response);
}

void ProtocolIO::sendResponse(const std::string& text) {
  if (text.empty() || _pCurrentRequestTcpContext == nullptr)
    return;
  _pCurrentRequestTcpContext->writeAll(text);
}

void ProtocolIO::notifyError(const TextProtocol::Request& request, int code,
                             const std::string& text) {
  if (_pCurrentRequestTcpContext == nullptr)
    return;
  server->errorHandlingRtspRequest(request, _pCurrentRequestTcpContext->remoteEndpoint(),
                                   static_cast<ResponseCode>(code), text);
}

void ProtocolIO::bindSessionToTcpConnection(const std::string& id) {
  server->bindSessionToTcpConnection(id, _pCurrentRequestTcpContext);
}

}  // namespace vmark::rtsp
