#include "tavik/inet/HttpResponse.h"

#include <cstring>
#include <string>

#include "tavik/cutil/url.h"

namespace tavik::inet {

HttpResponseBase::HttpResponseBase() = default;

HttpResponseBase::HttpResponseBase(const HttpResponseBase& other) = default;

HttpResponseBase::~HttpResponseBase() = default;

void HttpResponseBase::SetBody(const char* text) {
  HttpBase::SetBody(text);
}

void HttpResponseBase::SetBody(const char* data, unsigned int length) {
  HttpBase::SetBody(data, length);
  SetHeader("Content-Length", std::to_string(GetBodyLength()));
}

void HttpResponseBase::SetBody(const std::string& body) {
  HttpBase::SetBody(body);
}

HttpResponseBase& HttpResponseBase::operator=(const HttpResponseBase& other) {
  if (this != &other) {
    InetBase::operator=(other);
    HttpBase::operator=(other);
  }
  return *this;
}

HttpResponse::HttpResponse() = default;

HttpResponse::HttpResponse(const HttpResponse& other) = default;

HttpResponse::~HttpResponse() = default;

void HttpResponse::SetCode(int code) {
  code_ = code;
}

int HttpResponse::GetCode() const {
  return code_;
}

std::string HttpResponse::GetCodeText() const {
  const char* text = http_strerr(code_);
  return std::strcmp(text, "UNKNOWN") == 0 ? std::string("Unknown") : std::string(text);
}

HttpResponseBase& HttpResponse::operator=(const HttpResponseBase& other) {
  if (const auto* response = dynamic_cast<const HttpResponse*>(&other)) {
    return operator=(*response);
  }
  return HttpResponseBase::operator=(other);
}

HttpResponse& HttpResponse::operator=(const HttpResponse& other) {
  if (this != &other) {
    HttpResponseBase::operator=(other);
    code_ = other.code_;
  }
  return *this;
}

}  // namespace tavik::inet
