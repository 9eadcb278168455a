#include "tavik/inet/HttpParser.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tavik/cutil/base64.h"
#include "tavik/inet/Url.h"

namespace tavik::inet {

namespace {

constexpr std::size_t kLineBufferSize = 4096;
// Characters a header line may take from the stream, its line end included.
constexpr std::streamsize kMaxHeaderLine = 4094;
constexpr std::size_t kMaxProtocolText = 64;
constexpr std::size_t kMaxStatusText = 32;
constexpr std::size_t kReadChunk = 4096;
// The body buffer of a response may not grow to this size.
constexpr std::size_t kMaxResponseBuffer = 1048577;

[[noreturn]] void ThrowBadRequest() {
  static const ParserException kBadRequest("BadRequest");
  throw kBadRequest;
}

// Reads one line into `buffer` (the line end taken, not stored) and returns
// the characters taken. A stream that has ended or failed gives an empty line.
std::streamsize ReadLine(std::istream& in, std::vector<char>& buffer) {
  buffer[0] = '\0';
  if (!in.good()) {
    return 0;
  }
  in.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  const std::streamsize taken = in.gcount();
  if (taken == 0) {
    buffer[0] = '\0';
  }
  return taken;
}

// Splits `text` in place at runs of `separator`, like strtok: leading and
// repeated separators give no empty parts.
std::vector<char*> Split(char* text, char separator) {
  std::vector<char*> parts;
  char* p = text;
  for (;;) {
    while (*p == separator) {
      ++p;
    }
    if (*p == '\0') {
      break;
    }
    parts.push_back(p);
    while (*p != '\0' && *p != separator) {
      ++p;
    }
    if (*p == '\0') {
      break;
    }
    *p++ = '\0';
  }
  return parts;
}

// Reads header lines up to the empty line into `message` through its
// HttpBase side (a request's override included). Calls `seen` with each name
// and value after it is stored.
template <class Seen>
void ReadHeaders(const HttpParser& parser, std::istream& in, std::vector<char>& buffer,
                 HttpBase& message, Seen&& seen) {
  for (;;) {
    const std::streamsize taken = ReadLine(in, buffer);
    if (taken > kMaxHeaderLine) {
      ThrowBadRequest();
    }
    chomp(buffer.data());
    if (buffer[0] == '\0') {
      return;
    }
    char* name = nullptr;
    char* value = nullptr;
    parser.ParseHeader(buffer.data(), name, value);
    message.SetHeader(name, value);
    seen(name, value);
  }
}

}  // namespace

void HttpParser::Parse(std::istream& in, HttpRequestBase& request) const {
  std::vector<char> buffer(kLineBufferSize, '\0');
  ReadLine(in, buffer);
  chomp(buffer.data());
  ParseRequestLine(buffer.data(), request);

  unsigned long content_length = 0;
  std::string content_type;
  ReadHeaders(*this, in, buffer, request, [&](const char* name, const char* value) {
    if (strcasecmp(name, "Content-Length") == 0) {
      char* end = nullptr;
      const unsigned long length = std::strtoul(value, &end, 10);
      if (end == value) {
        ThrowBadRequest();
      }
      content_length = length;
    } else if (strcasecmp(name, "Content-Type") == 0) {
      content_type = value;
    }
  });

  if (content_length == 0 || !in.good()) {
    return;
  }
  if (content_length > HttpBase::kMaxBody) {
    throw ParserException("body exceeds max length");
  }
  if (content_length >= buffer.size()) {
    buffer.resize(content_length + 1);
  }
  in.read(buffer.data(), static_cast<std::streamsize>(content_length));
  const std::string body(buffer.data(), static_cast<std::size_t>(in.gcount()));
  static_cast<HttpBase&>(request).SetBody(body);
  if (!body.empty() && strcasecmp(request.GetMethodName().c_str(), "POST") == 0 &&
      content_type == "application/x-www-form-urlencoded") {
    ParseQuery(request, body, true);
  }
}

void HttpParser::Parse(std::istream& in, HttpResponseBase& response) const {
  std::vector<char> buffer(kLineBufferSize, '\0');
  ReadLine(in, buffer);
  chomp(buffer.data());
  ParseResponseLine(buffer.data(), response);
  ReadHeaders(*this, in, buffer, response, [](const char*, const char*) {});

  std::vector<char> body;
  std::size_t count = 0;
  while (in.good()) {
    body.resize(count + kReadChunk + 1);
    in.read(body.data() + count, static_cast<std::streamsize>(kReadChunk));
    count += static_cast<std::size_t>(in.gcount());
    if (body.size() >= kMaxResponseBuffer) {
      throw ParserException("too much data");
    }
  }
  response.SetBody(body.data(), static_cast<unsigned int>(count));
}

void HttpParser::ParseRequestLine(char* line, HttpRequestBase& request) const {
  const std::vector<char*> parts = Split(line, ' ');
  if (parts.size() != 3) {
    ThrowBadRequest();
  }
  request.SetProtocol(parts[2]);
  request.SetMethodName(parts[0]);

  char* target = parts[1];
  while (*target == '?') {
    ++target;
  }
  if (*target == '\0') {
    return;  // nothing but "?"
  }
  char* question = std::strchr(target, '?');
  if (question != nullptr) {
    *question = '\0';
  }
  request.SetPath(Url::Decode(target));
  if (question == nullptr) {
    return;
  }
  // Only the one "?" ends the path; leading "#" characters of the rest are
  // skipped and the query ends at the next "#".
  char* query = question + 1;
  while (*query == '#') {
    ++query;
  }
  char* hash = std::strchr(query, '#');
  if (hash != nullptr) {
    *hash = '\0';
  }
  if (*query == '\0') {
    return;
  }
  request.SetQueryString(query);
  ParseQuery(request, query, false);
}

void HttpParser::ParseResponseLine(char* line, HttpResponseBase& response) const {
  const std::vector<char*> parts = Split(line, ' ');
  if (parts.size() < 2 || std::strlen(parts[0]) > kMaxProtocolText ||
      std::strlen(parts[1]) > kMaxStatusText) {
    ThrowBadRequest();
  }
  response.SetProtocol(parts[0]);
  response.SetCode(std::atoi(parts[1]));
}

void HttpParser::ParseHeader(char* line, char*& name, char*& value) const {
  char* p = line;
  while (*p == ':') {
    ++p;
  }
  if (*p == '\0') {
    ThrowBadRequest();
  }
  name = p;
  char* colon = std::strchr(p, ':');
  if (colon == nullptr) {
    // A line without a colon is a header with an empty value.
    value = p + std::strlen(p);
    return;
  }
  *colon = '\0';
  value = colon + 1;
  while (*value == ' ') {
    ++value;
  }
}

void HttpParser::ParseQuery(HttpRequestBase& request, std::string text, bool form) {
  while (!text.empty()) {
    const std::size_t separator = text.find_first_of("&;");
    std::string piece = text.substr(0, separator);
    text = separator == std::string::npos ? std::string() : text.substr(separator + 1);
    const std::size_t equals = piece.find('=');
    if (equals == std::string::npos) {
      ThrowBadRequest();
    }
    const std::string name = Url::Decode(piece.substr(0, equals));
    const std::string value = Url::Decode(piece.substr(equals + 1));
    if (form) {
      request.SetFormParameter(name, value);
    } else {
      request.SetQueryParameter(name, value);
    }
  }
}

std::istream& operator>>(std::istream& in, HttpRequestBase& request) {
  HttpParser parser;
  parser.Parse(in, request);
  return in;
}

std::istream& operator>>(std::istream& in, HttpResponseBase& response) {
  HttpParser parser;
  parser.Parse(in, response);
  return in;
}

}  // namespace tavik::inet
