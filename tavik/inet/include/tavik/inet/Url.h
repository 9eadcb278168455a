#pragma once

#include <string>

#include "tavik/inet/IpAddr.h"

namespace tavik::inet {

// A URL split into scheme, user, password, host (an IPv6 host keeps its
// brackets), port (0 when none) path and query. "#" has no special meaning.
// A value type.
class Url {
 public:
  Url();
  // Throws std::invalid_argument "Invalid uri: <text>" for a text that does
  // not begin with a scheme ("letters-and-digits:").
  explicit Url(const std::string& text);
  Url(const Url& other);
  Url& operator=(const Url& other);
  ~Url();
  void swap(Url& other) noexcept;

  const std::string& GetScheme() const { return scheme_; }
  const std::string& GetUser() const { return user_; }
  const std::string& GetPassword() const { return password_; }
  const std::string& GetHost() const;
  int GetPort() const;
  const std::string& GetPath() const;
  const std::string& GetQuery() const;
  // The host (without brackets) and the port into `addr`.
  void GetIpAddr(_ipaddr_t& addr) const;
  std::string ToString() const;

  // Replace one part; ToString writes them as given (an IPv6 host needs its
  // brackets, a port of 0 is left out).
  void SetScheme(const std::string& scheme) { scheme_ = scheme; }
  void SetHost(const std::string& host) { host_ = host; }
  void SetPort(int port) { port_ = port; }
  void SetPath(const std::string& path) { path_ = path; }

  // Form encoding: letters and digits kept, space as "+", others "%XX".
  // Throws std::runtime_error "url_encode() failed" should the text not fit.
  static std::string Encode(const std::string& text);
  // "%XX" gives that byte, "%%" a "%", "+" a space. Throws
  // std::runtime_error "url_decode() failed" should the text not fit.
  static std::string Decode(const std::string& text);

 private:
  std::string scheme_;
  std::string user_;
  std::string password_;
  std::string host_;
  int port_ = 0;
  std::string path_;
  std::string query_;
};

}  // namespace tavik::inet
