#include "tavik/inet/UpnpResponse.h"

#include "tavik/inet/ParserException.h"

namespace tavik::inet {

UpnpResponse::UpnpResponse() {
  SetProtocol("HTTP/1.1");
}

UpnpResponse::UpnpResponse(const UpnpResponse& other) = default;

UpnpResponse::~UpnpResponse() = default;

UpnpResponse& UpnpResponse::operator=(const UpnpResponse& other) {
  HttpResponse::operator=(static_cast<const HttpResponse&>(other));
  return *this;
}

void UpnpResponse::SetNamedHeader(const char* name, const char* text) {
  if (text == nullptr) {
    throw ParserException(std::string("Null value for header ") + name);
  }
  SetHeader(name, text);
}

const char* UpnpResponse::GetLocation() const {
  return GetHeader("LOCATION");
}
void UpnpResponse::SetLocation(const char* text) {
  SetNamedHeader("LOCATION", text);
}
const char* UpnpResponse::GetST() const {
  return GetHeader("ST");
}
void UpnpResponse::SetST(const char* text) {
  SetNamedHeader("ST", text);
}
const char* UpnpResponse::GetServer() const {
  return GetHeader("SERVER");
}
void UpnpResponse::SetServer(const char* text) {
  SetNamedHeader("SERVER", text);
}
const char* UpnpResponse::GetUSN() const {
  return GetHeader("USN");
}
void UpnpResponse::SetUSN(const char* text) {
  SetNamedHeader("USN", text);
}
const char* UpnpResponse::GetCatchControl() const {
  return GetHeader("CACHE-CONTROL");
}
void UpnpResponse::SetCatchControl(const char* text) {
  SetNamedHeader("CACHE-CONTROL", text);
}

}  // namespace tavik::inet
