#include "vmark/rtsp/TextProtocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace vmark::rtsp {
namespace {

using ::testing::HasSubstr;

// Answers every request with 200 and its CSeq, and keeps what it saw.
class RecordingHandler : public TextProtocolServer::RequestHandler {
 public:
  void handleRequest(TextProtocolServer&, TextProtocol::Request& request, const char*, std::size_t,
                     TextProtocol::Response& response, std::size_t&) override {
    requests.push_back(request);
    response.protocol = "RTSP";
    response.majorVersion = 1;
    response.code = 200;
    response.reason = "OK";
    auto it = request.headers.find("CSeq");
    if (it != request.headers.end())
      response.headers["CSeq"] = it->second;
  }
  void makeProtocolErrorResponse(const TextProtocol::RequestHeader&,
                                 TextProtocol::ResponseHeader& response, int code) const override {
    Fill(response, code);
  }
  void makeInternalErrorResponse(const TextProtocol::RequestHeader&,
                                 TextProtocol::ResponseHeader& response) const override {
    Fill(response, 500);
  }
  void makeBadRequestErrorResponse(const TextProtocol::RequestHeader&,
                                   TextProtocol::ResponseHeader& response) const override {
    Fill(response, 400);
  }
  void notifyError(const TextProtocol::Request&, int code, const std::string& text) override {
    errors.push_back(std::to_string(code) + " " + text);
  }
  static void Fill(TextProtocol::ResponseHeader& response, int code) {
    response.protocol = "RTSP";
    response.majorVersion = 1;
    response.code = code;
    response.reason = "X";
  }

