#pragma once

#include <string>

#include "tavik/inet/HttpBase.h"
#include "tavik/inet/InetBase.h"

namespace tavik::inet {

// An HTTP response. Setting a body also sets the header "Content-Length" to
// its length. A value type, used by one thread at a time.
class HttpResponseBase : public InetBase, public HttpBase {
 public:
  HttpResponseBase();
  HttpResponseBase(const HttpResponseBase& other);
  ~HttpResponseBase() override;

  virtual void SetCode(int code) = 0;
  virtual int GetCode() const = 0;
  virtual std::string GetCodeText() const = 0;
  void SetBody(const char* text) override;
  void SetBody(const char* data, unsigned int length) override;
  void SetBody(const std::string& body) override;
  virtual HttpResponseBase& operator=(const HttpResponseBase& other);
};

// A response with its status code, 503 until set.
class HttpResponse : public HttpResponseBase {
 public:
  HttpResponse();
  HttpResponse(const HttpResponse& other);
  ~HttpResponse() override;

  void SetCode(int code) override;
  int GetCode() const override;
  // The reason phrase of the code; "Unknown" for codes without one.
  std::string GetCodeText() const override;
  HttpResponseBase& operator=(const HttpResponseBase& other) override;
  virtual HttpResponse& operator=(const HttpResponse& other);

 private:
  int code_ = 503;
};

}  // namespace tavik::inet
