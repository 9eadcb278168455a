#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "tavik/inet/HttpBase.h"
#include "tavik/inet/InetBase.h"

namespace tavik::inet {

class Url;

// An HTTP request: the decoded path, the raw query string, query and form
// parameters (names stored upper-cased, values decoded) and the cookies of
// its Cookie headers (names and values as sent). Getters of optional values
// return null when absent; the pointers stay valid until the entry changes.
// A value type, used by one thread at a time.
class HttpRequestBase : public InetBase, public HttpBase {
 public:
  HttpRequestBase();
  HttpRequestBase(const HttpRequestBase& other);
  ~HttpRequestBase() override;
  virtual HttpRequestBase& operator=(const HttpRequestBase& other);

  virtual std::string GetMethodName() const = 0;
  virtual void SetMethodName(const std::string& name) = 0;
  virtual std::string GetPath() const;
  virtual void SetPath(const std::string& path);
  virtual std::string GetQueryString() const;
  // Stores the text only; parameters are not parsed from it.
  virtual void SetQueryString(const std::string& query);
  // As HttpBase::SetHeader; a "Cookie" header also adds its cookies.
  void SetHeader(const std::string& name, const std::string& value) override;
  virtual const char* GetQueryParameter(const std::string& name) const;
  virtual void SetQueryParameter(const std::string& name, const std::string& value);
  virtual void RemoveQueryParameter(const std::string& name);
  virtual const char* GetFormParameter(const std::string& name) const;
  virtual void SetFormParameter(const std::string& name, const std::string& value);
  virtual void RemoveFormParameter(const std::string& name);
  // The form parameter when there is one, else the query parameter.
  virtual const char* GetFormOrQueryParameter(const std::string& name) const;

  // Path (decoded), query string, the header "HOST" ("host[:port]") and the
  // query parameters from `url`. A query piece without "=" throws
  // ParserException "BadRequest" after the rest has been set.
  void SetUrl(const Url& url);
  const char* GetCookie(const std::string& name) const;
  // An empty value removes the cookie.
  void SetCookie(const std::string& name, const std::string& value);
  // Adds the "name=value" pieces of a Cookie header value separated by ";".
  void ParseCookie(const std::string& text);

  using ParameterMap = std::map<std::string, std::string>;
  const char* GetParameter(const std::string& name, const ParameterMap& table) const;
  void SetParameter(const std::string& name, const std::string& value, ParameterMap& table);
  void RemoveParameter(const std::string& name, ParameterMap& table);

 private:
  std::string path_;
  std::string query_string_;
  ParameterMap query_parameters_;
  ParameterMap form_parameters_;
  std::map<std::string, std::string> cookies_;
};

// A request with its method: a known method is held as its code and always
// reads back in upper case; any other name is kept as given with kUnknown.
class HttpRequest : public HttpRequestBase {
 public:
  // Each code is the method's four letters, lowest byte first.
  enum Method : uint32_t {
    kGet = 0x54454748,
    kPost = 0x54534f50,
    kHead = 0x44414548,
    kPut = 0x54555048,
    kTrace = 0x45435254,
    kDelete = 0x454c4544,
    kOptions = 0x5354504f,
    kConnect = 0x4e4e4f43,
    kPatch = 0x43544150,
    kSubscribe = 0x53425553,
    kUnsubscribe = 0x55534e55,
    kUnknown = 0x574b4e55,
  };

  HttpRequest();
  HttpRequest(const HttpRequest& other);
  ~HttpRequest() override;

  std::string GetMethodName() const override;
  void SetMethodName(const std::string& name) override;
  HttpRequestBase& operator=(const HttpRequestBase& other) override;
  virtual HttpRequest& operator=(const HttpRequest& other);
  virtual unsigned int GetMethod() const;
  // Stores the code without any check.
  virtual void SetMethod(unsigned int method);

  // The code of a method name in any letter case; kUnknown for others.
  static Method GetMethodByName(const std::string& name);
  // "UNKNOWN" for a value without a name.
  static std::string GetNameForMethod(Method method);

 private:
  uint32_t method_ = kUnknown;
  std::string method_text_;
};

}  // namespace tavik::inet
