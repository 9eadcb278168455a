#include <gtest/gtest.h>

#include "ServerTestSupport.h"
#include "vmark/rtsp/Uri.h"

namespace vmark::rtsp {
namespace {

using namespace vmark::rtsp::testing;

std::string Uri(std::uint16_t port, const std::string& path = "stream1") {
  return "rtsp://127.0.0.1:" + std::to_string(port) + "/" + path;
}

std::string Get(const std::string& cookie) {
  return "GET /stream1 HTTP/1.0\r\nx-sessioncookie: " + cookie +
         "\r\nAccept: application/x-rtsp-tunnelled\r\n\r\n";
}

std::string Post(const std::string& cookie) {
  return "POST /stream1 HTTP/1.0\r\nx-sessioncookie: " + cookie +
         "\r\nContent-Type: application/x-rtsp-tunnelled\r\nContent-Length: 32767\r\n\r\n";
}

TEST(HandlersTest, DescribeAnswersTheSdpWithTheRtspPortInTheBase) {
  ServerHarness h;
  h.Start();
  const std::string base = "rtsp://127.0.0.1:" + std::to_string(h.Port()) + "/stream1/";
  for (const auto port : {h.Port(), h.TunnelPort()}) {
    RawClient client("127.0.0.1", port);
    const auto a = client.Request(Req("DESCRIBE", Uri(port), 1));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->code, 200);
    EXPECT_EQ(a->Header("Content-Base"), base);
    EXPECT_EQ(a->Header("Content-Type"), "application/sdp");
    EXPECT_EQ(a->body, "v=0\r\n");
  }
  RawClient client("127.0.0.1", h.Port());
  const auto a = client.Request(Req("DESCRIBE", Uri(h.Port(), "nothing"), 1));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->code, 404);
}

