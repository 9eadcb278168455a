#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavik/inet/HttpParser.h"
#include "tavik/inet/HttpRequest.h"
#include "tavik/inet/HttpResponse.h"
#include "tavik/inet/ParserException.h"
#include "tavik/inet/Url.h"

namespace tavik::inet {
namespace {

// The message of the ParserException that `body` throws; "" when none.
template <class F>
std::string ParserError(F&& body) {
  try {
    body();
  } catch (const ParserException& e) {
    return e.what();
  }
  return "";
}

std::vector<std::string> HeaderNames(const HttpBase& message) {
  HttpBase::const_iterator it;
  HttpBase::const_iterator end;
  message.GetHeaders(it, end);
  std::vector<std::string> names;
  for (; it != end; ++it) {
    names.push_back(it->first);
  }
  return names;
}

TEST(HttpMessageTest, HeadersIgnoreCaseAndKeepFirstSpelling) {
  HttpResponse response;
  response.SetHeader("Content-Type", "a");
  response.SetHeader("content-type", "b");
  response.SetHeader("x-b", "1");
  response.SetHeader("X-a", "2");
  EXPECT_STREQ(response.GetHeader("CONTENT-TYPE"), "b");
  EXPECT_EQ(HeaderNames(response), (std::vector<std::string>{"Content-Type", "X-a", "x-b"}));
  response.RemoveHeader("X-A");
  EXPECT_EQ(response.GetHeader("x-a"), nullptr);
}

TEST(HttpMessageTest, LimitsRefuseWithoutChange) {
  HttpRequest request;
  request.SetHeader(std::string(256, 'n'), std::string(4096, 'v'));
  EXPECT_EQ(ParserError([&] { request.SetHeader(std::string(257, 'n'), "v"); }), "BadRequest");
  EXPECT_EQ(ParserError([&] { request.SetHeader("n", std::string(4097, 'v')); }), "BadRequest");
  EXPECT_EQ(HeaderNames(request).size(), 1u);

  request.SetProtocol(std::string(64, 'P'));
  EXPECT_EQ(ParserError([&] { request.SetProtocol(std::string(65, 'P')); }),
            "proto exceeds max length");
  EXPECT_EQ(request.GetProtocol(), std::string(64, 'P'));

  const std::string big(1048576, 'b');
  request.SetBody(big);
  EXPECT_EQ(request.GetBodyLength(), 1048576u);
  EXPECT_EQ(ParserError([&] { request.SetBody(big + "x"); }), "body exceeds max length");
  EXPECT_EQ(request.GetBodyLength(), 1048576u);
  EXPECT_EQ(request.GetBody()[request.GetBodyLength()], '\0');
}

TEST(HttpMessageTest, MethodNames) {
  HttpRequest request;
  EXPECT_EQ(request.GetMethod(), HttpRequest::kUnknown);
  EXPECT_EQ(request.GetMethodName(), "");
  request.SetMethodName("get");
  EXPECT_EQ(request.GetMethod(), HttpRequest::kGet);
  EXPECT_EQ(request.GetMethodName(), "GET");
  request.SetMethodName("Propfind");
  EXPECT_EQ(request.GetMethod(), HttpRequest::kUnknown);
  EXPECT_EQ(request.GetMethodName(), "Propfind");
  // The codes spell their letters lowest byte first.
  const uint32_t code = HttpRequest::kSubscribe;
  EXPECT_EQ(std::memcmp(&code, "SUBS", 4), 0);
  EXPECT_EQ(HttpRequest::GetNameForMethod(static_cast<HttpRequest::Method>(7)), "UNKNOWN");
}

TEST(HttpMessageTest, CookiesFromHeaders) {
  HttpRequest request;
  request.SetHeader("Cookie", "a=1; b=; c");
  EXPECT_STREQ(request.GetCookie("a"), "1");
  EXPECT_EQ(request.GetCookie("b"), nullptr);
  EXPECT_EQ(request.GetCookie("c"), nullptr);
  request.SetHeader("COOKIE", " id=x=y ;z=2");
  EXPECT_STREQ(request.GetCookie("id"), "x=y ");
  EXPECT_STREQ(request.GetCookie("z"), "2");
  EXPECT_STREQ(request.GetCookie("a"), "1");  // cookies accumulate
  EXPECT_STREQ(request.GetHeader("cookie"), " id=x=y ;z=2");
}

TEST(HttpMessageTest, ParametersUpperCasedAndFormPreferred) {
  HttpRequest request;
  request.SetQueryParameter("id", "q");
  EXPECT_STREQ(request.GetQueryParameter("ID"), "q");
  EXPECT_STREQ(request.GetFormOrQueryParameter("Id"), "q");
  request.SetFormParameter("iD", "f");
  EXPECT_STREQ(request.GetFormOrQueryParameter("id"), "f");
  request.RemoveFormParameter("ID");
  EXPECT_STREQ(request.GetFormOrQueryParameter("id"), "q");
}

TEST(HttpMessageTest, QueryTexts) {
  const struct {
    const char* text;
    bool fails;
    std::vector<std::pair<std::string, std::string>> parameters;
  } kCases[] = {
      {"a=1&b=%41+c", false, {{"A", "1"}, {"B", "A c"}}},
      {"a=1;b=2", false, {{"A", "1"}, {"B", "2"}}},
      {"a=1&", false, {{"A", "1"}}},
      {"a=1&&b=2", true, {{"A", "1"}}},
      {"flag", true, {}},
      {"&a=1", true, {}},
      {"x=%00y", false, {{"X", std::string("\0y", 2)}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    HttpRequest request;
    const std::string error = ParserError([&] { HttpParser::ParseQuery(request, c.text, false); });
    EXPECT_EQ(error, c.fails ? "BadRequest" : "");
    for (const auto& [name, value] : c.parameters) {
      ASSERT_NE(request.GetQueryParameter(name), nullptr) << name;
    }
    if (!c.parameters.empty()) {
      const auto& [name, value] = c.parameters.back();
      EXPECT_EQ(std::string(request.GetQueryParameter(name), value.size()), value);
    }
    EXPECT_EQ(request.GetQueryParameter("B") != nullptr,
              std::string(c.text).find("b=") != std::string::npos && !c.fails);
  }
}

TEST(HttpMessageTest, ResponseCodesAndContentLength) {
  HttpResponse response;
  EXPECT_EQ(response.GetCode(), 503);
  EXPECT_EQ(response.GetCodeText(), "Service Unavailable");
  EXPECT_EQ(response.GetHeader("Content-Length"), nullptr);
  response.SetBody("");
  EXPECT_STREQ(response.GetHeader("Content-Length"), "0");
  // Through the HttpBase side too.
  static_cast<HttpBase&>(response).SetBody(std::string("abc"));
  EXPECT_STREQ(response.GetHeader("content-length"), "3");
  for (int code : {306, 299, 0, -1}) {
    response.SetCode(code);
    EXPECT_EQ(response.GetCodeText(), "Unknown") << code;
  }
  response.SetCode(414);
  EXPECT_EQ(response.GetCodeText(), "Request-URI Too Long");
}

TEST(HttpMessageTest, CopiesAndAssignmentsKeepEverything) {
  HttpRequest request;
  request.SetMethodName("POST");
  request.SetPath("/p");
  request.SetHeader("Cookie", "k=v");
  request.SetFormParameter("f", "1");
  request.SetBody("body");
  request.SetDest(_ipaddr_t("[fe80::1]:80"));
  HttpRequest copy(request);
  HttpRequest assigned;
  assigned = request;
  HttpRequest through_base;
  static_cast<HttpRequestBase&>(through_base) = static_cast<const HttpRequestBase&>(request);
  for (const HttpRequest* r : {&copy, &assigned, &through_base}) {
    EXPECT_EQ(r->GetMethod(), HttpRequest::kPost);
    EXPECT_EQ(r->GetPath(), "/p");
    EXPECT_STREQ(r->GetCookie("k"), "v");
    EXPECT_STREQ(r->GetFormParameter("F"), "1");
    EXPECT_STREQ(r->GetBody(), "body");
    EXPECT_STREQ(r->GetDest().GetAddr(), "fe80::1");
    EXPECT_EQ(r->GetDest().GetPort(), 80);
  }
}

TEST(HttpMessageTest, AddressesStartAsAnyAndTakeIpv6) {
  HttpResponse response;
  EXPECT_STREQ(response.GetSource().GetAddr(), "0.0.0.0");
  EXPECT_EQ(response.GetSource().GetPort(), 0);
  // The record held "0.0.0.0" before; an IPv6 address must not hide behind it.
  response.SetSource(_ipaddr_t("[fe80::2]:1900"));
  EXPECT_STREQ(response.GetSource().GetAddr(), "fe80::2");
  EXPECT_EQ(response.GetSource().GetPort(), 1900);
  response.SetDest(_ipaddr_t("10.1.2.3:7"));
  EXPECT_STREQ(response.GetDest().GetAddr(), "10.1.2.3");
  EXPECT_GT(response.GetTimeStamp().tv_sec + 0, 0);
}

TEST(UrlTest, SplitsAndPrintsBack) {
  const struct {
    const char* text;
    const char* scheme;
    const char* user;
    const char* password;
    const char* host;
    int port;
    const char* path;
    const char* query;
  } kCases[] = {
      {"rtsp://10.0.0.1:554/a%20b?x=1#f", "rtsp", "", "", "10.0.0.1", 554, "/a%20b", "x=1#f"},
      {"rtsp://[fe80::1]:554/s", "rtsp", "", "", "[fe80::1]", 554, "/s", ""},
      {"http://u:p@h/x", "http", "u", "p", "h", 0, "/x", ""},
      {"http://u@h:8080", "http", "u", "", "h", 8080, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const Url url(c.text);
    EXPECT_EQ(url.GetScheme(), c.scheme);
    EXPECT_EQ(url.GetUser(), c.user);
    EXPECT_EQ(url.GetPassword(), c.password);
    EXPECT_EQ(url.GetHost(), c.host);
    EXPECT_EQ(url.GetPort(), c.port);
    EXPECT_EQ(url.GetPath(), c.path);
    EXPECT_EQ(url.GetQuery(), c.query);
    EXPECT_EQ(url.ToString(), c.text);
    Url assigned;
    assigned = url;
    EXPECT_EQ(assigned.ToString(), c.text);
  }
  _ipaddr_t addr;
  Url("rtsp://[fe80::1]:554/s").GetIpAddr(addr);
  EXPECT_STREQ(addr.GetAddr(), "fe80::1");
  EXPECT_EQ(addr.GetPort(), 554);
}

TEST(UrlTest, RefusesTextsWithoutScheme) {
  for (const char* text : {"10.0.0.1:80", "/a/b", "", "   "}) {
    SCOPED_TRACE(text);
    try {
      Url url(text);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Invalid uri: ") + text);
    }
  }
}

TEST(UrlTest, EncodeFitsEveryText) {
  const struct {
    std::string text;
    std::string encoded;
  } kCases[] = {
      {"", ""},
      {"a", "a"},
      {"/", "%2F"},
      {" ", "+"},
      {"\xff", "%FF"},
      {std::string(1000, '/'),
       [] {
         std::string s;
         for (int i = 0; i < 1000; ++i)
           s += "%2F";
         return s;
       }()},
      {std::string("a b/\0c", 6), "a+b%2F%00c"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(Url::Encode(c.text), c.encoded);
    EXPECT_EQ(Url::Decode(c.encoded), c.text);
  }
  // Lengths 1 to 40 of texts that all need escaping: the worst case at every
  // size fits its buffer exactly.
  for (std::size_t n = 1; n <= 40; ++n) {
    const std::string text(n, '%');
    EXPECT_EQ(Url::Encode(text).size(), 3 * n);
  }
  EXPECT_EQ(Url::Decode("%%+%4"), "% 4");  // a "%" without two characters is dropped
}

TEST(HttpMessageTest, SetUrlFillsRequest) {
  HttpRequest request;
  request.SetUrl(Url("http://cam:8080/a%20b?x=%41"));
  EXPECT_EQ(request.GetPath(), "/a b");
  EXPECT_EQ(request.GetQueryString(), "x=%41");
  EXPECT_STREQ(request.GetQueryParameter("X"), "A");
  EXPECT_EQ(HeaderNames(request), std::vector<std::string>{"HOST"});
  EXPECT_STREQ(request.GetHeader("Host"), "cam:8080");

  HttpRequest bad;
  EXPECT_EQ(ParserError([&] { bad.SetUrl(Url("http://cam/p?a&b=1")); }), "BadRequest");
  EXPECT_EQ(bad.GetPath(), "/p");
  EXPECT_EQ(bad.GetQueryString(), "a&b=1");
  EXPECT_STREQ(bad.GetHeader("HOST"), "cam");
}

}  // namespace
}  // namespace tavik::inet
