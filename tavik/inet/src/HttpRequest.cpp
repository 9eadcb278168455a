#include "tavik/inet/HttpRequest.h"

#include <string>

#include "tavik/core/StringUtil.h"
#include "tavik/inet/HttpParser.h"
#include "tavik/inet/Url.h"

namespace tavik::inet {

HttpRequestBase::HttpRequestBase() = default;

HttpRequestBase::HttpRequestBase(const HttpRequestBase& other) = default;

HttpRequestBase::~HttpRequestBase() = default;

HttpRequestBase& HttpRequestBase::operator=(const HttpRequestBase& other) {
  if (this != &other) {
    InetBase::operator=(other);
    HttpBase::operator=(other);
    path_ = other.path_;
    query_string_ = other.query_string_;
    query_parameters_ = other.query_parameters_;
    form_parameters_ = other.form_parameters_;
    cookies_ = other.cookies_;
  }
  return *this;
}

std::string HttpRequestBase::GetPath() const {
  return path_;
}

void HttpRequestBase::SetPath(const std::string& path) {
  path_ = path;
}

std::string HttpRequestBase::GetQueryString() const {
  return query_string_;
}

void HttpRequestBase::SetQueryString(const std::string& query) {
  query_string_ = query;
}

void HttpRequestBase::SetHeader(const std::string& name, const std::string& value) {
  HttpBase::SetHeader(name, value);
  std::string upper = name;
  core::StringUtil::ToUpper(upper);
  if (upper == "COOKIE") {
    ParseCookie(value);
  }
}

const char* HttpRequestBase::GetQueryParameter(const std::string& name) const {
  return GetParameter(name, query_parameters_);
}

void HttpRequestBase::SetQueryParameter(const std::string& name, const std::string& value) {
  SetParameter(name, value, query_parameters_);
}

void HttpRequestBase::RemoveQueryParameter(const std::string& name) {
  RemoveParameter(name, query_parameters_);
}

const char* HttpRequestBase::GetFormParameter(const std::string& name) const {
  return GetParameter(name, form_parameters_);
}

void HttpRequestBase::SetFormParameter(const std::string& name, const std::string& value) {
  SetParameter(name, value, form_parameters_);
}

void HttpRequestBase::RemoveFormParameter(const std::string& name) {
  RemoveParameter(name, form_parameters_);
}

const char* HttpRequestBase::GetFormOrQueryParameter(const std::string& name) const {
  const char* value = GetFormParameter(name);
  return value != nullptr ? value : GetQueryParameter(name);
}

void HttpRequestBase::SetUrl(const Url& url) {
  SetPath(Url::Decode(url.GetPath()));
  SetQueryString(url.GetQuery());
  std::string host = url.GetHost();
  if (url.GetPort() != 0) {
    host += ":" + std::to_string(url.GetPort());
  }
  SetHeader("HOST", host);
  HttpParser::ParseQuery(*this, GetQueryString(), false);
}

const char* HttpRequestBase::GetCookie(const std::string& name) const {
  auto it = cookies_.find(name);
  return it != cookies_.end() ? it->second.c_str() : nullptr;
}

void HttpRequestBase::SetCookie(const std::string& name, const std::string& value) {
  if (value.empty()) {
    cookies_.erase(name);
  } else {
    cookies_[name] = value;
  }
}

void HttpRequestBase::ParseCookie(const std::string& text) {
  constexpr auto kNone = std::string::npos;
  std::size_t p = 0;
  while (p != kNone) {
    const std::size_t s = text.find_first_not_of(" \t", p);
    const std::size_t e = text.find('=', s == kNone ? text.size() : s);
    const std::size_t c = text.find(';', s == kNone ? text.size() : s);
    if (s < e && e < c) {
      const std::size_t value_end = c == kNone ? text.size() : c;
      SetCookie(text.substr(s, e - s), text.substr(e + 1, value_end - e - 1));
    }
    p = c == kNone ? kNone : c + 1;
  }
}

const char* HttpRequestBase::GetParameter(const std::string& name,
                                          const ParameterMap& table) const {
  std::string key = name;
  core::StringUtil::ToUpper(key);
  auto it = table.find(key);
  return it != table.end() ? it->second.c_str() : nullptr;
}

void HttpRequestBase::SetParameter(const std::string& name, const std::string& value,
                                   ParameterMap& table) {
  std::string key = name;
  core::StringUtil::ToUpper(key);
  table[key] = value;
}

void HttpRequestBase::RemoveParameter(const std::string& name, ParameterMap& table) {
  std::string key = name;
  core::StringUtil::ToUpper(key);
  table.erase(key);
}

namespace {

struct MethodName {
  HttpRequest::Method method;
  const char* name;
};

constexpr MethodName kMethodNames[] = {
    {HttpRequest::kGet, "GET"},
    {HttpRequest::kPost, "POST"},
    {HttpRequest::kHead, "HEAD"},
    {HttpRequest::kPut, "PUT"},
    {HttpRequest::kTrace, "TRACE"},
    {HttpRequest::kDelete, "DELETE"},
    {HttpRequest::kOptions, "OPTIONS"},
    {HttpRequest::kConnect, "CONNECT"},
    {HttpRequest::kPatch, "PATCH"},
    {HttpRequest::kSubscribe, "SUBSCRIBE"},
    {HttpRequest::kUnsubscribe, "UNSUBSCRIBE"},
};

}  // namespace

HttpRequest::HttpRequest() = default;

HttpRequest::HttpRequest(const HttpRequest& other) = default;

HttpRequest::~HttpRequest() = default;

std::string HttpRequest::GetMethodName() const {
  if (method_ == kUnknown) {
    return method_text_;
  }
  return GetNameForMethod(static_cast<Method>(method_));
}

void HttpRequest::SetMethodName(const std::string& name) {
  method_ = GetMethodByName(name);
  if (method_ == kUnknown) {
    method_text_ = name;
  }
}

HttpRequestBase& HttpRequest::operator=(const HttpRequestBase& other) {
  if (const auto* request = dynamic_cast<const HttpRequest*>(&other)) {
    return operator=(*request);
  }
  return HttpRequestBase::operator=(other);
}

HttpRequest& HttpRequest::operator=(const HttpRequest& other) {
  if (this != &other) {
    HttpRequestBase::operator=(other);
    method_ = other.method_;
    method_text_ = other.method_text_;
  }
  return *this;
}

unsigned int HttpRequest::GetMethod() const {
  return method_;
}

void HttpRequest::SetMethod(unsigned int method) {
  method_ = method;
}

HttpRequest::Method HttpRequest::GetMethodByName(const std::string& name) {
  std::string upper = name;
  core::StringUtil::ToUpper(upper);
  for (const MethodName& m : kMethodNames) {
    if (upper == m.name) {
      return m.method;
    }
  }
  return kUnknown;
}

std::string HttpRequest::GetNameForMethod(Method method) {
  for (const MethodName& m : kMethodNames) {
    if (method == m.method) {
      return m.name;
    }
  }
  return "UNKNOWN";
}

}  // namespace tavik::inet
