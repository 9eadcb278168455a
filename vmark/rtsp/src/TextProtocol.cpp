#include "vmark/rtsp/TextProtocol.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <locale>
#include <sstream>

#include "vmark/rtsp/Split.h"

namespace vmark::rtsp {

const char* const CRLF = "\r\n";
const char* const gContentLengthField = "Content-Length";

namespace {

// Decimal value as strtol reads it (leading white space and a sign, digits up
// to the first other character, 0 without digits), held to the int range.
int ToInt(const std::string& text) {
  long v = std::strtol(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

}  // namespace

bool HeaderMapComparitor::operator()(const std::string& a, const std::string& b) const {
  const std::locale loc;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char ca = std::toupper(a[i], loc);
    const char cb = std::toupper(b[i], loc);
    if (ca != cb)
      return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
  }
  return a.size() < b.size();
}

std::string getLine(std::istream& in) {
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return line;
}

void parseHeaderLine(const std::string& line, std::string& name, std::string& value) {
  const auto colon = line.find(':');
  if (colon == std::string::npos)
    throw bad_request_error("bad header format: " + line);
  name = trim(std::string_view(line).substr(0, colon));
  value = trim(std::string_view(line).substr(colon + 1));
  if (name.empty() || value.empty())
    throw bad_request_error("bad header format: " + line);
}

void parseProtocolVersion(const std::string& text, std::string& protocol, int& major, int& minor) {
  const auto parts = splitKeepEmpty(text, match_either_char('/', '.'));
  if (parts.size() != 3) {
    throw bad_request_error("bad protocol version in status line: " + text);
  }
  protocol = parts[0];
  major = ToInt(parts[1]);
  minor = ToInt(parts[2]);
}

TextProtocol::~TextProtocol() = default;

void TextProtocol::resetParser() {
  sawHeaderLine = false;
  headerComplete = false;
  contentLength = 0;
  bodyBytesRead = 0;
  fieldCount = 0;
  lineBuffer.clear();
}

bool TextProtocol::processNextPacket(const char* data, std::size_t length, std::string* body,
                                     std::size_t& consumed) {
  if (!headerComplete && !processHeader(data, length, consumed))
    return false;
  if (body == nullptr)
    return true;
  return processBody(*body, data, length, consumed);
}

bool TextProtocol::processHeader(const char* data, std::size_t length, std::size_t& consumed) {
  while (consumed < length && !headerComplete) {
    lineBuffer.push_back(data[consumed]);
    ++consumed;
    const std::size_t n = lineBuffer.size();
    if (n >= 2 && lineBuffer[n - 2] == '\r' && lineBuffer[n - 1] == '\n') {
      std::string line = lineBuffer.substr(0, n - 2);
      lineBuffer.clear();
      if (!line.empty()) {
        sawHeaderLine = true;
        processHeaderLine(line);
      } else if (sawHeaderLine) {
        headerComplete = true;
      }
    } else if (n >= kMaxLineLength) {
      // The line cannot end within the limit any more.
      throw bad_request_error("line longer than " + std::to_string(kMaxLineLength) + " bytes");
    }
  }
  return headerComplete;
}

bool TextProtocol::processBody(std::string& body, const char* data, std::size_t length,
                               std::size_t& consumed) {
  if (contentLength < 1)
    return true;
  if (contentLength > kMaxBodyLength) {
    throw bad_request_error("body longer than " + std::to_string(kMaxBodyLength) + " bytes");
  }
  if (bodyBytesRead == 0)
    body.assign(static_cast<std::size_t>(contentLength), '\0');
  const std::size_t missing = static_cast<std::size_t>(contentLength - bodyBytesRead);
  const std::size_t n = std::min(missing, length - consumed);
  std::copy_n(data + consumed, n, body.begin() + bodyBytesRead);
  bodyBytesRead += static_cast<int>(n);
  consumed += n;
  return bodyBytesRead == contentLength;
}

void TextProtocol::processHeaderLine(const std::string& line, HeaderMap& headers) {
  if (++fieldCount > kMaxHeaderFields) {
    throw bad_request_error("more than " + std::to_string(kMaxHeaderFields) + " header fields");
  }
  std::string name;
  std::string value;
  parseHeaderLine(line, name, value);
  auto it = headers.find(name);
  if (it != headers.end()) {
    if (it->second.empty() || it->second.back() != ',')
      it->second += ',';
    it->second += value;
  } else {
    headers.emplace(name, value);
  }
  if (name == gContentLengthField)
    contentLength = ToInt(value);
}

void TextProtocolServer::resetParser() {
  TextProtocol::resetParser();
  request = Request();
}

void TextProtocolServer::processHeaderLine(const std::string& line) {
  if (!request.method.empty()) {
    processHeaderLine(line, request.headers);
    return;
  }
  const auto tokens = splitKeepEmpty(line, match_char(' '));
  if (tokens.size() < 3)
    throw bad_request_error("bad status line: " + line);
  request.method = tokens[0];
  if (tokens.size() == 3) {
    request.uri = tokens[1];
  } else {
    request.uri.clear();
    for (std::size_t i = 1; i + 1 < tokens.size(); ++i)
      request.uri += tokens[i] + ' ';
  }
  parseProtocolVersion(tokens.back(), request.protocol, request.majorVersion, request.minorVersion);
}

void TextProtocolServer::processNextRequest(const char* data, std::size_t length, bool readBody,
                                            RequestHandler& handler, std::string& responseText,
                                            std::size_t& consumed) {
  consumed = 0;
  Response response;
  // Builds the error answer from a copy of the request as far as it was
  // parsed, since finishRequest resets the parser; a failure to build it
  // still leaves a status line to send.
  auto answer = [&](auto make) {
    const Request parsed = request;
    try {
      make(parsed);
    } catch (...) {
    }
    responseText = finishRequest(response);
    return parsed;
  };
  try {
    if (!processNextPacket(data, length, readBody ? &request.body : nullptr, consumed))
      return;
    std::size_t handled = 0;
    try {
      handler.handleRequest(*this, request, data + consumed, length - consumed, response, handled);
    } catch (...) {
      consumed += handled;
      throw;
    }
    consumed += handled;
    responseText = finishRequest(response);
  } catch (const protocol_error& e) {
    const Request parsed =
        answer([&](const Request& r) { handler.makeProtocolErrorResponse(r, response, e.code); });
    handler.notifyError(parsed, response.code, e.what());
  } catch (const bad_request_error& e) {
    const Request parsed =
        answer([&](const Request& r) { handler.makeBadRequestErrorResponse(r, response); });
    handler.notifyError(parsed, response.code, e.what());
    throw;
  } catch (const std::exception& e) {
    const Request parsed =
        answer([&](const Request& r) { handler.makeInternalErrorResponse(r, response); });
    handler.notifyError(parsed, response.code, e.what());
    throw;
  } catch (...) {
    const Request parsed =
        answer([&](const Request& r) { handler.makeInternalErrorResponse(r, response); });
    handler.notifyError(parsed, response.code, "Unknown Error");
    throw;
  }
}

std::string TextProtocolServer::finishRequest(Response& response) {
  std::string text;
  if (!response.protocol.empty()) {
    if (!response.body.empty()) {
      response.headers.erase(gContentLengthField);
      response.headers.emplace(gContentLengthField, std::to_string(response.body.size()));
    }
    text = response.protocol + '/' + std::to_string(response.majorVersion) + '.' +
           std::to_string(response.minorVersion) + ' ' + std::to_string(response.code) + ' ' +
           response.reason + CRLF;
    for (const auto& [name, value] : response.headers)
      text += name + ": " + value + CRLF;
    text += CRLF;
    text += response.body;
  }
  resetParser();
  return text;
}

void TextProtocolClient::resetParser() {
  TextProtocol::resetParser();
  response = Response();
}

void TextProtocolClient::processHeaderLine(const std::string& line) {
  if (!response.protocol.empty()) {
    processHeaderLine(line, response.headers);
    return;
  }
  const auto tokens = splitKeepEmpty(line, match_char(' '));
  if (tokens.size() < 3)
    throw std::runtime_error("bad status line: " + line);
  parseProtocolVersion(tokens[0], response.protocol, response.majorVersion, response.minorVersion);
  response.code = ToInt(tokens[1]);
  response.reason = tokens[2];
  for (std::size_t i = 3; i < tokens.size(); ++i)
    response.reason += ' ' + tokens[i];
}

void TextProtocolClient::processNextResponse(const char* data, std::size_t length, bool readBody,
                                             ResponseHandler& handler, std::size_t& consumed) {
  consumed = 0;
  try {
    if (!processNextPacket(data, length, readBody ? &response.body : nullptr, consumed))
      return;
    std::size_t handled = 0;
    try {
      handler.handleResponse(*this, response, data + consumed, length - consumed, handled);
    } catch (...) {
      consumed += handled;
      resetParser();
      throw;
    }
    consumed += handled;
    resetParser();
  } catch (const std::exception& e) {
    handler.notifyError(response, e.what());
    throw;
  } catch (...) {
    handler.notifyError(response, "Unknown Error");
    throw;
  }
}

}  // namespace vmark::rtsp
