#pragma once

#include "tavik/inet/HttpResponse.h"

namespace tavik::inet {

// An SSDP response datagram (the answer to a search): an HTTP response with
// the protocol "HTTP/1.1" and one getter and setter per SSDP header. The code
// stays 503 until the sender sets it (200 for a search answer). Headers
// without an operation of their own (EXT, DATE) are set with SetHeader.
//
// Getters return the header's value, null when the header is absent. Setters
// throw what HttpBase::SetHeader throws, and ParserException for a null text.
// A value type, used by one thread at a time.
class UpnpResponse : public HttpResponse {
 public:
  UpnpResponse();
  UpnpResponse(const UpnpResponse& other);
  ~UpnpResponse() override;

  using HttpResponse::operator=;
  virtual UpnpResponse& operator=(const UpnpResponse& other);

  virtual const char* GetLocation() const;
  virtual void SetLocation(const char* text);
  virtual const char* GetST() const;
  virtual void SetST(const char* text);
  virtual const char* GetServer() const;
  virtual void SetServer(const char* text);
  virtual const char* GetUSN() const;
  virtual void SetUSN(const char* text);
  // The "CACHE-CONTROL" header.
  virtual const char* GetCatchControl() const;
  virtual void SetCatchControl(const char* text);

 private:
  void SetNamedHeader(const char* name, const char* text);
};

}  // namespace tavik::inet
