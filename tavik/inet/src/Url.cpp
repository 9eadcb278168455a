#include "tavik/inet/Url.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tavik/cutil/url.h"

namespace tavik::inet {

Url::Url() = default;

Url::Url(const std::string& text) {
  std::unique_ptr<url_t, void (*)(url_t*)> split(url_alloc(text.c_str()), url_free);
  if (!split) {
    throw std::invalid_argument("Invalid uri: " + text);
  }
  if (split->scheme != nullptr) {
    scheme_ = split->scheme;
  }
  if (split->user != nullptr) {
    user_ = split->user;
  }
  if (split->password != nullptr) {
    password_ = split->password;
  }
  if (split->host != nullptr) {
    host_ = split->host;
  }
  if (split->port != nullptr) {
    port_ = std::atoi(split->port);
  }
  if (split->path != nullptr) {
    path_ = split->path;
  }
  if (split->query != nullptr) {
    query_ = split->query;
  }
}

Url::Url(const Url& other) = default;

Url& Url::operator=(const Url& other) {
  Url copy(other);
  swap(copy);
  return *this;
}

Url::~Url() = default;

void Url::swap(Url& other) noexcept {
  std::swap(scheme_, other.scheme_);
  std::swap(user_, other.user_);
  std::swap(password_, other.password_);
  std::swap(host_, other.host_);
  std::swap(port_, other.port_);
  std::swap(path_, other.path_);
  std::swap(query_, other.query_);
}

const std::string& Url::GetHost() const {
  return host_;
}

int Url::GetPort() const {
  return port_;
}

const std::string& Url::GetPath() const {
  return path_;
}

const std::string& Url::GetQuery() const {
  return query_;
}

void Url::GetIpAddr(_ipaddr_t& addr) const {
  addr.SetAddr(host_.c_str());
  addr.SetPort(static_cast<uint16_t>(port_));
}

std::string Url::ToString() const {
  std::string text;
  if (!scheme_.empty()) {
    text += scheme_ + "://";
  }
  if (!user_.empty()) {
    text += user_;
    if (!password_.empty()) {
      text += ":" + password_;
    }
    text += "@";
  }
  text += host_;
  if (port_ != 0) {
    text += ":" + std::to_string(port_);
  }
  text += path_;
  if (!query_.empty()) {
    text += "?" + query_;
  }
  return text;
}

std::string Url::Encode(const std::string& text) {
  if (text.empty()) {
    return std::string();
  }
  // Three bytes per input byte (every byte escaped) and the terminator; the
  // sizes are checked so that no length can wrap the 32-bit buffer size.
  if (text.size() > (UINT32_MAX - 1) / 3) {
    throw std::runtime_error("url_encode() failed");
  }
  std::vector<char> buffer(text.size() * 3 + 1);
  const int n = url_encode(text.data(), static_cast<uint32_t>(text.size()), buffer.data(),
                           static_cast<uint32_t>(buffer.size()));
  if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) {
    throw std::runtime_error("url_encode() failed");
  }
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::string Url::Decode(const std::string& text) {
  if (text.empty()) {
    return std::string();
  }
  if (text.size() >= UINT32_MAX) {
    throw std::runtime_error("url_decode() failed");
  }
  std::vector<char> buffer(text.size() + 1);
  const int n = url_decode(text.data(), static_cast<uint32_t>(text.size()), buffer.data(),
                           static_cast<uint32_t>(buffer.size()));
  if (n <= 0 || static_cast<std::size_t>(n) > buffer.size()) {
    throw std::runtime_error("url_decode() failed");
  }
  // The count includes the terminator; a decoded "%00" is kept as a byte.
  return std::string(buffer.data(), static_cast<std::size_t>(n) - 1);
}

}  // namespace tavik::inet
