#include "vmark/rtsp/Uri.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "vmark/rtsp/TextProtocol.h"

namespace vmark::rtsp {
namespace {

TEST(UriTest, ParsesHostPortPathAndUser) {
  const struct {
    std::string uri;
    std::string host;
    int port;
    std::string path;
    std::string user;
    std::string password;
  } kCases[] = {
      {"rtsp://cam/stream1", "cam", -1, "stream1", "", ""},
      {"RTSP://cam:8554/stream1/track1", "cam", 8554, "stream1/track1", "", ""},
      {"rtsp://cam", "cam", -1, "<unset>", "", ""},
      {"rtsp://cam:12ab/x", "cam", 12, "x", "", ""},
      {"rtsp://cam:x/", "cam", 0, "", "", ""},
      {"rtsp://[fe80::1]:554/a", "fe80::1", 554, "a", "", ""},
      {"rtsp://[::1]/a", "::1", -1, "a", "", ""},
      {"rtsp://fe80::1/a", "fe80", 0, "a", "", ""},
      {"rtsp://:554/a", "", 554, "a", "", ""},
      {"rtsp://joe:se:cret@cam:99/p", "cam", 99, "p", "joe", "se:cret"},
      {"rtsp://joe@cam/p", "cam", -1, "p", "joe", "<unset>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.uri);
    std::string host;
    int port = 7;
    std::string path = "<unset>";
    std::string user;
    std::string password = "<unset>";
    parseUriUsernamePassword(c.uri, user, password, host, port, path);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(user, c.user);
    if (!c.user.empty()) {
      EXPECT_EQ(password, c.password);
    }
    std::string host2;
    int port2 = 7;
    std::string path2 = "<unset>";
    parseUri(c.uri, host2, port2, path2);
    EXPECT_EQ(host2, c.host);
    EXPECT_EQ(port2, c.port);
  }
  std::string host = "h";
  int port = 5;
  std::string path = "p";
  parseUri("*", host, port, path);
  EXPECT_EQ(host + std::to_string(port) + path, "h5p");
}

TEST(UriTest, RefusesMalformedUris) {
  const struct {
    std::string uri;
    std::string error;
  } kCases[] = {
      {"http://cam/a", "Invalid protocol in uri: http://cam/a"},
      {"rtsp:/", "Invalid protocol in uri: rtsp:/"},
      {"rtsp:///a", "Missing host portion of urirtsp:///a"},
      {"rtsp://[fe80::1/a", "bad format for ipv6 address in uri: rtsp://[fe80::1/a"},
      {"rtsp://[fe80::1]x/a", "badly formatted uri: rtsp://[fe80::1]x/a"},
  };
  for (const auto& c : kCases) {
    std::string host;
    int port = 0;
    std::string path;
    try {
      parseUri(c.uri, host, port, path);
      ADD_FAILURE() << c.uri;
    } catch (const uri_error& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

TEST(UriTest, SplitsPathsKeepingEmptySegments) {
  const struct {
    std::string path;
    std::vector<std::string> parts;
  } kCases[] = {
      {"", {""}},
      {"a/b", {"a", "b"}},
      {"/a//b/", {"", "a", "", "b", ""}},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> parts{"old"};
    splitUriPath(c.path, parts);
    EXPECT_EQ(parts, c.parts) << c.path;
  }
}

TEST(UriTest, NamesPresentationsFromOneAndReadsThemBack) {
  using boost::asio::ip::make_address;
  const boost::asio::ip::tcp::endpoint v4(make_address("10.0.0.7"), 554);
  const boost::asio::ip::tcp::endpoint v6(make_address("fe80::1"), 8554);
  EXPECT_EQ(getPresentationUri(v4, 0, "stream", false, "x"), "rtsp://10.0.0.7:554/stream1");
  EXPECT_EQ(getPresentationUri(v6, 2, "stream", true, "x"), "rtsp://[fe80::1]:8554/stream3x");
  EXPECT_EQ(getSubStreamUri(v4, 0, "stream", false, "", 1, "track"),
            "rtsp://10.0.0.7:554/stream1/track2");

  const struct {
    std::string path;
    std::string suffix;
    int presentation;
    bool suffixSeen;
    int subStream;
    std::string error;
  } kCases[] = {
      {"stream2/track1", "", 1, true, 0, ""},
      {"stream2", "", 1, true, -1, ""},
      {"stream12_rec", "_rec", 11, true, -1, ""},
      {"stream1", "_rec", 0, false, -1, ""},
      {"stream2/track", "", 1, true, -1, ""},
      {"stream1/track1/x", "", 0, false, 0, "wrong number of parts in path: stream1/track1/x"},
      {"live1", "", 0, false, 0, "wrong presentation prefix: live1"},
      {"stream", "", 0, false, 0, "missing presentation index: stream"},
      {"stream1/audio1", "", 0, false, 0, "missing sub-stream prefix: stream1/audio1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    int presentation = 99;
    bool suffix = false;
    int sub = 99;
    try {
      getPresentationAndSubStreamIndexes(c.path, "stream", c.suffix, presentation, suffix, "track",
                                         sub);
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(presentation, c.presentation);
      EXPECT_EQ(suffix, c.suffixSeen);
      EXPECT_EQ(sub, c.subStream);
    } catch (const path_not_found_error& e) {
      EXPECT_EQ(e.what(), c.error);
      EXPECT_EQ(e.code, 404);
    }
  }
}

std::string Python(const std::string& code) {
  const std::string cmd = std::string(TAVIK_PYTHON) + " -c '" + code + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0)
    out.append(buf, n);
  return out;
}

TEST(UriTest, Base64AgreesWithPython) {
  std::string all;
  for (int i = 0; i < 256; ++i)
    all += static_cast<char>(i);
  const std::string inputs[] = {"", "a", "ab", "abc", "abcd", all, all.substr(7)};
  for (const auto& in : inputs) {
    std::string hex;
    char b[3];
    for (unsigned char c : in) {
      std::snprintf(b, sizeof b, "%02x", c);
      hex += b;
    }
    const std::string expected =
        Python("import base64,sys; sys.stdout.write(base64.b64encode(bytes.fromhex(\"" + hex +
               "\")).decode())");
    EXPECT_EQ(base64Encode(in), expected) << hex;
    EXPECT_EQ(base64Decode(expected), in) << hex;
  }
  EXPECT_EQ(base64Decode("YQ=="), "a");
  EXPECT_EQ(base64Decode("YWI="), "ab");
  EXPECT_EQ(base64Decode("YWJj\r\nYQ"), "abc");
}

}  // namespace
}  // namespace vmark::rtsp