TEST(HandlersTest, SetupMakesSessionsWithinTheLimitAndChoosesFreeChannels) {
  ServerHarness::Options options;
  options.maxSessions = 1;
  ServerHarness h(options);
  h.media->timeoutSecs = 0;
  h.Start();
  RawClient client("127.0.0.1", h.Port());
  auto a = client.Request(
      Req("SETUP", Uri(h.Port(), "stream1/track1"), 1, "Transport: RTP/AVP/TCP;unicast\r\n"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->code, 200);
  const std::string session = a->Header("Session");
  const std::string id = session.substr(0, session.find(';'));
  EXPECT_EQ(session, id + ";timeout=900");
  EXPECT_GE(id.size(), 9u);
  EXPECT_LE(id.size(), 16u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  EXPECT_EQ(a->Header("Transport"), "RTP/AVP/TCP;unicast;interleaved=0-1");
  const struct {
    std::string transport;
    std::string answered;
  } kCases[] = {
      {"RTP/AVP/TCP;unicast", "RTP/AVP/TCP;unicast;interleaved=2-3"},
      {"RTP/AVP/TCP;unicast;interleaved=6-7", "RTP/AVP/TCP;unicast;interleaved=6-7"},
      {"RTP/AVP/TCP;unicast", "RTP/AVP/TCP;unicast;interleaved=4-5"},
      {"RTP/AVP;unicast;client_port=5000-5001",
       "RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971"},
  };
  int cseq = 2;
  for (const auto& c : kCases) {
    a = client.Request(Req("SETUP", Uri(h.Port(), "stream1/track2"), cseq++,
                           "Session: " + id + "\r\nTransport: " + c.transport + "\r\n"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->code, 200);
    EXPECT_EQ(a->Header("Transport"), c.answered);
    EXPECT_EQ(a->Header("Session"), id);
  }
  // The table is full: 412 without asking the media server.
  RawClient other("127.0.0.1", h.Port());
  const int asked = h.log.Count("startSession");
  a = other.Request(
      Req("SETUP", Uri(h.Port(), "stream1/track1"), 1, "Transport: RTP/AVP/TCP;unicast\r\n"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->code, 412);
  EXPECT_EQ(h.log.Count("startSession"), asked);
  // An existing session's SETUP without Transport: 400. That is a bad
  // request, so the connection closes, and with it go the sessions
  // interleaved on it: whether this one is still listed right after the
  // answer is a race, so it is not checked here.
  a = client.Request(Req("SETUP", Uri(h.Port(), "stream1/track1"), 9, "Session: " + id + "\r\n"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->code, 400);
}

TEST(HandlersTest, AFailedFirstSetupLeavesNoSessionBehind) {
  const struct {
    std::string transport;
    ResponseCode configure;
    bool refuse;
    int code;
  } kCases[] = {
      {"Transport: RTP/AVP;unicast;client_port=5000-5001\r\n", UnsupportedTransport, false, 461},
      {"", Ok, false, 400},
      {"Transport: RTP/XYZ;unicast\r\n", Ok, false, 500},
      {"Transport: RTP/AVP;unicast;client_port=5000-5001\r\n", Ok, true, 500},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.transport);
    ServerHarness::Options options;
    options.maxSessions = 1;
    ServerHarness h(options);
    h.media->configureCode = c.configure;
    h.media->refuse = c.refuse;
    h.Start();
    RawClient client("127.0.0.1", h.Port());
    auto a = client.Request(Req("SETUP", Uri(h.Port(), "stream1/track1"), 1, c.transport));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->code, c.code);
    EXPECT_EQ(a->Header("Session"), "<none>");
    EXPECT_TRUE(WaitUntil([&] {
      std::vector<std::string> ids;
      h.server->getSessionIds(ids);
      return ids.empty();
    }));
    if (!c.refuse) {
      EXPECT_TRUE(h.log.WaitFor("teardown "));
    }
    EXPECT_EQ(h.log.Count("session started"), 0);
  }
}

TEST(HandlersTest, ParametersAreReadLineByLine) {
  ServerHarness h;
  h.Start();
  RawClient client("127.0.0.1", h.Port());
  auto body = [](const std::string& b) {
    return "Content-Length: " + std::to_string(b.size()) + "\r\n\r\n" + b;
  };
  auto send = [&](const std::string& method, const std::string& b) {
    std::string request = Req(method, Uri(h.Port()), 1);
    request.resize(request.size() - 2);
    return client.Request(request + (b.empty() ? "\r\n" : body(b)));
  };
  auto a = send("GET_PARAMETER", "");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->code, 200);
  EXPECT_EQ(a->body, "");
  EXPECT_EQ(h.log.Count("getParameters"), 0);
  a = send("GET_PARAMETER", "a\r\n  \r\nb\r\n");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->body, "a: v-a\r\nb: v-b\r\n");
  EXPECT_EQ(h.log.Count("getParameters 2"), 1);
  const struct {
    std::string body;
    int code;
    int sets;
  } kSets[] = {{"a:b:c\r\n", 400, 0}, {"   \r\n", 400, 0}, {"a : b\r\n\r\nc:d", 200, 2}};
  for (const auto& c : kSets) {
    const int before = h.log.Count("set ");
    a = send("SET_PARAMETER", c.body);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->code, c.code) << c.body;
    EXPECT_EQ(h.log.Count("set ") - before, c.sets) << c.body;
  }
  EXPECT_EQ(h.log.Count("set a=b"), 1);
}

