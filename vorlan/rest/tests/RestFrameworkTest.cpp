// The handler framework behind a real HTTP server on a local socket, asked by
// curl (inside scripts/isolate: /tmp/sockets is the test's own).
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Curl.h"
#include "tavik/inet/HttpServer.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/rest/IRestHttpHandler.h"
#include "tavik/vorlan/rest/ResponseStatus.h"
#include "tavik/vorlan/rest/RestDeviceErrorException.h"
#include "tavik/vorlan/rest/RestInvalidOperationException.h"
#include "tavik/xml/XmlException.h"

namespace tavik::vorlan::rest {
namespace {

using testing::Answer;
using testing::Curl;

constexpr const char* kSocket = "rest-framework-test";

std::string Document(const std::string& url, int code, const std::string& text) {
  return "<ResponseStatus version=\"1.0\" xmlns=\"urn:psialliance-org\"><requestURL>" + url +
         "</requestURL><statusCode>" + std::to_string(code) + "</statusCode><statusString>" + text +
         "</statusString></ResponseStatus>";
}

// Does what the last part of its path says, for every method it supports.
class BehaviourHandler : public IRestHttpHandler {
 public:
  BehaviourHandler() : IRestHttpHandler(ConstructorArgs(), "RestTest", "/t/*") {}

  void HandleGet(const inet::HttpRequest& request, inet::HttpResponse& response) override {
    Act(request, response);
  }
  void HandlePut(const inet::HttpRequest& request, inet::HttpResponse& response) override {
    response.SetHeader("X-Method", request.GetMethodName());
    Act(request, response);
  }

 private:
  static void Act(const inet::HttpRequest& request, inet::HttpResponse& response) {
    const std::string path = request.GetPath();
    const std::string what = path.substr(path.rfind('/') + 1);
    if (what == "no-content") {
      response.SetCode(204);
    } else if (what == "plain-throws") {
      response.SetHeader("Content-Type", "text/plain");
      throw std::runtime_error("broken");
    } else if (what == "xml") {
      throw xml::XmlException("Failed to write element");
    } else if (what == "refuse") {
      throw RestInvalidOperationException("Nothing here <to> see");
    } else if (what == "device") {
      throw RestDeviceErrorException("sensor gone");
    } else if (what == "framework") {
      throw osa::Exception(std::string("Parameter x was NULL"));
    } else if (what == "unknown") {
      throw 7;
    } else if (what == "code-then-throw") {
      response.SetCode(202);
      throw RestInvalidOperationException("late");
    } else if (what == "body") {
      response.SetHeader("Content-Type", "text/plain");
      response.SetBody("hello");
    } else if (what == "xml-type") {
      response.SetHeader("Content-Type", "application/xml");
    } else if (what == "json-type") {
      response.SetHeader("Content-Type", "application/json");
    }
  }
};

class PostOnlyHandler : public IRestHttpHandler {
 public:
  PostOnlyHandler() : IRestHttpHandler(ConstructorArgs(), "RestTest", "/post/*") {}
  void HandlePost(const inet::HttpRequest&, inet::HttpResponse& response) override {
    response.SetCode(201);
  }
};

class RestFrameworkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new inet::HttpServer(kSocket, 0);
    server_->AddHandler(behaviour_.GetPathPattern(), &behaviour_);
    server_->AddHandler(post_only_.GetPathPattern(), &post_only_);
    server_->StartServerThread();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    const char* isolated = std::getenv("TAVIK_ISOLATED");
    if (isolated == nullptr || std::string(isolated) != "1")
      GTEST_SKIP() << "needs scripts/isolate";
  }

  static inline BehaviourHandler behaviour_;
  static inline PostOnlyHandler post_only_;
  static inline inet::HttpServer* server_ = nullptr;
};

TEST(ResponseStatusTest, DocumentBytesAndCodes) {
  struct Case {
    int code;
    std::string text;
    int http;
    std::string shown;
  } cases[] = {
      {1, "", 200, "OK"},
      {2, "", 503, "Device Busy"},
      {3, "", 500, "Device Error"},
      {4, "", 405, "Invalid Operation"},
      {5, "", 400, "Invalid XML Format"},
      {6, "", 400, "Invalid XML Content"},
      {7, "", 200, "Reboot Required"},
      {0, "", 500, "Unknown Status"},
      {99, "", 500, "Unknown Status"},
      {4, "a < b & \"c\"", 405, "a &lt; b &amp; &quot;c&quot;"},
  };
  for (const Case& c : cases) {
    ResponseStatus status("/Streaming/channels/1");
    status.SetStatusCode(c.code);
    status.SetStatusString(c.text);
    std::ostringstream out;
    status.WriteXml(out);
    EXPECT_EQ(out.str(), Document("/Streaming/channels/1", c.code, c.shown)) << c.code;
    EXPECT_EQ(status.GetResponseCode(), c.http) << c.code;
  }
  EXPECT_EQ(ResponseStatus("/x").GetStatusCode(), 1);
}

