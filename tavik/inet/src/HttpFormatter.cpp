#include "tavik/inet/HttpFormatter.h"

namespace tavik::inet {

namespace {

void WriteHeadersAndBody(std::ostream& out, const HttpBase& message) {
  HttpBase::const_iterator it;
  HttpBase::const_iterator end;
  message.GetHeaders(it, end);
  for (; it != end; ++it) {
    out << it->first << ": " << it->second << "\r\n";
  }
  out << "\r\n";
  if (message.GetBodyLength() != 0) {
    out.write(message.GetBody(), static_cast<std::streamsize>(message.GetBodyLength()));
  }
}

}  // namespace

void HttpFormatter::Format(std::ostream& out, const HttpRequestBase& request) const {
  out << request.GetMethodName() << ' ' << request.GetPath() << ' ' << request.GetProtocol()
      << "\r\n";
  WriteHeadersAndBody(out, request);
}

void HttpFormatter::Format(std::ostream& out, const HttpResponseBase& response) const {
  out << response.GetProtocol() << ' ' << response.GetCode() << ' ' << response.GetCodeText()
      << "\r\n";
  WriteHeadersAndBody(out, response);
}

std::ostream& operator<<(std::ostream& out, const HttpRequestBase& request) {
  HttpFormatter formatter;
  formatter.Format(out, request);
  return out;
}

std::ostream& operator<<(std::ostream& out, const HttpResponseBase& response) {
  HttpFormatter formatter;
  formatter.Format(out, response);
  return out;
}

}  // namespace tavik::inet