TEST(HandlersTest, TunnelCarriesBase64RequestsAndAnswersOnTheGetConnection) {
  ServerHarness h;
  h.Start();
  RawClient get("127.0.0.1", h.TunnelPort());
  auto a = get.Request(Get("abc"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->code, 200);
  EXPECT_EQ(a->Header("Server"), "Vantrel Streaming Server");
  EXPECT_EQ(a->Header("Cache-Control"), "no-store");
  EXPECT_EQ(a->Header("Pragma"), "no-cache");
  EXPECT_EQ(a->Header("Content-Type"), "application/x-rtsp-tunnelled");
  EXPECT_NE(a->Header("Date"), "<none>");
  EXPECT_EQ(a->body, "");

  RawClient post("127.0.0.1", h.TunnelPort());
  // Each request with its own padding, with a line break, split inside a group.
  const std::string options = base64Encode(Req("OPTIONS", "*", 1));
  const std::string setup = base64Encode(
      Req("SETUP", Uri(h.Port(), "stream1/track1"), 2, "Transport: RTP/AVP/TCP;unicast\r\n"));
  const std::string stream = options + "\r\n" + setup;
  ASSERT_TRUE(post.Send(Post("abc") + stream.substr(0, options.size() + 4)));
  a = get.Read();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Header("CSeq"), "1");
  EXPECT_EQ(a->Header("Public").find("DESCRIBE"), 0u);
  ASSERT_TRUE(post.Send(stream.substr(options.size() + 4)));
  a = get.Read();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->code, 200);
  const std::string session = a->Header("Session");
  const std::string id = session.substr(0, session.find(';'));
  // Nothing is ever written to the POST connection.
  EXPECT_FALSE(post.Read(std::chrono::milliseconds(100)));
  // The session's media goes out on the GET connection.
  TestSession* s = nullptr;
  {
    std::lock_guard lock(h.media->mutex);
    s = h.media->last;
  }
  ASSERT_NE(s, nullptr);
  const std::string payload = "rtp";
  EXPECT_TRUE(WaitUntil(
      [&] { return s->writeInterleaved(0, std::vector{boost::asio::buffer(payload)}, 100) == 3; }));
  ASSERT_TRUE(post.Send(base64Encode(Req("OPTIONS", "*", 3))));
  a = get.Read();
  ASSERT_TRUE(a);
  ASSERT_FALSE(get.frames.empty());
  EXPECT_EQ(get.frames[0], std::make_pair(0, payload));
}

TEST(HandlersTest, TunnelHandshakeErrorsAnswerHttp400AndKeepTheConnection) {
  ServerHarness h;
  h.Start();
  RawClient get("127.0.0.1", h.TunnelPort());
  ASSERT_TRUE(get.Request(Get("abc")));
  const struct {
    std::string request;
    std::string source;
    std::string error;
  } kCases[] = {
      {"GET /a HTTP/1.0\r\n\r\n", "",
       "missing x-sessioncookie in HTTP-over-RTSP tunneling request"},
      {Post("unknown"), "", "Unknown cookie for RTSP-over-HTTP command"},
      {Post("abc"), "127.0.0.2",
       "Attempt to create http tunnel with send and response paths to different addresses"},
      {"PUT /a HTTP/1.0\r\nx-sessioncookie: abc\r\n\r\n", "", "Not a valid RTSP-over-HTTP command"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    RawClient client("127.0.0.1", h.TunnelPort(), c.source);
    const auto a = client.Request(c.request);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->code, 400);
    EXPECT_EQ(a->reason, "Bad Request");
    EXPECT_EQ(a->Header("CSeq"), "<none>");
    EXPECT_TRUE(h.log.WaitFor("error 400 " + c.error));
    // The connection stays and is still parsed as text.
    const auto next = client.Request(Req("OPTIONS", "*", 5));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->code, 200);
  }
  // The refused POST never reached the GET connection.
  EXPECT_FALSE(get.Read(std::chrono::milliseconds(100)));
}

TEST(HandlersTest, AMalformedTunnelledRequestClosesBothConnections) {
  ServerHarness h;
  h.Start();
  RawClient get("127.0.0.1", h.TunnelPort());
  ASSERT_TRUE(get.Request(Get("abc")));
  RawClient post("127.0.0.1", h.TunnelPort());
  ASSERT_TRUE(post.Send(Post("abc") + base64Encode("BROKEN\r\n\r\n")));
  const auto a = get.Read();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->code, 400);
  EXPECT_TRUE(get.WaitClosed());
  const auto closing = post.Read();
  ASSERT_TRUE(closing);
  EXPECT_EQ(closing->code, 200);
  EXPECT_TRUE(post.WaitClosed());
}

}  // namespace
}  // namespace vmark::rtsp