TEST_F(RestFrameworkTest, MethodsOutcomesAndTheStatusDocument) {
  struct Case {
    std::string method, path;
    int code;
    const char* x_error;  // null: none
    std::string body;     // "" also means: checked empty
    std::string content_type;
  } cases[] = {
      {"GET", "/t/nothing", 200, nullptr, Document("/t/nothing", 1, "OK"), "application/xml"},
      {"PUT", "/t/nothing", 200, nullptr, Document("/t/nothing", 1, "OK"), "application/xml"},
      {"OPTIONS", "/t/nothing", 405, nullptr, Document("/t/nothing", 4, "Invalid Operation"),
       "application/xml"},
      {"TRACE", "/t/nothing", 405, nullptr, Document("/t/nothing", 4, "Invalid Operation"),
       "application/xml"},
      {"FROB", "/t/nothing", 405, nullptr, Document("/t/nothing", 4, "Invalid Operation"),
       "application/xml"},
      // Supported by neither base handler nor subclass.
      {"POST", "/t/nothing", 405, "Invalid Operation",
       Document("/t/nothing", 4, "Invalid Operation"), "application/xml"},
      {"DELETE", "/t/nothing", 405, "Invalid Operation",
       Document("/t/nothing", 4, "Invalid Operation"), "application/xml"},
      {"GET", "/post/x", 405, "Invalid Operation", Document("/post/x", 4, "Invalid Operation"),
       "application/xml"},
      {"POST", "/post/x", 201, nullptr, Document("/post/x", 1, "OK"), "application/xml"},
      {"GET", "/t/no-content", 204, nullptr, "", ""},
      {"GET", "/t/plain-throws", 500, nullptr, "", "text/plain"},
      {"GET", "/t/xml", 400, nullptr, Document("/t/xml", 5, "Failed to write element"),
       "application/xml"},
      {"GET", "/t/refuse", 405, "Nothing here <to> see",
       Document("/t/refuse", 4, "Nothing here &lt;to&gt; see"), "application/xml"},
      {"GET", "/t/device", 500, nullptr, Document("/t/device", 3, "sensor gone"),
       "application/xml"},
      {"GET", "/t/framework", 500, nullptr, Document("/t/framework", 3, "Parameter x was NULL"),
       "application/xml"},
      {"GET", "/t/unknown", 500, nullptr, Document("/t/unknown", 3, "Device Error"),
       "application/xml"},
      {"GET", "/t/code-then-throw", 202, "late", Document("/t/code-then-throw", 4, "late"),
       "application/xml"},
      {"GET", "/t/body", 200, nullptr, "hello", "text/plain"},
      {"GET", "/t/xml-type", 200, nullptr, Document("/t/xml-type", 1, "OK"), "application/xml"},
      {"GET", "/t/json-type", 200, nullptr, "", "application/json"},
      // "*" takes "/" too; the query string is no part of requestURL.
      {"GET", "/t/deeper/below/nothing?a=1", 200, nullptr,
       Document("/t/deeper/below/nothing", 1, "OK"), "application/xml"},
      {"GET", "/elsewhere", 404, nullptr, "Not Found", "text/html; charset=UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    const Answer answer = Curl(kSocket, c.method, c.path);
    EXPECT_EQ(answer.code, c.code);
    if (c.x_error == nullptr)
      EXPECT_FALSE(answer.Has("x-error")) << answer.Header("x-error");
    else
      EXPECT_EQ(answer.Header("x-error"), c.x_error);
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(answer.Header("content-type"), c.content_type);
  }
}

TEST_F(RestFrameworkTest, PatchGoesToPutAndHeadIsRefused) {
  Answer answer = Curl(kSocket, "PATCH", "/t/nothing", {"--data-binary", "x"});
  EXPECT_EQ(answer.code, 200);
  EXPECT_EQ(answer.Header("x-method"), "PATCH");
  answer = Curl(kSocket, "HEAD", "/t/nothing");
  EXPECT_EQ(answer.code, 405);
  EXPECT_FALSE(answer.Has("x-error"));
}

TEST_F(RestFrameworkTest, PathBytesThatAreNoTextStillGetAnAnswer) {
  const Answer answer = Curl(kSocket, "GET", "/t/%FF%01nothing");
  EXPECT_EQ(answer.code, 200);
  EXPECT_FALSE(answer.Has("x-error"));
}

}  // namespace
}  // namespace tavik::vorlan::rest
