#include "tavik/cutil/url.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "PythonPeer.h"

namespace {

using tavik::cutil::testing::FromHex;
using tavik::cutil::testing::Lines;
using tavik::cutil::testing::RunPython;

std::string Encode(const std::string& in) {
  std::string out(3 * in.size() + 1, '#');
  int n = url_encode(in.data(), static_cast<uint32_t>(in.size()), out.data(),
                     static_cast<uint32_t>(out.size()));
  EXPECT_GE(n, 0);
  EXPECT_EQ(out[static_cast<size_t>(n)], '\0');
  return out.substr(0, static_cast<size_t>(n));
}

std::string Decode(const std::string& in) {
  std::string out(in.size() + 1, '#');
  int n = url_decode(in.data(), static_cast<uint32_t>(in.size()), out.data(),
                     static_cast<uint32_t>(out.size()));
  EXPECT_GT(n, 0);
  EXPECT_EQ(out[static_cast<size_t>(n - 1)], '\0');
  return out.substr(0, static_cast<size_t>(n - 1));
}

TEST(UrlTest, EncodeKeepsOnlyLettersAndDigits) {
  char out[16];
  EXPECT_EQ(url_encode("a/b c", 5, out, sizeof out), 7);
  EXPECT_STREQ(out, "a%2Fb+c");
  EXPECT_EQ(url_encode("/", 1, out, 4), 3);
  EXPECT_STREQ(out, "%2F");
  EXPECT_EQ(url_encode("/", 1, out, 3), -1);
  EXPECT_EQ(url_encode("a", 1, out, 3), -1);  // four bytes free before each byte
  EXPECT_EQ(Encode("-._~\xFF"), "%2D%2E%5F%7E%FF");
  EXPECT_EQ(Encode(std::string("a\0b", 3)), "a%00b");
}

TEST(UrlTest, DecodeCountsTerminator) {
  char out[16];
  EXPECT_EQ(url_decode("%41%%+%4", 8, out, sizeof out), 5);
  EXPECT_STREQ(out, "A% 4");
  EXPECT_EQ(url_decode("abcde", 5, out, 5), -1);
  EXPECT_EQ(url_decode("abcde", 5, out, 6), 6);
  EXPECT_EQ(url_decode("abcde", 5, out, 4), -1);

  const struct {
    std::string in;
    std::string out;
  } kCases[] = {
      {"%%", "%"},     {"%", ""},
      {"a%", "a"},     {"%4", "4"},
      {"%zz", "\xFF"}, {"%4z", "\xFF"},
      {"%z4", "\xF4"}, {"a+b", "a b"},
      {"%2b", "+"},    {"%00x", std::string("\0x", 2)},
      {"%%41", "%41"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Decode(c.in), c.out);
  }
}

// Empty input or a zero-sized output is 0 with nothing written; a missing
// buffer is -1. Both directions alike.
TEST(UrlTest, EncodeAndDecodeRefuseAlike) {
  using Codec = int (*)(const char*, uint32_t, char*, uint32_t);
  for (Codec codec : {url_encode, url_decode}) {
    SCOPED_TRACE(codec == url_encode ? "url_encode" : "url_decode");
    char out[16];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(codec("a", 0, out, sizeof out), 0);
    EXPECT_EQ(codec("a", 1, out, 0), 0);
    EXPECT_EQ(codec(nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(out[0], '#');
    EXPECT_EQ(codec(nullptr, 1, out, sizeof out), -1);
    EXPECT_EQ(codec("a", 1, nullptr, 4), -1);
  }
}

// Python's quote_plus with nothing safe differs from our encoding only in the
// four unreserved punctuation characters, which we encode as well; its
// unquote_plus must read back what we write, and we must read what it writes.
TEST(UrlTest, EncodingAgreesWithPythonUrllib) {
  const std::string out = RunPython(
      "import random, urllib.parse as u\n"
      "r = random.Random(5)\n"
      "for n in list(range(1, 40)) + [300]:\n"
      "    b = bytes(r.choice(b' azAZ09-._~/+%&=?\\x00\\x7f\\x80\\xff') if r.random() < .5\n"
      "              else r.getrandbits(8) for _ in range(n))\n"
      "    q = u.quote_plus(b, safe='')\n"
      "    ours = q.replace('-', '%2D').replace('.', '%2E').replace('_', '%5F')"
      ".replace('~', '%7E')\n"
      "    print(b.hex(), q, ours)\n");
  auto lines = Lines(out);
  ASSERT_EQ(lines.size(), 40u);
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    size_t sp1 = line.find(' ');
    size_t sp2 = line.find(' ', sp1 + 1);
    std::string bytes = FromHex(line.substr(0, sp1));
    std::string python = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string ours = line.substr(sp2 + 1);
    EXPECT_EQ(Encode(bytes), ours);
    EXPECT_EQ(Decode(python), bytes);
    EXPECT_EQ(Decode(ours), bytes);
  }
}

struct Parts {
  const char* scheme;
  const char* user;
  const char* password;
  const char* host;
  const char* port;
  const char* path;
  const char* query;
};

std::string Show(const char* s) {
  return s == nullptr ? "<null>" : "'" + std::string(s) + "'";
}

void ExpectParts(const url_t* url, const Parts& p) {
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(Show(url->scheme), Show(p.scheme));
  EXPECT_EQ(Show(url->user), Show(p.user));
  EXPECT_EQ(Show(url->password), Show(p.password));
  EXPECT_EQ(Show(url->host), Show(p.host));
  EXPECT_EQ(Show(url->port), Show(p.port));
  EXPECT_EQ(Show(url->path), Show(p.path));
  EXPECT_EQ(Show(url->query), Show(p.query));
}

TEST(UrlTest, AllocSplitsIntoParts) {
  const struct {
    const char* text;
    Parts parts;
  } kCases[] = {
      {"rtsp://[fe80::1]:8080/a/b?x=1",
       {"rtsp", nullptr, nullptr, "[fe80::1]", "8080", "/a/b", "x=1"}},
      {"rtsp://usr:pw@[fe80::1]:8080/a/b?x=1",
       {"rtsp", "usr", "pw", "[fe80::1]", "8080", "/a/b", "x=1"}},
      {"rtsp://usr@[fe80::1]:8080/a/b?x=1",
       {"rtsp", "usr", nullptr, "[fe80::1]", "8080", "/a/b", "x=1"}},
      {"rtsp://h", {"rtsp", nullptr, nullptr, "h", nullptr, nullptr, nullptr}},
      {"rtsp://h/?", {"rtsp", nullptr, nullptr, "h", nullptr, "/", ""}},
      {"  http://h:80?q/r#f", {"http", nullptr, nullptr, "h", "80", nullptr, "q/r#f"}},
      {"http://h:/p", {"http", nullptr, nullptr, "h", "", "/p", nullptr}},
      {"file:///etc/x", {"file", nullptr, nullptr, nullptr, nullptr, "/etc/x", nullptr}},
      {"mailto:me@host", {"mailto", "me", nullptr, "host", nullptr, nullptr, nullptr}},
      {"http:/one/two", {"http", nullptr, nullptr, "one", nullptr, "/two", nullptr}},
      {"http:///x", {"http", nullptr, nullptr, nullptr, nullptr, "/x", nullptr}},
      {"host:8080", {"host", nullptr, nullptr, "8080", nullptr, nullptr, nullptr}},
      {"rtsp://[::1]", {"rtsp", nullptr, nullptr, "[::1]", nullptr, nullptr, nullptr}},
      {"rtsp://[::1", {"rtsp", nullptr, nullptr, "[::1", nullptr, nullptr, nullptr}},
      {"rtsp://[::1/x]", {"rtsp", nullptr, nullptr, "[::1", nullptr, "/x]", nullptr}},
      {"rtsp://u:p@ss@h/x", {"rtsp", "u", "p@ss", "h", nullptr, "/x", nullptr}},
      {"rtsp://u@/x", {"rtsp", "u", nullptr, nullptr, nullptr, "/x", nullptr}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    url_t* url = url_alloc(c.text);
    ExpectParts(url, c.parts);
    url_free(url);
  }
  for (const char* bad : {"no-colon-here", "", "   ", "svn+ssh://h", "x-y://h", "://h", ":x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(url_alloc(bad), nullptr);
  }
  EXPECT_EQ(url_alloc(nullptr), nullptr);
  url_free(nullptr);
}

// Ordinary URLs split the same way by Python's urlsplit (which drops the
// brackets of an IPv6 host and reports absent parts as empty).
TEST(UrlTest, AllocAgreesWithPythonUrlsplit) {
  const char* kUrls[] = {
      "http://example.com/index.html?a=1&b=2",
      "rtsp://admin:secret@192.168.0.90:554/stream/live.sdp?codec=h264",
      "https://[2001:db8::7]:8443/x/y/z",
      "ftp://user@host/pub/",
      "http://host",
      "http://host:8080",
      "rtsp://h/?",
  };
  std::string script = "import urllib.parse as u\nfor s in [";
  for (const char* text : kUrls) {
    script += "'" + std::string(text) + "',";
  }
  script +=
      "]:\n"
      "    p = u.urlsplit(s)\n"
      "    print('|'.join(x if x is not None else '' for x in [p.scheme, p.username,"
      " p.password, p.hostname, str(p.port) if p.port else None, p.path, p.query]))\n";
  auto lines = Lines(RunPython(script));
  ASSERT_EQ(lines.size(), std::size(kUrls));
  for (size_t i = 0; i < std::size(kUrls); ++i) {
    SCOPED_TRACE(kUrls[i]);
    url_t* url = url_alloc(kUrls[i]);
    ASSERT_NE(url, nullptr);
    std::string host = url->host != nullptr ? url->host : "";
    if (!host.empty() && host.front() == '[') {
      host = host.substr(1, host.size() - 2);
    }
    auto str = [](const char* s) { return std::string(s != nullptr ? s : ""); };
    EXPECT_EQ(str(url->scheme) + "|" + str(url->user) + "|" + str(url->password) + "|" + host +
                  "|" + str(url->port) + "|" + str(url->path) + "|" + str(url->query),
              lines[i]);
    url_free(url);
  }
}

TEST(UrlTest, MacAddressText) {
  const struct {
    const char* text;
    int result;
  } kCases[] = {
      {"00:1a:2B:3c:4D:5e", 0},  {"00:1a:2B:3c:4D:5e and more", 0},
      {"00-1a-2b-3c-4d-5e", -1}, {"00:1a:2B:3c:4D:5", -1},
      {"00:1a:2B:3c:4D", -1},    {"0g:1a:2B:3c:4D:5e", -1},
      {"00:1a:2B:3c:4D: e", -1}, {"", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    unsigned char mac[6] = {};
    EXPECT_EQ(inet_parse_mac(c.text, mac), c.result);
    if (c.result == 0) {
      const unsigned char expected[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
      EXPECT_EQ(std::memcmp(mac, expected, 6), 0);
    }
  }
  unsigned char partial[6] = {};
  EXPECT_EQ(inet_parse_mac("12:34:zz:56:78:9a", partial), -1);
  EXPECT_EQ(partial[0], 0x12);
  EXPECT_EQ(partial[1], 0x34);

  const unsigned char mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  char buf[18];
  EXPECT_EQ(inet_strfmac(mac, buf), 17);
  EXPECT_STREQ(buf, "00:1A:2B:3C:4D:5E");
  unsigned char back[6];
  EXPECT_EQ(inet_parse_mac(buf, back), 0);
  EXPECT_EQ(std::memcmp(mac, back, 6), 0);
}

// The whole table, every other code of -1..999 (306 and 418 included) as
// "UNKNOWN", and Python's http.HTTPStatus as a second reader of the phrases.
TEST(UrlTest, StatusTextsAgreeWithPythonHttpStatus) {
  const std::map<int, std::string> kTexts = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Request Entity Too Large"},
      {414, "Request-URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Requested Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
  };
  for (int code = -1; code < 1000; ++code) {
    SCOPED_TRACE(code);
    const auto known = kTexts.find(code);
    EXPECT_STREQ(http_strerr(code), known != kTexts.end() ? known->second.c_str() : "UNKNOWN");
  }

  std::string script = "import http\nfor c in [";
  for (const auto& [code, text] : kTexts) {
    script += std::to_string(code) + ",";
  }
  script += "]:\n    print(c, http.HTTPStatus(c).phrase)\n";
  std::map<int, std::string> python;
  for (const auto& line : Lines(RunPython(script))) {
    size_t sp = line.find(' ');
    python[std::stoi(line.substr(0, sp))] = line.substr(sp + 1);
  }
  EXPECT_EQ(python, kTexts);
}

}  // namespace
