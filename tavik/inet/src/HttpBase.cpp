#include "tavik/inet/HttpBase.h"

#include <cstring>

#include "tavik/inet/ParserException.h"

namespace tavik::inet {

HttpBase::HttpBase() : body_(1, '\0') {}

HttpBase::HttpBase(const HttpBase& other) = default;

HttpBase& HttpBase::operator=(const HttpBase& other) = default;

HttpBase::~HttpBase() = default;

std::string HttpBase::GetProtocol() const {
  return protocol_;
}

void HttpBase::SetProtocol(const std::string& protocol) {
  if (protocol.size() > kMaxProtocol) {
    throw ParserException("proto exceeds max length");
  }
  protocol_ = protocol;
}

void HttpBase::SetHeader(const std::string& name, const std::string& value) {
  if (name.size() > kMaxHeaderName || value.size() > kMaxHeaderValue) {
    throw ParserException("BadRequest");
  }
  // An existing entry keeps the spelling it was created with.
  auto it = headers_.find(name);
  if (it != headers_.end()) {
    it->second = value;
  } else {
    headers_.emplace(name, value);
  }
}

void HttpBase::GetHeaders(const_iterator& first, const_iterator& last) const {
  first = headers_.begin();
  last = headers_.end();
}

const char* HttpBase::GetBody() const {
  return body_.data();
}

unsigned int HttpBase::GetBodyLength() const {
  return static_cast<unsigned int>(body_.size() - 1);
}

void HttpBase::SetBody(const char* text) {
  SetBody(text, text != nullptr ? static_cast<unsigned int>(std::strlen(text)) : 0u);
}

void HttpBase::SetBody(const char* data, unsigned int length) {
  if (length > kMaxBody) {
    throw ParserException("body exceeds max length");
  }
  std::vector<char> body;
  body.reserve(length + 1);
  if (length != 0) {
    body.assign(data, data + length);
  }
  body.push_back('\0');
  body_.swap(body);
}

void HttpBase::SetBody(const std::string& body) {
  // A string longer than the 32-bit length must not wrap into an accepted one.
  if (body.size() > kMaxBody) {
    throw ParserException("body exceeds max length");
  }
  SetBody(body.data(), static_cast<unsigned int>(body.size()));
}

const char* HttpBase::GetHeader(const std::string& name) const {
  auto it = headers_.find(name);
  return it != headers_.end() ? it->second.c_str() : nullptr;
}

void HttpBase::RemoveHeader(const std::string& name) {
  headers_.erase(name);
}

}  // namespace tavik::inet
