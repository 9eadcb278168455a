#pragma once

#include <strings.h>

#include <map>
#include <string>
#include <vector>

namespace tavik::inet {

// Protocol text, headers and body shared by HTTP requests and responses.
//
// Header names compare without regard to case; an entry keeps the spelling
// of the call that created it, and the table iterates in case-insensitive
// ascending order. Limits: name 256, value 4096, protocol 64 characters, body
// 1,048,576 bytes; a refused call throws ParserException and changes nothing.
// A value type, used by one thread at a time.
class HttpBase {
 public:
  static constexpr std::size_t kMaxHeaderName = 256;
  static constexpr std::size_t kMaxHeaderValue = 4096;
  static constexpr std::size_t kMaxProtocol = 64;
  static constexpr unsigned int kMaxBody = 1048576;

  struct CaseInsensitive {
    bool operator()(const std::string& a, const std::string& b) const {
      return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
  };
  using HeaderMap = std::map<std::string, std::string, CaseInsensitive>;
  using const_iterator = HeaderMap::const_iterator;

  HttpBase();
  HttpBase(const HttpBase& other);
  HttpBase& operator=(const HttpBase& other);
  virtual ~HttpBase();

  virtual std::string GetProtocol() const;
  // Throws ParserException "proto exceeds max length" above 64 characters.
  virtual void SetProtocol(const std::string& protocol);
  // Throws ParserException "BadRequest" for a name above 256 or a value above
  // 4096 characters.
  virtual void SetHeader(const std::string& name, const std::string& value);
  virtual void GetHeaders(const_iterator& first, const_iterator& last) const;
  // The body bytes, always followed by a NUL that is not counted.
  virtual const char* GetBody() const;
  virtual unsigned int GetBodyLength() const;
  // strlen of the text; null is an empty body.
  virtual void SetBody(const char* text);
  // Throws ParserException "body exceeds max length" above 1,048,576 bytes.
  virtual void SetBody(const char* data, unsigned int length);
  virtual void SetBody(const std::string& body);

  // The value, or null; valid until the entry changes.
  const char* GetHeader(const std::string& name) const;
  void RemoveHeader(const std::string& name);

 private:
  std::string protocol_;
  HeaderMap headers_;
  std::vector<char> body_;
};

}  // namespace tavik::inet
