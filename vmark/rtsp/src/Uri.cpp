#include "vmark/rtsp/Uri.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sstream>

#include "tavik/cutil/base64.h"
#include "vmark/rtsp/Split.h"
#include "vmark/rtsp/TextProtocol.h"

namespace vmark::rtsp {
namespace {

// Leading digits as strtol reads them, held to a range in which the callers'
// "- 1" cannot overflow.
int ToInt(const std::string& text) {
  long v = std::strtol(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long>(v, INT_MIN + 1L, INT_MAX));
}

}  // namespace

void parseUriImpl(const std::string& uri, std::string& host, int& port, std::string& path,
                  std::string* user, std::string* password) {
  if (uri == "*")
    return;
  if (uri.size() < 7 || !iequals(std::string_view(uri).substr(0, 7), "rtsp://")) {
    throw uri_error("Invalid protocol in uri: " + uri);
  }
  std::size_t p = 7;
  if (user != nullptr && password != nullptr) {
    const auto at = uri.find('@', p);
    if (at != std::string::npos) {
      const auto colon = uri.find(':', p);
      if (colon == std::string::npos || colon >= at) {
        *user = uri.substr(p, at - p);
      } else {
        *user = uri.substr(p, colon - p);
        *password = uri.substr(colon + 1, at - colon - 1);
      }
      p = at + 1;
    }
  }
  std::string authority;
  const auto slash = uri.find('/', p);
  if (slash != std::string::npos) {
    path = uri.substr(slash + 1);
    authority = uri.substr(p, slash - p);
  } else {
    authority = uri.substr(p);
  }
  host = authority;
  if (authority.empty())
    throw uri_error("Missing host portion of uri" + uri);
  std::string port_text;
  if (authority[0] == '[') {
    const auto close = authority.find(']', 1);
    if (close == std::string::npos)
      throw uri_error("bad format for ipv6 address in uri: " + uri);
    host = authority.substr(1, close - 1);
    const std::string rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':')
        throw uri_error("badly formatted uri: " + uri);
      port_text = rest.substr(1);
    }
  } else if (const auto colon = authority.find(':'); colon != std::string::npos) {
    host = authority.substr(0, colon);
    port_text = authority.substr(colon + 1);
  }
  port = port_text.empty() ? -1 : ToInt(port_text);
}

void parseUri(const std::string& uri, std::string& host, int& port, std::string& path) {
  std::string user;
  std::string password;
  parseUriImpl(uri, host, port, path, &user, &password);
}

void parseUriUsernamePassword(const std::string& uri, std::string& user, std::string& password,
                              std::string& host, int& port, std::string& path) {
  parseUriImpl(uri, host, port, path, &user, &password);
}

void splitUriPath(const std::string& path, std::vector<std::string>& parts) {
  try {
    parts = splitKeepEmpty(path, match_char('/'));
  } catch (const std::exception& e) {
    throw uri_error(std::string("Failed to parse path: ") + e.what());
  }
}

std::string base64Encode(const std::string& bytes) {
  if (bytes.empty() || bytes.size() > UINT32_MAX / 2)
    return {};
  const auto n = static_cast<std::uint32_t>(bytes.size());
  std::string text(base64_encode_len(bytes.data(), n), '\0');
  const auto written = base64_encode(bytes.data(), n, text.data(), text.size());
  text.resize(written);
  return text;
}

std::string base64Decode(const std::string& text) {
  if (text.empty() || text.size() > UINT32_MAX)
    return {};
  const auto n = static_cast<std::uint32_t>(text.size());
  std::string bytes(base64_decode_len(text.data(), n), '\0');
  const auto written =
      base64_decode(text.data(), n, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  bytes.resize(written);
  return bytes;
}

std::string getSubStreamName(int index, const std::string& prefix) {
  return prefix + std::to_string(static_cast<long long>(index) + 1);
}

std::string getPresentationPath(int index, const std::string& prefix, bool withSuffix,
                                const std::string& suffix) {
  return prefix + std::to_string(static_cast<long long>(index) + 1) +
         (withSuffix ? suffix : std::string());
}

std::string getPresentationUri(const boost::asio::ip::tcp::endpoint& endpoint, int index,
                               const std::string& prefix, bool withSuffix,
                               const std::string& suffix) {
  std::ostringstream out;
  out << "rtsp://" << endpoint << '/' << getPresentationPath(index, prefix, withSuffix, suffix);
  return out.str();
}

std::string getSubStreamUri(const boost::asio::ip::tcp::endpoint& endpoint, int index,
                            const std::string& prefix, bool withSuffix, const std::string& suffix,
                            int subStreamIndex, const std::string& subStreamPrefix) {
  return getPresentationUri(endpoint, index, prefix, withSuffix, suffix) + '/' +
         getSubStreamName(subStreamIndex, subStreamPrefix);
}

void getPresentationAndSubStreamIndexes(const std::string& path, const std::string& prefix,
                                        const std::string& suffix, int& presentationIndex,
                                        bool& hasSuffix, const std::string& subStreamPrefix,
                                        int& subStreamIndex) {
  std::vector<std::string> parts;
  splitUriPath(path, parts);
  if (parts.size() > 2)
    throw path_not_found_error("wrong number of parts in path: " + path);
  if (parts[0].compare(0, prefix.size(), prefix) != 0) {
    throw path_not_found_error("wrong presentation prefix: " + path);
  }
  std::string rest = parts[0].substr(prefix.size());
  if (rest.empty())
    throw path_not_found_error("missing presentation index: " + path);
  hasSuffix = false;
  if (rest.size() >= suffix.size() &&
      rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) == 0) {
    hasSuffix = true;
    rest.resize(rest.size() - suffix.size());
  }
  presentationIndex = ToInt(rest) - 1;
  if (parts.size() == 1) {
    subStreamIndex = -1;
    return;
  }
  if (parts[1].compare(0, subStreamPrefix.size(), subStreamPrefix) != 0) {
    throw path_not_found_error("missing sub-stream prefix: " + path);
  }
  subStreamIndex = ToInt(parts[1].substr(subStreamPrefix.size())) - 1;
}

}  // namespace vmark::rtsp
