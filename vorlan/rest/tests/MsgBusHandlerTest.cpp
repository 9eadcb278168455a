// The bus bridge behind a real HTTP server on a local socket, asked by curl,
// calling a python3-dbus service of this test on a private bus daemon
// (inside scripts/isolate).
#include "tavik/vorlan/rest/MsgBusHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Curl.h"
#include "TestBus.h"
#include "tavik/core/IniFile.h"
#include "tavik/inet/HttpServer.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/rest/MsgBusPayload.h"
#include "tavik/vorlan/rest/RestService.h"

namespace tavik::vorlan::rest {
namespace {

using tavik::testing::ChildProcess;
using testing::Answer;
using testing::Curl;

constexpr const char* kSocket = "rest-bridge-test";
constexpr const char* kName = "com.vantrel.test.bridge";
const std::string kBase = std::string("/internal/msgbus/") + kName + "/";

class MsgBusHandlerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* isolated = std::getenv("TAVIK_ISOLATED");
    if (isolated == nullptr || std::string(isolated) != "1")
      return;
    const std::string address = tavik::testing::SharedBusDaemon().address();
    peer_ = new ChildProcess({TAVIK_PYTHON,
                              std::string(TAVIK_SOURCE_DIR) + "/vorlan/rest/tests/bridge_peer.py",
                              address, kName});
    ready_ = peer_->ReadLine() == "ready";
    bus_ = new msgbus::MsgBus;
    handler_ = new MsgBusHandler(IRestHttpHandler::ConstructorArgs(), bus_, 500);
    server_ = new inet::HttpServer(kSocket, 0);
    server_->AddHandler(handler_->GetPathPattern(), handler_);
    server_->StartServerThread();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete handler_;
    delete bus_;
    delete peer_;
  }
  void SetUp() override {
    if (peer_ == nullptr)
      GTEST_SKIP() << "needs scripts/isolate";
    ASSERT_TRUE(ready_);
  }

  // A GET of the member with the payload (when given) in the query.
  static Answer Get(const std::string& member, const char* payload,
                    std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), "-G");
    if (payload != nullptr)
      extra.insert(extra.end(), {"--data-urlencode", std::string("payload=") + payload});
    return Curl(kSocket, "GET", kBase + member, extra);
  }
  // The peer's line for the next call it saw.
  static std::string Seen() { return peer_->ReadLine(std::chrono::seconds(10)); }
  static std::string Line(const std::string& member, const std::string& signature,
                          const std::string& values, bool no_reply = false) {
    return "{\"path\": \"/com/vantrel/test/bridge\", \"interface\": \"" + std::string(kName) +
           "\", \"member\": \"" + member + "\", \"signature\": \"" + signature +
           "\", \"values\": " + values + ", \"no_reply\": " + (no_reply ? "true" : "false") + "}";
  }
  static void ExpectPlain(const Answer& answer, int code, const std::string& reason) {
    EXPECT_EQ(answer.code, code);
    EXPECT_EQ(answer.body, std::to_string(code) + " " + reason);
    EXPECT_EQ(answer.Header("content-type"), "text/html; charset=UTF-8");
  }

  static inline ChildProcess* peer_ = nullptr;
  static inline bool ready_ = false;
  static inline msgbus::MsgBus* bus_ = nullptr;
  static inline MsgBusHandler* handler_ = nullptr;
  static inline inet::HttpServer* server_ = nullptr;
};

