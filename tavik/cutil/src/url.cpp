#include "tavik/cutil/url.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tavik/cutil/base64.h"

namespace {

enum UrlPart { kScheme, kUser, kPassword, kHost, kPort, kPath, kQuery, kPartCount };

// Copies [begin, end) into part; false when memory runs out.
bool SetPart(char** parts, UrlPart part, const char* begin, const char* end) {
  parts[part] = strndup(begin, static_cast<size_t>(end - begin));
  return parts[part] != nullptr;
}

// The refusals url_encode and url_decode share: 0 when there is nothing to do
// (nothing is written), -1 for a missing buffer, 1 when the call goes on.
int CheckBuffers(const char* in, uint32_t inlen, const char* out, uint32_t outsize) {
  if (inlen == 0 || outsize == 0) {
    return 0;
  }
  return in == nullptr || out == nullptr ? -1 : 1;
}

bool IsHexDigit(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

extern "C" {

int url_encode(const char* in, uint32_t inlen, char* out, uint32_t outsize) {
  if (const int go = CheckBuffers(in, inlen, out, outsize); go <= 0) {
    return go;
  }
  uint32_t n = 0;
  for (uint32_t i = 0; i < inlen; ++i) {
    // Room for the longest encoding (three bytes) and the terminator.
    if (outsize - n < 4) {
      return -1;
    }
    auto c = static_cast<unsigned char>(in[i]);
    if (std::isalnum(c)) {
      out[n++] = static_cast<char>(c);
    } else if (c == ' ') {
      out[n++] = '+';
    } else {
      out[n++] = '%';
      out[n++] = static_cast<char>(int2hex(c >> 4));
      out[n++] = static_cast<char>(int2hex(c & 15));
    }
  }
  out[n] = '\0';
  return static_cast<int>(n);
}

int url_decode(const char* in, uint32_t inlen, char* out, uint32_t outsize) {
  if (const int go = CheckBuffers(in, inlen, out, outsize); go <= 0) {
    return go;
  }
  uint32_t n = 0;
  for (uint32_t i = 0; i < inlen;) {
    char c = in[i];
    if (c == '%') {
      if (i + 1 < inlen && in[i + 1] == '%') {
        c = '%';
        i += 2;
      } else if (inlen - i > 2) {
        c = static_cast<char>(((hex2int(static_cast<unsigned char>(in[i + 1])) << 4) & 255) |
                              hex2int(static_cast<unsigned char>(in[i + 2])));
        i += 3;
      } else {
        ++i;  // a '%' too close to the end stands for nothing
        continue;
      }
    } else {
      if (c == '+') {
        c = ' ';
      }
      ++i;
    }
    if (n >= outsize) {
      return -1;
    }
    out[n++] = c;
  }
  if (n >= outsize) {
    return -1;
  }
  out[n++] = '\0';
  return static_cast<int>(n);
}

url_t* url_alloc(const char* text) {
  if (text == nullptr) {
    return nullptr;
  }
  auto* url = static_cast<url_t*>(std::calloc(1, sizeof(url_t)));
  char** parts = static_cast<char**>(std::calloc(kPartCount, sizeof(char*)));
  if (url == nullptr || parts == nullptr) {
    std::free(url);
    std::free(parts);
    return nullptr;
  }
  url->parts_ = parts;

  const char* p = text;
  while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) {
    ++p;
  }
  const char* scheme_end = p;
  while (std::isalnum(static_cast<unsigned char>(*scheme_end))) {
    ++scheme_end;
  }
  bool ok = scheme_end != p && *scheme_end == ':' && SetPart(parts, kScheme, p, scheme_end);
  if (ok) {
    p = scheme_end + 1;
    for (int i = 0; i < 2 && *p == '/'; ++i) {
      ++p;
    }
    const char* auth_end = p + std::strcspn(p, "/?");
    const char* host = p;
    // The last '@' of the authority ends the user information, so that a
    // password may hold an '@' of its own.
    const char* at = nullptr;
    for (const char* q = p; q < auth_end; ++q) {
      if (*q == '@') {
        at = q;
      }
    }
    if (at != nullptr) {
      const char* colon = static_cast<const char*>(std::memchr(p, ':', at - p));
      if (colon != nullptr) {
        ok = SetPart(parts, kUser, p, colon) && SetPart(parts, kPassword, colon + 1, at);
      } else {
        ok = SetPart(parts, kUser, p, at);
      }
      host = at + 1;
    }
    const char* host_end = auth_end;
    const char* port = nullptr;
    if (ok && host < auth_end) {
      if (*host == '[') {
        const char* close = static_cast<const char*>(std::memchr(host, ']', auth_end - host));
        if (close != nullptr) {
          host_end = close + 1;
          if (host_end < auth_end) {
            port = host_end + 1;  // the character after ']' is normally ':'
          }
        }
      } else {
        const char* colon = static_cast<const char*>(std::memchr(host, ':', auth_end - host));
        if (colon != nullptr) {
          host_end = colon;
          port = colon + 1;
        }
      }
      ok = SetPart(parts, kHost, host, host_end) &&
           (port == nullptr || SetPart(parts, kPort, port, auth_end));
    }
    if (ok && *auth_end == '/') {
      const char* path_end = auth_end + std::strcspn(auth_end, "?");
      ok = SetPart(parts, kPath, auth_end, path_end);
      auth_end = path_end;
    }
    if (ok && *auth_end == '?') {
      ok = SetPart(parts, kQuery, auth_end + 1, auth_end + 1 + std::strlen(auth_end + 1));
    }
  }
  if (!ok) {
    url_free(url);
    return nullptr;
  }
  url->scheme = parts[kScheme];
  url->user = parts[kUser];
  url->password = parts[kPassword];
  url->host = parts[kHost];
  url->port = parts[kPort];
  url->path = parts[kPath];
  url->query = parts[kQuery];
  return url;
}

void url_free(url_t* url) {
  if (url == nullptr) {
    return;
  }
  if (url->parts_ != nullptr) {
    for (int i = 0; i < kPartCount; ++i) {
      std::free(url->parts_[i]);
    }
    std::free(url->parts_);
  }
  std::free(url);
}

int inet_parse_mac(const char* text, unsigned char mac[6]) {
  if (text == nullptr || mac == nullptr || std::strlen(text) < 16) {
    return -1;
  }
  for (int offset = 2; offset <= 14; offset += 3) {
    if (text[offset] != ':') {
      return -1;
    }
  }
  // Offset 16 is at most the terminator here, which fails the digit test.
  for (int i = 0; i < 6; ++i) {
    const char* pair = text + 3 * i;
    if (!IsHexDigit(pair[0]) || !IsHexDigit(pair[1])) {
      return -1;
    }
    mac[i] = static_cast<unsigned char>(hex2int(static_cast<unsigned char>(pair[0])) << 4 |
                                        hex2int(static_cast<unsigned char>(pair[1])));
  }
  return 0;
}

int inet_strfmac(const unsigned char mac[6], char* buf) {
  return std::sprintf(buf, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                      mac[5]);
}

const char* http_strerr(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request-URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "UNKNOWN";
  }
}

}  // extern "C"
