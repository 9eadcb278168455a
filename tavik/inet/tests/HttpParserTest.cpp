#include "tavik/inet/HttpParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "tavik/inet/HttpFormatter.h"

namespace tavik::inet {
namespace {

// Parses `text` as a request; the ParserException text, "" on success.
std::string ParseRequest(const std::string& text, HttpRequest& request) {
  std::istringstream in(text);
  try {
    in >> request;
  } catch (const ParserException& e) {
    return e.what();
  }
  return "";
}

std::string ParseResponse(const std::string& text, HttpResponse& response) {
  std::istringstream in(text);
  try {
    in >> response;
  } catch (const ParserException& e) {
    return e.what();
  }
  return "";
}

TEST(HttpParserTest, ReadsRequestLineHeadersAndQuery) {
  HttpRequest request;
  ASSERT_EQ(ParseRequest("GET /a%20b?x=1&y=%41 HTTP/1.1\r\nHost: h\r\n\r\n", request), "");
  EXPECT_EQ(request.GetMethod(), HttpRequest::kGet);
  EXPECT_EQ(request.GetPath(), "/a b");
  EXPECT_EQ(request.GetQueryString(), "x=1&y=%41");
  EXPECT_STREQ(request.GetQueryParameter("X"), "1");
  EXPECT_STREQ(request.GetQueryParameter("Y"), "A");
  EXPECT_EQ(request.GetProtocol(), "HTTP/1.1");
  EXPECT_STREQ(request.GetHeader("Host"), "h");
  EXPECT_EQ(request.GetBodyLength(), 0u);
}

TEST(HttpParserTest, RequestLines) {
  const struct {
    const char* line;
    const char* error;
    const char* path;
    const char* query;
  } kCases[] = {
      {"GET  /x   HTTP/1.0", "", "/x", ""},
      {"GET /x", "BadRequest", "", ""},
      {"GET /x HTTP/1.1 extra", "BadRequest", "", ""},
      {"", "BadRequest", "", ""},
      {"GET /a#top HTTP/1.1", "", "/a#top", ""},
      {"GET /a?b=1#top HTTP/1.1", "", "/a", "b=1"},
      {"GET /x?flag HTTP/1.1", "BadRequest", "/x", "flag"},
      {"GET ??? HTTP/1.1", "", "", ""},
      {"GET /a? HTTP/1.1", "", "/a", ""},
      {"GET\t/x HTTP/1.1", "BadRequest", "", ""},
      {"GET /x HTTP/1.1\r", "", "/x", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    HttpRequest request;
    EXPECT_EQ(ParseRequest(std::string(c.line) + "\n\r\n", request), c.error);
    EXPECT_EQ(request.GetPath(), c.path);
    EXPECT_EQ(request.GetQueryString(), c.query);
  }
}

TEST(HttpParserTest, HeaderLines) {
  const struct {
    std::string line;
    const char* error;
    const char* name;
    const char* value;
  } kCases[] = {
      {"Name:value", "", "Name", "value"},
      {"Name:   value   ", "", "Name", "value   "},
      {"Name:\tv", "", "Name", "\tv"},
      {"::Name: a:b", "", "Name", "a:b"},
      {":::", "BadRequest", nullptr, nullptr},
      {"NoColon", "", "NoColon", ""},
      {"X:" + std::string(4090, 'v'), "", "X", nullptr},  // 4092 + CR LF
      {"X:" + std::string(4091, 'v'), "BadRequest", nullptr, nullptr},
      {"X:" + std::string(5000, 'v'), "BadRequest", nullptr, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line.substr(0, 20));
    HttpRequest request;
    EXPECT_EQ(ParseRequest("GET / HTTP/1.1\r\n" + c.line + "\r\n\r\n", request), c.error);
    if (c.name != nullptr && c.value != nullptr) {
      EXPECT_STREQ(request.GetHeader(c.name), c.value);
    } else if (c.name != nullptr) {
      ASSERT_NE(request.GetHeader(c.name), nullptr);
      EXPECT_EQ(std::strlen(request.GetHeader(c.name)), 4090u);
    }
  }
}

TEST(HttpParserTest, RequestBodies) {
  const struct {
    const char* method;
    const char* headers;
    const char* body;
    const char* error;
    unsigned length;
    bool form;
  } kCases[] = {
      {"POST", "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n",
       "a=1&b=2", "", 7, true},
      {"post", "content-type: application/x-www-form-urlencoded\r\ncontent-length: 7\r\n",
       "a=1&b=2", "", 7, true},
      {"POST",
       "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\nContent-Length: 7\r\n",
       "a=1&b=2", "", 7, false},
      {"PUT", "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n", "a=1&b=2",
       "", 7, false},
      {"POST", "Content-Length: 10\r\n", "abcd", "", 4, false},
      {"POST", "Content-Length: abc\r\n", "abcd", "BadRequest", 0, false},
      {"POST", "Content-Length: 2000000\r\n", "abcd", "body exceeds max length", 0, false},
      {"POST", "Content-Length: 0\r\n", "abcd", "", 0, false},
      {"POST", "", "abcd", "", 0, false},
      {"POST", "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 4\r\n", "flag",
       "BadRequest", 4, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.headers);
    HttpRequest request;
    std::istringstream in(std::string(c.method) + " /f HTTP/1.1\r\n" + c.headers + "\r\n" + c.body);
    std::string error;
    try {
      in >> request;
    } catch (const ParserException& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(request.GetBodyLength(), c.length);
    EXPECT_EQ(request.GetFormParameter("A") != nullptr, c.form);
    EXPECT_EQ(request.GetFormParameter("b") != nullptr, c.form);
    if (c.length == 0 && error.empty()) {
      // Nothing after the empty line is consumed.
      std::string rest;
      std::getline(in, rest);
      EXPECT_EQ(rest, c.body);
    }
  }
}

TEST(HttpParserTest, ReadsResponses) {
  HttpResponse response;
  ASSERT_EQ(
      ParseResponse("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nX-A: b\r\n\r\n0123456789", response),
      "");
  EXPECT_EQ(response.GetCode(), 200);
  EXPECT_EQ(response.GetProtocol(), "HTTP/1.1");
  EXPECT_STREQ(response.GetHeader("x-a"), "b");
  EXPECT_EQ(std::string(response.GetBody(), response.GetBodyLength()), "0123456789");
  EXPECT_STREQ(response.GetHeader("Content-Length"), "10");

  HttpResponse worded;
  ASSERT_EQ(ParseResponse("HTTP/1.1 404 Not Quite Found\r\n\r\n", worded), "");
  EXPECT_EQ(worded.GetCode(), 404);
  EXPECT_STREQ(worded.GetHeader("Content-Length"), "0");

  const struct {
    std::string line;
    const char* error;
  } kBad[] = {
      {"HTTP/1.1", "BadRequest"},
      {"", "BadRequest"},
      {std::string(65, 'P') + " 200 OK", "BadRequest"},
      {"HTTP/1.1 " + std::string(33, '2'), "BadRequest"},
      {"HTTP/1.1 " + std::string(32, '2'), ""},
  };
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.line);
    HttpResponse bad;
    EXPECT_EQ(ParseResponse(c.line + "\r\n\r\n", bad), c.error);
  }
}

TEST(HttpParserTest, ResponseBodyLimit) {
  const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  HttpResponse fits;
  EXPECT_EQ(ParseResponse(head + std::string(1044479, 'x'), fits), "");
  EXPECT_EQ(fits.GetBodyLength(), 1044479u);
  HttpResponse too_big;
  EXPECT_EQ(ParseResponse(head + std::string(1044480, 'x'), too_big), "too much data");
}

TEST(HttpParserTest, FormatsMessages) {
  HttpResponse response;
  response.SetProtocol("HTTP/1.1");
  response.SetCode(404);
  std::ostringstream empty;
  empty << response;
  EXPECT_EQ(empty.str(), "HTTP/1.1 404 Not Found\r\n\r\n");

  response.SetHeader("Content-Type", "text/plain");
  response.SetCode(200);
  response.SetBody("hi");
  std::ostringstream full;
  full << response;
  EXPECT_EQ(full.str(),
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/plain\r\n\r\nhi");

  HttpRequest request;
  request.SetMethodName("notify");
  request.SetProtocol("HTTP/1.1");
  request.SetPath("/a b");
  request.SetQueryString("x=1");
  request.SetHeader("SID", "1");
  request.SetHeader("host", "h");
  request.SetBody(std::string("a\0b", 3));
  std::ostringstream out;
  out << request;
  EXPECT_EQ(out.str(), std::string("notify /a b HTTP/1.1\r\nhost: h\r\nSID: 1\r\n\r\na\0b", 44));
}

TEST(HttpParserTest, FormattedRequestParsesBack) {
  HttpRequest request;
  request.SetMethodName("POST");
  request.SetProtocol("HTTP/1.0");
  request.SetPath("/api/x");
  request.SetHeader("Content-Type", "application/x-www-form-urlencoded");
  request.SetHeader("Content-Length", "9");
  request.SetBody("k=v%26w&z");
  std::stringstream wire;
  wire << request;
  HttpRequest back;
  std::string error;
  try {
    wire >> back;
  } catch (const ParserException& e) {
    error = e.what();
  }
  // The last piece has no "=": the form parameters before it stay.
  EXPECT_EQ(error, "BadRequest");
  EXPECT_STREQ(back.GetFormParameter("K"), "v&w");
  EXPECT_EQ(back.GetPath(), "/api/x");
  EXPECT_EQ(std::string(back.GetBody(), back.GetBodyLength()), "k=v%26w&z");
}

}  // namespace
}  // namespace tavik::inet