TEST_F(MsgBusHandlerTest, PayloadsBecomeTypedArguments) {
  struct Case {
    const char* payload;
    std::string signature;  // what the service received
    std::string values;     // as it printed them
    std::string reply;      // the bridge's answer
  } cases[] = {
      {"[]", "", "[]", "[]"},
      {"[1]", "d", "[1.0]", "[ 1 ]"},
      {"[true, false, \"s\", 2.5]", "bbsd", "[true, false, \"s\", 2.5]",
       "[ true, false, \"s\", 2.5 ]"},
      {"[{\"type\": \"int32\", \"value\": 1}]", "i", "[1]", "[ 1 ]"},
      {"[{\"value\": -2.0000004, \"type\": \"int32\"}]", "i", "[-2]", "[ -2 ]"},
      {"[{\"type\": \"int32\", \"value\": -2147483648}]", "i", "[-2147483648]", "[ -2147483648 ]"},
      {"[{\"type\": \"uint32\", \"value\": 4294967295}]", "u", "[4294967295]", "[ 4294967295 ]"},
      {"[{\"type\": \"uint32\", \"value\": 6.9999999}]", "u", "[7]", "[ 7 ]"},
      {"[{\"type\": \"double\", \"value\": 3}]", "d", "[3.0]", "[ 3 ]"},
      {"[{\"type\": \"boolean\", \"value\": true}]", "b", "[true]", "[ true ]"},
      {"[{\"type\": \"string\", \"value\": \"\\u00e9\"}]", "s", "[\"\\u00e9\"]", "[ \"\\u00e9\" ]"},
      {"[[1, 2], [\"a\"], [true], []]", "adasabad", "[[1.0, 2.0], [\"a\"], [true], []]",
       "[ [ 1, 2 ], [ \"a\" ], [ true ], [] ]"},
      {"[{\"type\": \"int32\", \"value\": [1, -1]}]", "ai", "[[1, -1]]", "[ [ 1, -1 ] ]"},
      {"[{\"type\": \"uint32\", \"value\": [3]}]", "au", "[[3]]", "[ [ 3 ] ]"},
      {"[{\"type\": \"double\", \"value\": [0.5]}]", "ad", "[[0.5]]", "[ [ 0.5 ] ]"},
      {"[{\"type\": \"boolean\", \"value\": [false]}]", "ab", "[[false]]", "[ [ false ] ]"},
      {"[{\"type\": \"string\", \"value\": [\"x\", \"\"]}]", "as", "[[\"x\", \"\"]]",
       "[ [ \"x\", \"\" ] ]"},
      {"[{\"type\": \"int32\", \"value\": []}]", "ai", "[[]]", "[ [] ]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    const Answer answer = Get("Echo", c.payload);
    EXPECT_EQ(answer.code, 200);
    EXPECT_EQ(answer.Header("content-type"), "application/json");
    EXPECT_EQ(answer.body, c.reply);
    EXPECT_EQ(Seen(), Line("Echo", c.signature, c.values));
  }
}

TEST_F(MsgBusHandlerTest, RefusedPayloadsSendNothing) {
  const char* refused[] = {
      "[null]",
      "[[1, \"a\"]]",
      "[[\"a\", 1]]",
      "[[true, 0]]",
      "[[[1]]]",
      "[[{}]]",
      "[[null]]",
      "[{}]",
      "[{\"type\": \"int32\"}]",
      "[{\"value\": 1}]",
      "[{\"type\": \"int32\", \"value\": 1, \"x\": 1}]",
      "[{\"type\": \"\", \"value\": 1}]",
      "[{\"type\": 5, \"value\": 1}]",
      "[{\"type\": \"int64\", \"value\": 1}]",
      "[{\"type\": \"int32\", \"value\": 2.5}]",
      "[{\"type\": \"int32\", \"value\": 2.00001}]",
      "[{\"type\": \"int32\", \"value\": 3000000000}]",
      "[{\"type\": \"int32\", \"value\": -2147483649}]",
      "[{\"type\": \"uint32\", \"value\": -1}]",
      "[{\"type\": \"uint32\", \"value\": 4294967296}]",
      "[{\"type\": \"int32\", \"value\": [1, \"x\"]}]",
      "[{\"type\": \"int32\", \"value\": \"1\"}]",
      "[{\"type\": \"string\", \"value\": 1}]",
      "[{\"type\": \"boolean\", \"value\": 1}]",
      "[{\"type\": \"double\", \"value\": null}]",
      "[{\"type\": \"int32\", \"value\": [[1]]}]",
      "[\"a\\u0000b\"]",
      "{\"a\": 1}",
      "1",
      "[1,]",
      "",
  };
  for (const char* payload : refused) {
    SCOPED_TRACE(payload);
    ExpectPlain(Get("Echo", payload), 400, "Bad Request");
  }
  ExpectPlain(Get("Echo", nullptr), 400, "Bad Request");
  // The service saw none of them.
  EXPECT_EQ(Get("Echo", "[\"last\"]").code, 200);
  EXPECT_EQ(Seen(), Line("Echo", "s", "[\"last\"]"));
}

TEST_F(MsgBusHandlerTest, PathsAcceptAndMethods) {
  struct Case {
    std::string path;
    std::vector<std::string> extra;
    int code;
    std::string reason;
    std::string allow;
  } cases[] = {
      {"/internal/msgbus/" + std::string(kName), {}, 404, "Not Found", ""},
      {kBase + "Echo/more", {}, 404, "Not Found", ""},
      {"/internal/msgbus//Echo", {}, 404, "Not Found", ""},
      {"/internal/msgbus/com..bad/Echo", {}, 404, "Not Found", ""},
      {kBase + "Ec-ho", {}, 404, "Not Found", ""},
      {kBase + "Echo", {"-H", "Accept:"}, 415, "Unsupported Media Type", "application/json"},
      {kBase + "Echo",
       {"-H", "Accept: text/html"},
       415,
       "Unsupported Media Type",
       "application/json"},
      {kBase + "Echo",
       {"-H", "Accept: application/json, */*"},
       415,
       "Unsupported Media Type",
       "application/json"},
      {kBase + "Echo", {"-X", "PUT"}, 405, "Method Not Allowed", "GET"},
      {kBase + "Echo", {"-X", "PATCH"}, 405, "Method Not Allowed", "GET"},
      {kBase + "Echo", {"-X", "POST"}, 405, "Method Not Allowed", "GET"},
      {kBase + "Echo", {"-X", "DELETE"}, 405, "Method Not Allowed", "GET"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + (c.extra.empty() ? "" : c.extra[1]));
    std::vector<std::string> extra = c.extra;
    extra.insert(extra.end(), {"-G", "--data-urlencode", "payload=[]"});
    const Answer answer = Curl(kSocket, "GET", c.path, extra);
    ExpectPlain(answer, c.code, c.reason);
    EXPECT_EQ(answer.Header("allow"), c.allow);
  }
  for (const char* accept : {"application/json", "*/*", "application/*"}) {
    EXPECT_EQ(Get("Nothing", "[]", {"-H", std::string("Accept: ") + accept}).body, "[]");
    EXPECT_EQ(Seen(), Line("Nothing", "", "[]"));
  }
  // Other methods get the framework's status document.
  const Answer head = Curl(kSocket, "OPTIONS", kBase + "Echo");
  EXPECT_EQ(head.code, 405);
  EXPECT_NE(head.body.find("<statusCode>4</statusCode>"), std::string::npos);
  EXPECT_FALSE(head.Has("x-error"));
}

TEST_F(MsgBusHandlerTest, NoReplyErrorsAndSilence) {
  ExpectPlain(Get("Echo", "[1]", {"--data-urlencode", "noreply="}), 200, "OK");
  EXPECT_EQ(Seen(), Line("Echo", "d", "[1.0]", true));
  ExpectPlain(Get("Fail", "[]"), 500, "Internal Server Error");
  EXPECT_EQ(Seen(), Line("Fail", "", "[]"));
  // Never answered: the wait ends it.
  const auto start = std::chrono::steady_clock::now();
  ExpectPlain(Get("Silent", "[]"), 500, "Internal Server Error");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(Seen(), Line("Silent", "", "[]"));
  // Nobody owns the name.
  ExpectPlain(Curl(kSocket, "GET", "/internal/msgbus/com.vantrel.nobody/Echo",
                   {"-G", "--data-urlencode", "payload=[]"}),
              500, "Internal Server Error");
}

TEST(MsgBusPayloadTest, IntegerConversions) {
  struct Case {
    double value;
    bool int_ok;
    int32_t int_value;
    bool uint_ok;
    uint32_t uint_value;
  } cases[] = {
      {0, true, 0, true, 0},
      {0.0000009, true, 0, true, 0},
      {-0.0000009, true, 0, false, 0},
      {1.5, false, 0, false, 0},
      {-1.5, false, 0, false, 0},
      {2.9999995, true, 3, true, 3},
      {-2.9999995, true, -3, false, 0},
      {2147483647, true, 2147483647, true, 2147483647},
      {2147483648, false, 0, true, 2147483648u},
      {-2147483648.0, true, -2147483647 - 1, false, 0},
      {4294967295.0000001, false, 0, true, 4294967295u},
      {1e300, false, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    int32_t i = 42;
    uint32_t u = 42;
    EXPECT_EQ(MsgBusPayload::ToInt32(c.value, i), c.int_ok);
    EXPECT_EQ(i, c.int_ok ? c.int_value : 42);
    EXPECT_EQ(MsgBusPayload::ToUint32(c.value, u), c.uint_ok);
    EXPECT_EQ(u, c.uint_ok ? c.uint_value : 42u);
  }
}

TEST(RestServiceTest, NoServerWithoutABus) {
  core::IniFile settings;
  VorlanEnv env(settings, nullptr);
  try {
    RestService service(&env, "rest-service-test");
    ADD_FAILURE() << "made without a bus";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "no MsgBus available");
  }
}

}  // namespace
}  // namespace tavik::vorlan::rest
