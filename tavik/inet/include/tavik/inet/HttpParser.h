#pragma once

#include <istream>
#include <string>

#include "tavik/inet/HttpRequest.h"
#include "tavik/inet/HttpResponse.h"
#include "tavik/inet/ParserException.h"

namespace tavik::inet {

// Reads one HTTP request or response from a stream into a message. Header
// lines are limited to 4094 characters with their line end; a request body
// is read as far as its Content-Length says (at most 1,048,576 bytes), a
// response body to the end of the stream (less than 1,044,480 bytes). An
// urlencoded POST body becomes form parameters. Failures throw
// ParserException; what was set before stays set. Failures of the stream
// itself are no exceptions: a failed stream reads as empty lines. No state.
class HttpParser {
 public:
  HttpParser() = default;
  virtual ~HttpParser() = default;

  virtual void Parse(std::istream& in, HttpRequestBase& request) const;
  virtual void Parse(std::istream& in, HttpResponseBase& response) const;
  virtual void ParseRequestLine(char* line, HttpRequestBase& request) const;
  virtual void ParseResponseLine(char* line, HttpResponseBase& response) const;
  virtual void ParseHeader(char* line, char*& name, char*& value) const;

  // Splits "name=value" pieces separated by "&" or ";" into query parameters
  // (or form parameters when `form`), both decoded. A piece without "="
  // throws ParserException "BadRequest"; earlier pieces stay set.
  static void ParseQuery(HttpRequestBase& request, std::string text, bool form);
};

std::istream& operator>>(std::istream& in, HttpRequestBase& request);
std::istream& operator>>(std::istream& in, HttpResponseBase& response);

}  // namespace tavik::inet
