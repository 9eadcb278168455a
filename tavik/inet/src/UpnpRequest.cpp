#include "tavik/inet/UpnpRequest.h"

#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include "tavik/inet/ParserException.h"

namespace tavik::inet {

UpnpRequest::UpnpRequest() {
  SetDest(_ipaddr_t("239.255.255.250:1900"));
  SetProtocol("HTTP/1.1");
  SetPath("*");
}

UpnpRequest::UpnpRequest(const UpnpRequest& other) = default;

UpnpRequest::~UpnpRequest() = default;

std::string UpnpRequest::GetMethodName() const {
  switch (upnp_method_) {
    case kNotify:
      return "NOTIFY";
    case kMSearch:
      return "M-SEARCH";
    default:
      return "UNKNOWN";
  }
}

void UpnpRequest::SetMethodName(const std::string& name) {
  if (strcasecmp(name.c_str(), "M-SEARCH") == 0) {
    upnp_method_ = kMSearch;
  } else if (strcasecmp(name.c_str(), "NOTIFY") == 0) {
    upnp_method_ = kNotify;
  } else {
    throw ParserException("Invalid Method");
  }
}

unsigned int UpnpRequest::GetMethod() const {
  return upnp_method_;
}

void UpnpRequest::SetMethod(unsigned int method) {
  upnp_method_ = method;
}

HttpRequestBase& UpnpRequest::operator=(const HttpRequestBase& other) {
  if (const auto* request = dynamic_cast<const HttpRequest*>(&other)) {
    return operator=(*request);
  }
  return HttpRequestBase::operator=(other);
}

HttpRequest& UpnpRequest::operator=(const HttpRequest& other) {
  if (const auto* upnp = dynamic_cast<const UpnpRequest*>(&other)) {
    return operator=(*upnp);
  }
  return HttpRequest::operator=(other);
}

UpnpRequest& UpnpRequest::operator=(const UpnpRequest& other) {
  if (this != &other) {
    HttpRequest::operator=(static_cast<const HttpRequest&>(other));
    upnp_method_ = other.upnp_method_;
  }
  return *this;
}

void UpnpRequest::SetNamedHeader(const char* name, const char* text) {
  if (text == nullptr) {
    throw ParserException(std::string("Null value for header ") + name);
  }
  SetHeader(name, text);
}

const char* UpnpRequest::GetHost() const {
  return GetHeader("HOST");
}
void UpnpRequest::SetHost(const char* text) {
  SetNamedHeader("HOST", text);
}
const char* UpnpRequest::GetMAN() const {
  return GetHeader("MAN");
}
void UpnpRequest::SetMAN(const char* text) {
  SetNamedHeader("MAN", text);
}

int UpnpRequest::GetMX() const {
  const char* value = GetHeader("MX");
  return value == nullptr ? -1 : atoi(value);
}

void UpnpRequest::SetMX(int seconds) {
  char text[16];
  snprintf(text, sizeof(text), "%d", seconds);
  SetHeader("MX", text);
}

const char* UpnpRequest::GetST() const {
  return GetHeader("ST");
}
void UpnpRequest::SetST(const char* text) {
  SetNamedHeader("ST", text);
}
const char* UpnpRequest::GetNT() const {
  return GetHeader("NT");
}
void UpnpRequest::SetNT(const char* text) {
  SetNamedHeader("NT", text);
}
const char* UpnpRequest::GetNTS() const {
  return GetHeader("NTS");
}
void UpnpRequest::SetNTS(const char* text) {
  SetNamedHeader("NTS", text);
}
const char* UpnpRequest::GetServer() const {
  return GetHeader("SERVER");
}
void UpnpRequest::SetServer(const char* text) {
  SetNamedHeader("SERVER", text);
}
const char* UpnpRequest::GetUSN() const {
  return GetHeader("USN");
}
void UpnpRequest::SetUSN(const char* text) {
  SetNamedHeader("USN", text);
}
const char* UpnpRequest::GetLocation() const {
  return GetHeader("LOCATION");
}
void UpnpRequest::SetLocation(const char* text) {
  SetNamedHeader("LOCATION", text);
}
const char* UpnpRequest::GetCatchControl() const {
  return GetHeader("CACHE-CONTROL");
}
void UpnpRequest::SetCatchControl(const char* text) {
  SetNamedHeader("CACHE-CONTROL", text);
}

}  // namespace tavik::inet