  std::vector<TextProtocol::Request> requests;
  std::vector<std::string> errors;
};

// Feeds the ranges in order, looping over each as a connection would, and
// returns the response texts.
std::vector<std::string> Feed(TextProtocolServer& parser, RecordingHandler& handler,
                              const std::vector<std::string>& ranges) {
  std::vector<std::string> responses;
  for (const auto& range : ranges) {
    std::size_t pos = 0;
    while (pos < range.size()) {
      std::string text;
      std::size_t consumed = 0;
      parser.processNextRequest(range.data() + pos, range.size() - pos, true, handler, text,
                                consumed);
      EXPECT_GT(consumed, 0u);
      if (consumed == 0)
        return responses;
      pos += consumed;
      if (!text.empty())
        responses.push_back(text);
    }
  }
  return responses;
}

// The ways a message is fed: whole, cut in two at every position, byte by byte.
std::vector<std::vector<std::string>> Splits(const std::string& text) {
  std::vector<std::vector<std::string>> splits{{text}};
  for (std::size_t i = 1; i < text.size(); ++i) {
    splits.push_back({text.substr(0, i), text.substr(i)});
  }
  std::vector<std::string> bytes;
  for (char c : text)
    bytes.emplace_back(1, c);
  splits.push_back(bytes);
  return splits;
}

TEST(TextProtocolTest, ParsesRequestsHoweverTheyAreSplit) {
  const struct {
    std::string text;
    std::string method;
    std::string uri;
    std::string protocol;
    int major;
    int minor;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  } kCases[] = {
      {"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n", "OPTIONS", "*", "RTSP", 1, 0, {{"CSeq", "1"}}, ""},
      {"\r\n\r\nDESCRIBE rtsp://h/a RTSP/1.0\r\ncseq: 3\r\nCseq: 4\r\nAccept:  application/sdp "
       "\r\n\r\n",
       "DESCRIBE",
       "rtsp://h/a",
       "RTSP",
       1,
       0,
       {{"cseq", "3,4"}, {"Accept", "application/sdp"}},
       ""},
      {"SET_PARAMETER rtsp://h/a RTSP/1.0\r\nCSeq: 5\r\nContent-Length: 10\r\n\r\nab\r\ncd\r\nef",
       "SET_PARAMETER",
       "rtsp://h/a",
       "RTSP",
       1,
       0,
       {{"Content-Length", "10"}},
       "ab\r\ncd\r\nef"},
      // Only the exact spelling sets the body length.
      {"PLAY rtsp://h/a RTSP/1.0\r\ncontent-length: 4\r\n\r\n",
       "PLAY",
       "rtsp://h/a",
       "RTSP",
       1,
       0,
       {{"Content-Length", "4"}},
       ""},
      {"PLAY rtsp://h/a RTSP/1.0\r\nContent-Length: -3\r\n\r\n",
       "PLAY",
       "rtsp://h/a",
       "RTSP",
       1,
       0,
       {},
       ""},
      {"PLAY rtsp://h/a RTSP/1.0\r\nContent-Length: many\r\n\r\n",
       "PLAY",
       "rtsp://h/a",
       "RTSP",
       1,
       0,
       {},
       ""},
      {"DESCRIBE rtsp://h/a b RTSP/1.0\r\nX: a:b\r\n\r\n",
       "DESCRIBE",
       "rtsp://h/a b ",
       "RTSP",
       1,
       0,
       {{"x", "a:b"}},
       ""},
      {"DESCRIBE  rtsp://h/a RTSP/1.0\r\n\r\n", "DESCRIBE", " rtsp://h/a ", "RTSP", 1, 0, {}, ""},
      {"GET /x HTTP/1.0\r\nx-sessioncookie: abc\r\n\r\n",
       "GET",
       "/x",
       "HTTP",
       1,
       0,
       {{"X-SessionCookie", "abc"}},
       ""},
      {"PLAY rtsp://h/a RTSP/x.y\r\nLF: a\nb\r\n\r\n",
       "PLAY",
       "rtsp://h/a",
       "RTSP",
       0,
       0,
       {{"lf", "a\nb"}},
       ""},
  };
  for (const auto& c : kCases) {
    for (const auto& split : Splits(c.text)) {
      SCOPED_TRACE(c.text + " in " + std::to_string(split.size()) + " ranges, first " +
                   std::to_string(split[0].size()));
      TextProtocolServer parser;
      RecordingHandler handler;
      const auto responses = Feed(parser, handler, split);
      ASSERT_EQ(handler.requests.size(), 1u);
      const auto& r = handler.requests[0];
      EXPECT_EQ(r.method, c.method);
      EXPECT_EQ(r.uri, c.uri);
      EXPECT_EQ(r.protocol, c.protocol);
      EXPECT_EQ(r.majorVersion, c.major);
      EXPECT_EQ(r.minorVersion, c.minor);
      for (const auto& [name, value] : c.headers) {
        auto it = r.headers.find(name);
        ASSERT_NE(it, r.headers.end()) << name;
        EXPECT_EQ(it->second, value);
      }
      EXPECT_EQ(r.body, c.body);
      EXPECT_EQ(responses.size(), 1u);
    }
  }
}

TEST(TextProtocolTest, FirstSpellingOfAFieldIsKept) {
  TextProtocolServer parser;
  RecordingHandler handler;
  Feed(parser, handler, {"X a RTSP/1.0\r\ncseq: 3\r\nCSEQ: 4\r\n\r\n"});
  ASSERT_EQ(handler.requests.size(), 1u);
  ASSERT_EQ(handler.requests[0].headers.size(), 1u);
  EXPECT_EQ(handler.requests[0].headers.begin()->first, "cseq");
}

TEST(TextProtocolTest, ConsumesOneMessagePerCall) {
  const std::string first = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n";
  const std::string second = "OPTIONS * RTSP/1.0\r\nCSeq: 2\r\n\r\n";
  const std::string both = first + second;
  TextProtocolServer parser;
  RecordingHandler handler;
  std::string text;
  std::size_t consumed = 0;
  parser.processNextRequest(both.data(), both.size(), true, handler, text, consumed);
  EXPECT_EQ(consumed, first.size());
  EXPECT_EQ(text, "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n");
  parser.processNextRequest(both.data() + consumed, both.size() - consumed, true, handler, text,
                            consumed);
  EXPECT_EQ(consumed, second.size());
  EXPECT_EQ(text, "RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n");
}

TEST(TextProtocolTest, WithoutBodyReadingARequestEndsAtItsEmptyLine) {
  const std::string post =
      "POST /a HTTP/1.0\r\nContent-Length: 32767\r\n\r\nT1BUSU9OUyAqIFJUU1AvMS4w";
  TextProtocolServer parser;
  RecordingHandler handler;
  std::string text;
  std::size_t consumed = 0;
  parser.processNextRequest(post.data(), post.size(), false, handler, text, consumed);
  EXPECT_EQ(consumed, post.find("T1B"));
  ASSERT_EQ(handler.requests.size(), 1u);
}

TEST(TextProtocolTest, RefusesMalformedAndOversizedMessagesWithTheErrorAnswerReady) {
  const std::string big_line = "X a RTSP/1.0\r\nA: " + std::string(9000, 'a') + "\r\n\r\n";
  std::string many_fields = "X a RTSP/1.0\r\n";
  for (int i = 0; i < 101; ++i)
    many_fields += "F" + std::to_string(i) + ": v\r\n";
  many_fields += "\r\n";
  const struct {
    std::string text;
    std::string error;
  } kCases[] = {
      {"PLAY rtsp://h/a RTSP/1.0\r\nRange:\r\n\r\n", "bad header format: Range:"},
      {"PLAY rtsp://h/a RTSP/1.0\r\nNoColon\r\n\r\n", "bad header format: NoColon"},
      {"PLAY rtsp://h/a RTSP/1.0\r\n: v\r\n\r\n", "bad header format: : v"},
      {"PLAY rtsp://h/a\r\n\r\n", "bad status line: PLAY rtsp://h/a"},
      {"PLAY rtsp://h/a RTSP/1\r\n\r\n", "bad protocol version in status line: RTSP/1"},
      {"PLAY rtsp://h/a RTSP/1.0.1\r\n\r\n", "bad protocol version in status line: RTSP/1.0.1"},
      {big_line, "line longer than 8192 bytes"},
      {"X a RTSP/1.0" + std::string(9000, ' ') + "\r\n\r\n", "line longer than 8192 bytes"},
      {many_fields, "more than 100 header fields"},
      {"X a RTSP/1.0\r\nContent-Length: 2000000000\r\n\r\nabc", "body longer than 65536 bytes"},
      {"X a RTSP/1.0\r\nContent-Length: 65537\r\n\r\nabc", "body longer than 65536 bytes"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    TextProtocolServer parser;
    RecordingHandler handler;
    std::string text;
    std::size_t consumed = 0;
    try {
      parser.processNextRequest(c.text.data(), c.text.size(), true, handler, text, consumed);
      ADD_FAILURE() << "no error";
    } catch (const bad_request_error& e) {
      EXPECT_EQ(e.what(), c.error);
    }
    EXPECT_EQ(text, "RTSP/1.0 400 X\r\n\r\n");
    ASSERT_EQ(handler.errors.size(), 1u);
    EXPECT_EQ(handler.errors[0], "400 " + c.error);
    EXPECT_TRUE(handler.requests.empty());
  }
}

TEST(TextProtocolTest, AcceptsABodyOfExactlyTheLimit) {
  const std::string body(TextProtocol::kMaxBodyLength, 'b');
  const std::string text =
      "X a RTSP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  TextProtocolServer parser;
  RecordingHandler handler;
  Feed(parser, handler, {text});
  ASSERT_EQ(handler.requests.size(), 1u);
  EXPECT_EQ(handler.requests[0].body, body);
}

// A handler that fails the way the server's request processing does.
class ThrowingHandler : public RecordingHandler {
 public:
  explicit ThrowingHandler(int kind) : kind_(kind) {}
  void handleRequest(TextProtocolServer& p, TextProtocol::Request& request, const char* rest,
                     std::size_t n, TextProtocol::Response& response,
                     std::size_t& consumed) override {
    response.headers["Unsupported"] = "x";
    if (kind_ == 0)
      throw protocol_error("unsupported options: x", 551);
    if (kind_ == 1)
      throw path_not_found_error("wrong presentation prefix: a");
    if (kind_ == 2)
      throw uri_error("Invalid protocol in uri: http://x");
    if (kind_ == 3)
      throw std::runtime_error("boom");
    if (kind_ == 4)
      throw 7;
    RecordingHandler::handleRequest(p, request, rest, n, response, consumed);
  }

 private:
  int kind_;
};

TEST(TextProtocolTest, HandlerErrorsBecomeAnswersAndOnlyProtocolErrorsAreSwallowed) {
  const struct {
    int kind;
    bool thrown;
    std::string answer;
    std::string error;
  } kCases[] = {
      {0, false, "RTSP/1.0 551 X\r\nUnsupported: x\r\n\r\n", "551 unsupported options: x"},
      {1, false, "RTSP/1.0 404 X\r\nUnsupported: x\r\n\r\n", "404 wrong presentation prefix: a"},
      {2, true, "RTSP/1.0 400 X\r\nUnsupported: x\r\n\r\n",
       "400 Invalid protocol in uri: http://x"},
      {3, true, "RTSP/1.0 500 X\r\nUnsupported: x\r\n\r\n", "500 boom"},
      {4, true, "RTSP/1.0 500 X\r\nUnsupported: x\r\n\r\n", "500 Unknown Error"},
  };
  const std::string request = "OPTIONS * RTSP/1.0\r\n\r\nOPTIONS * RTSP/1.0\r\n\r\n";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    TextProtocolServer parser;
    ThrowingHandler handler(c.kind);
    std::string text;
    std::size_t consumed = 0;
    bool thrown = false;
    try {
      parser.processNextRequest(request.data(), request.size(), true, handler, text, consumed);
    } catch (...) {
      thrown = true;
    }
    EXPECT_EQ(thrown, c.thrown);
    EXPECT_EQ(text, c.answer);
    EXPECT_EQ(consumed, request.size() / 2);
    ASSERT_EQ(handler.errors.size(), 1u);
    EXPECT_EQ(handler.errors[0], c.error);
    // The parser starts afresh at the next message.
    RecordingHandler ok;
    parser.processNextRequest(request.data() + consumed, request.size() - consumed, true, ok, text,
                              consumed);
    EXPECT_EQ(ok.requests.size(), 1u);
  }
}

TEST(TextProtocolTest, WritesFieldsInCaseInsensitiveOrderWithTheBodyLength) {
  TextProtocolServer parser;
  TextProtocol::Response response;
  EXPECT_EQ(parser.finishRequest(response), "");
  response.protocol = "RTSP";
  response.majorVersion = 1;
  response.code = 200;
  response.reason = "OK";
  response.headers["Session"] = "1";
  response.headers["Date"] = "d";
  response.headers["CSeq"] = "2";
  response.headers["content-length"] = "99";
  response.body = "v=0\r\n";
  EXPECT_EQ(parser.finishRequest(response),
            "RTSP/1.0 200 OK\r\nContent-Length: 5\r\nCSeq: 2\r\nDate: d\r\nSession: 1\r\n\r\n"
            "v=0\r\n");
}

class ResponseRecorder : public TextProtocolClient::ResponseHandler {
 public:
  void handleResponse(TextProtocolClient&, TextProtocol::Response& response, const char*,
                      std::size_t, std::size_t&) override {
    responses.push_back(response);
  }
  std::vector<TextProtocol::Response> responses;
};

TEST(TextProtocolTest, ClientParsesResponsesHoweverTheyAreSplit) {
  const std::string text =
      "RTSP/1.0 454 Session Not Found\r\nCSeq: 7\r\nContent-Length: 3\r\n\r\nabc";
  for (const auto& split : Splits(text)) {
    TextProtocolClient parser;
    ResponseRecorder recorder;
    for (const auto& range : split) {
      std::size_t pos = 0;
      while (pos < range.size()) {
        std::size_t consumed = 0;
        parser.processNextResponse(range.data() + pos, range.size() - pos, true, recorder,
                                   consumed);
        ASSERT_GT(consumed, 0u);
        pos += consumed;
      }
    }
    ASSERT_EQ(recorder.responses.size(), 1u);
    const auto& r = recorder.responses[0];
    EXPECT_EQ(r.protocol, "RTSP");
    EXPECT_EQ(r.code, 454);
    EXPECT_EQ(r.reason, "Session Not Found");
    EXPECT_EQ(r.headers.at("cseq"), "7");
    EXPECT_EQ(r.body, "abc");
  }
}

TEST(TextProtocolTest, ClientRefusesBadStatusLinesAndOversizedBodies) {
  const struct {
    std::string text;
    std::string error;
  } kCases[] = {
      {"RTSP/1.0 200\r\n\r\n", "bad status line: RTSP/1.0 200"},
      {"RTSP/1 200 OK\r\n\r\n", "bad protocol version in status line: RTSP/1"},
      {"RTSP/1.0 200 OK\r\nContent-Length: 2000000000\r\n\r\n", "body longer than 65536 bytes"},
  };
  for (const auto& c : kCases) {
    TextProtocolClient parser;
    ResponseRecorder recorder;
    std::size_t consumed = 0;
    try {
      parser.processNextResponse(c.text.data(), c.text.size(), true, recorder, consumed);
      ADD_FAILURE() << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

TEST(TextProtocolTest, GetLineDropsOneCarriageReturn) {
  std::istringstream in("a: 1\r\nb\n\r\r\n");
  EXPECT_EQ(getLine(in), "a: 1");
  EXPECT_EQ(getLine(in), "b");
  EXPECT_EQ(getLine(in), "\r");
}

}  // namespace
}  // namespace vmark::rtsp
