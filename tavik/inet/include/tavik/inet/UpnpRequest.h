#pragma once

#include <cstdint>
#include <string>

#include "tavik/inet/HttpRequest.h"

namespace tavik::inet {

// An SSDP request datagram (the NOTIFY advertisement or the M-SEARCH query):
// an HTTP request with its own method code, the path "*", the protocol
// "HTTP/1.1" and the destination 239.255.255.250:1900 (the SSDP multicast
// group) until changed. It is written and read with the HTTP formatter and
// parser; only NOTIFY and M-SEARCH can be read into it.
//
// Getters return the header's value, null when the header is absent; the
// pointer stays valid until that header changes. Setters throw what
// HttpBase::SetHeader throws, and ParserException for a null text.
// A value type, used by one thread at a time.
class UpnpRequest : public HttpRequest {
 public:
  // Each code is the method's four letters, lowest byte first.
  enum UpnpMethod : uint32_t {
    kNotify = 0x46544f4e,
    kMSearch = 0x5245534d,
    kUnknownUpnp = 0x4f4b4e55,
  };

  UpnpRequest();
  UpnpRequest(const UpnpRequest& other);
  ~UpnpRequest() override;

  // "NOTIFY", "M-SEARCH", else "UNKNOWN".
  std::string GetMethodName() const override;
  // "NOTIFY" or "M-SEARCH" in any letter case; any other name throws
  // ParserException "Invalid Method" and leaves the code unchanged.
  void SetMethodName(const std::string& name) override;
  // The SSDP code; stored without a check.
  unsigned int GetMethod() const override;
  void SetMethod(unsigned int method) override;

  // Assignments from any request copy the SSDP code too when the other
  // request is an SSDP request.
  HttpRequestBase& operator=(const HttpRequestBase& other) override;
  HttpRequest& operator=(const HttpRequest& other) override;
  virtual UpnpRequest& operator=(const UpnpRequest& other);

  virtual const char* GetHost() const;
  virtual void SetHost(const char* text);
  virtual const char* GetMAN() const;
  virtual void SetMAN(const char* text);
  // The "MX" header as a number: 0 without leading digits, -1 when absent.
  virtual int GetMX() const;
  virtual void SetMX(int seconds);
  virtual const char* GetST() const;
  virtual void SetST(const char* text);
  virtual const char* GetNT() const;
  virtual void SetNT(const char* text);
  virtual const char* GetNTS() const;
  virtual void SetNTS(const char* text);
  virtual const char* GetServer() const;
  virtual void SetServer(const char* text);
  virtual const char* GetUSN() const;
  virtual void SetUSN(const char* text);
  virtual const char* GetLocation() const;
  virtual void SetLocation(const char* text);
  // The "CACHE-CONTROL" header.
  virtual const char* GetCatchControl() const;
  virtual void SetCatchControl(const char* text);

 private:
  void SetNamedHeader(const char* name, const char* text);

  uint32_t upnp_method_ = kUnknownUpnp;
};

}  // namespace tavik::inet
