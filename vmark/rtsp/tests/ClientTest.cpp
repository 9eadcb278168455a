// The client's requests and its checks of answers, against scripted servers
// on raw sockets.
#include "vmark/rtsp/Client.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "vmark/rtsp/Uri.h"

namespace vmark::rtsp {
namespace {

using namespace vmark::rtsp::testing;
using ::testing::HasSubstr;

std::string Answer(const std::string& status, const std::string& fields,
                   const std::string& body = "") {
  return status + "\r\n" + fields +
         (body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n") + "\r\n" +
         body;
}

std::string Ok(const std::string& cseq, const std::string& fields = "",
               const std::string& body = "") {
  return Answer("RTSP/1.0 200 OK", "CSeq: " + cseq + "\r\n" + fields, body);
}

std::string ErrorText(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(ClientTest, WritesRequestsAsTheServerExpectsThem) {
  FakeServer server([](int, const std::string& r) {
    return Ok(CSeqOf(r), "Content-Type: application/sdp\r\n", "v=0\r\n");
  });
  Client client(nullptr, 3, nullptr);
  ASSERT_TRUE(client.connect(server.Endpoint(), false, 500));
  std::string sdp;
  ASSERT_TRUE(client.describe("stream1", sdp, 5000));
  EXPECT_EQ(sdp, "v=0\r\n");
  client.restoreOldSession("S1", "stream1", 30);
  ResponseCode code = BadRequest;
  ASSERT_TRUE(client.setParameter("stream1", "a", "b", false, 5000));
  ASSERT_TRUE(client.keepAlive(code, 5000));
  EXPECT_EQ(code, vmark::rtsp::Ok);
  const std::string uri = "rtsp://127.0.0.1:" + std::to_string(server.Port());
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], "DESCRIBE " + uri +
                             "/stream1 RTSP/1.0\r\ncseq: 1\r\nUser-Agent: Vantrel RTSP Client\r\n"
                             "Accept: application/sdp\r\n\r\n");
  EXPECT_EQ(requests[1], "SET_PARAMETER " + uri +
                             "/stream1 RTSP/1.0\r\ncseq: 2\r\nUser-Agent: Vantrel RTSP Client\r\n"
                             "Session: S1\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n"
                             "\r\na:b\r\n");
  EXPECT_EQ(requests[2], "GET_PARAMETER " + uri +
                             "/stream1 RTSP/1.0\r\ncseq: 3\r\nUser-Agent: Vantrel RTSP Client\r\n"
                             "Session: S1\r\n\r\n");
}

TEST(ClientTest, ChecksTheProtocolVersionAndSequenceOfEachAnswer) {
  const struct {
    const char* name;
    std::vector<std::string> answers;  // sent in order for the first request
    bool result;
    std::string error;  // empty: no error
  } kCases[] = {
      {"matching", {Ok("1", "Content-Type: application/sdp\r\n")}, true, ""},
      {"late then matching",
       {Ok("0", "Content-Type: application/sdp\r\n"), Ok("1", "Content-Type: application/sdp\r\n")},
       true,
       ""},
      {"only late", {Ok("0", "Content-Type: application/sdp\r\n")}, false, ""},
      {"ahead", {Ok("2")}, false, "Wrong sequence number in response: 2"},
      {"no CSeq",
       {Answer("RTSP/1.0 200 OK", "Content-Type: application/sdp\r\n")},
       false,
       "Missing sequence number in response"},
      {"RTSP/1.1",
       {Answer("RTSP/1.1 200 OK", "CSeq: 1\r\nContent-Type: application/sdp\r\n")},
       true,
       ""},
      {"RTSP/2.0",
       {Answer("RTSP/2.0 200 OK", "CSeq: 1\r\n")},
       false,
       "Error reading response from server: Unsupported rtsp version"},
      {"HTTP",
       {Answer("HTTP/1.0 200 OK", "CSeq: 1\r\n")},
       false,
       "Error reading response from server: Wrong protocol: HTTP"},
      {"typed with parameters",
       {Ok("1", "Content-Type: application/sdp; charset=utf-8\r\n")},
       false,
       "Unexpected format for DESCRIBE response: application/sdp; charset=utf-8"},
      {"no type", {Ok("1")}, false, "Unexpected format for DESCRIBE response: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeServer server([&](int index, const std::string&) {
      std::string all;
      if (index == 0) {
        for (const auto& a : c.answers)
          all += a;
      }
      return all;
    });
    Client client(nullptr, 3, nullptr);
    ASSERT_TRUE(client.connect(server.Endpoint(), false, 500));
    std::string sdp;
    bool result = false;
    const std::string error = ErrorText([&] { result = client.describe("s", sdp, 300); });
    EXPECT_EQ(error, c.error.empty() ? "<no error>" : c.error);
    EXPECT_EQ(result, c.result);
  }
}

TEST(ClientTest, ARecordedFailureFailsEveryWaitUntilTheNextConnect) {
  FakeServer server([](int index, const std::string& r) {
    if (index == 0)
      return Answer("RTSP/2.0 200 OK", "CSeq: 1\r\n");
    return Ok(CSeqOf(r), "Content-Type: application/sdp\r\n");
  });
  Client client(nullptr, 3, nullptr);
  ASSERT_TRUE(client.connect(server.Endpoint(), false, 500));
  std::string sdp;
  EXPECT_THROW(client.describe("s", sdp, 2000), std::runtime_error);
  server.WaitForRequests(1);
  EXPECT_EQ(ErrorText([&] { client.describe("s", sdp, 2000); }),
            "Error reading response from server: Unsupported rtsp version");
  ASSERT_TRUE(client.connect(server.Endpoint(), false, 500));
  EXPECT_TRUE(client.describe("s", sdp, 2000));
  // The sequence numbers go on across connections.
  EXPECT_EQ(CSeqOf(server.Requests().back()), "3");
}

TEST(ClientTest, ReadsTheSessionOfSetupAnswers) {
  const struct {
    std::string session;
    std::string id;
    int timeout;
    std::string error;
  } kCases[] = {
      {"ABCD;timeout=30", "ABCD", 30, ""},
      {"ABCD", "ABCD", 60, ""},
      {"ABCD; Timeout = 45", "ABCD", 45, ""},
      {"ABCD;timeout", "", -1, "Error parsing timeout in sessionId/timeout line: ABCD;timeout"},
      {"ABCD;expires=5", "", -1,
       "Error (2) parsing timeout in sessionId/timeout line: ABCD;expires=5"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.session);
    FakeServer server([&](int, const std::string& r) {
      return Ok(CSeqOf(r), "Session: " + c.session + "\r\nTransport: RTP/AVP;unicast\r\n");
    });
    Client client(nullptr, 3, nullptr);
    ASSERT_TRUE(client.connect(server.Endpoint(), false, 500));
    TransportDescriptor descriptor;
    const std::string error =
        ErrorText([&] { client.setup("stream1", "track1", false, 5000, descriptor, 5000); });
    EXPECT_EQ(error, c.error.empty() ? "<no error>" : c.error);
    EXPECT_EQ(client.getSessionId(), c.id);
    EXPECT_EQ(client.getSessionTimeout(), c.timeout);
    if (c.error.empty()) {
      EXPECT_EQ(client.getSessionPath(), "stream1");
    }
  }
}

TEST(ClientTest, RefusesASessionThatChanges) {
  std::vector<std::string> sessions = {"ABCD;timeout=30", "EFGH", "ABCD;timeout=20"};
  FakeServer server([&](int index, const std::string& r) {
    if (index >= 3)
      return Ok(CSeqOf(r), "Session: ABCD;timeout=30\r\nRange: npt=0-\r\nRTP-Info: url=x\r\n");
    return Ok(CSeqOf(r), "Session: " + sessions[index] + "\r\nTransport: RTP/AVP;unicast\r\n");
  });
  Client client(nullptr, 3, nullptr);
  ASSERT_TRUE(client.connect(server.Endpoint(), false, 500));
  TransportDescriptor d;
  ASSERT_TRUE(client.setup("stream1", "track1", false, 5000, d, 5000));
  EXPECT_EQ(ErrorText([&] { client.setup("stream1", "track2", false, 5002, d, 5000); }),
            "Wrong sessionId in response: ABCD");
  EXPECT_EQ(ErrorText([&] { client.setup("stream1", "track2", false, 5002, d, 5000); }),
            "Unexpected change to timeout value in response");
  Range answered;
  EXPECT_EQ(ErrorText([&] { client.play("stream1", Range(), answered, 5000); }),
            "Wrong sessionId in response to play: ABCD;timeout=30");
  EXPECT_EQ(client.getSessionId(), "ABCD");
}

TEST(ClientTest, AsksForTheTransportItWasGiven) {
  FakeServer server([](int index, const std::string& r) {
    const char* transports[] = {
        "RTP/AVP;unicast;client_port=5000-5001",
        "RTP/AVP/TCP;unicast;interleaved=2-3",
        "RTP/AVP;unicast;destination=10.0.0.9;client_port=6000-6001",
        "RTP/AVP;unicast",
        "RTP/AVP;unicast,RTP/AVP/TCP;unicast",
        "",
    };
    std::string fields = "Session: S\r\n";
    if (index >= 6)
      return Ok(CSeqOf(r));
    if (*transports[index] != '\0')
      fields += std::string("Transport: ") + transports[index] + "\r\n";
    return Ok(CSeqOf(r), fields);
  });
  Client client(nullptr, 3, nullptr);
  ASSERT_TRUE(client.connect(server.Endpoint(), false, 500));
  TransportDescriptor d;
  EXPECT_TRUE(client.setup("stream1", "track1", false, 5000, d, 5000));
  EXPECT_EQ(d.clientPort, 5000);
  EXPECT_TRUE(client.setup("stream1", "track1", false, 0, d, 5000, true, 2));
  EXPECT_TRUE(d.interleaved);
  EXPECT_EQ(d.interleavedLow, 2);
  EXPECT_TRUE(client.setup("stream1", "track1", false, 6000, d, 5000, false, 0,
                           boost::asio::ip::make_address("10.0.0.9")));
  EXPECT_EQ(ErrorText([&] { client.setup("stream1", "track1", true, 7000, d, 5000); }),
            "Unexpected transport type in transport descriptor: RTP/AVP;unicast");
  EXPECT_EQ(ErrorText([&] { client.setup("stream1", "track1", false, 7000, d, 5000); }),
            "Missing transport descriptor in SETUP response");
  EXPECT_EQ(ErrorText([&] { client.setup("stream1", "track1", false, 7000, d, 5000); }),
            "Missing Transport in SETUP response");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_THAT(requests[0], HasSubstr("/stream1/track1 RTSP/1.0\r\n"));
  EXPECT_THAT(requests[0], HasSubstr("\r\nTransport: RTP/AVP;unicast;client_port=5000-5001\r\n"));
  EXPECT_THAT(requests[1], HasSubstr("\r\nTransport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n"));
  EXPECT_THAT(requests[2], HasSubstr("\r\nTransport: RTP/AVP;unicast;destination=10.0.0.9;"
                                     "client_port=6000-6001\r\n"));
  EXPECT_THAT(requests[3], HasSubstr("\r\nTransport: RTP/AVP;multicast;client_port=7000-7001\r\n"));
}

TEST(ClientTest, PlayNeedsRangeAndRtpInfo) {
  const struct {
    std::string fields;
    std::string error;
  } kCases[] = {
      {"Session: S\r\nRange: npt=0-\r\nRTP-Info: url=x\r\n", ""},
      {"Session: S\r\nRTP-Info: url=x\r\n", "Missing Range in Play response"},
      {"Session: S\r\nRange: npt=0-\r\n", "Missing RTP-Info"},
      {"Range: npt=0-\r\nRTP-Info: url=x\r\n", "Wrong sessionId in response to play: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fields);
    FakeServer server([&](int, const std::string& r) { return Ok(CSeqOf(r), c.fields); });
    Client client(nullptr, 3, nullptr);
    ASSERT_TRUE(client.connect(server.Endpoint(), false, 500));
    client.restoreOldSession("S", "stream1", 60);
    Range answered;
    EXPECT_EQ(ErrorText([&] { client.play("stream1", Range(), answered, 5000); }),
              c.error.empty() ? "<no error>" : c.error);
    if (c.error.empty()) {
      EXPECT_THAT(server.Requests()[0], HasSubstr("\r\nRange: npt=0"));
      EXPECT_THAT(server.Requests()[0], HasSubstr("\r\nSession: S\r\n"));
    }
  }
}

TEST(ClientTest, ReadsParameterAnswersLineByLine) {
  const struct {
    std::string body;
    std::string error;
    std::vector<std::pair<std::string, std::string>> pairs;
  } kCases[] = {
      {"position: 12\r\n\r\n", "", {{"position", "12"}}},
      {"position: 12\r\nscale:1\r\n", "", {{"position", "12"}, {"scale", "1"}}},
      {"time: 12:30\r\n", "Error parsing response from server", {}},
      {"time\r\n", "Error parsing response from server", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    FakeServer server([&](int, const std::string& r) { return Ok(CSeqOf(r), "", c.body); });
    Client client(nullptr, 3, nullptr);
    ASSERT_TRUE(client.connect(server.Endpoint(), false, 500));
    Client::ParameterList pairs;
    ResponseCode code = BadRequest;
    EXPECT_EQ(
        ErrorText([&] { client.getParameters("stream1", {"position"}, pairs, true, code, 5000); }),
        c.error.empty() ? "<no error>" : c.error);
    EXPECT_EQ(pairs, c.pairs);
  }
}

TEST(ClientTest, ParameterCallsWithoutSessionHideItForOneCall) {
  FakeServer server([](int index, const std::string& r) {
    if (index == 2)
      return Ok(CSeqOf(r), "", "other: 1\r\n");
    if (index == 3)
      return Answer("RTSP/1.0 451 Parameter Not Understood", "CSeq: " + CSeqOf(r) + "\r\n");
    return Ok(CSeqOf(r), "", "volume: 7\r\n");
  });
  Client client(nullptr, 3, nullptr);
  ASSERT_TRUE(client.connect(server.Endpoint(), false, 500));
  client.restoreOldSession("S9", "stream1", 60);
  std::string value;
  EXPECT_FALSE(client.getParameter("stream1", "volume", value, true, 0));
  EXPECT_TRUE(client.getParameter("stream1", "volume", value, true, 5000));
  EXPECT_EQ(value, "7");
  EXPECT_EQ(client.getSessionId(), "S9");
  EXPECT_TRUE(client.getParameter("stream1", "volume", value, false, 5000));
  EXPECT_EQ(ErrorText([&] { client.getParameter("stream1", "volume", value, false, 5000); }),
            "Unexpected response from GET_PARAMETER query");
  try {
    client.setParameter("stream1", "volume", "3", true, 5000);
    ADD_FAILURE() << "no error";
  } catch (const protocol_error& e) {
    EXPECT_STREQ(e.what(), "Failed call to SET_PARAMETER");
    EXPECT_EQ(e.code, ParameterNotUnderstood);
  }
  EXPECT_EQ(client.getSessionId(), "S9");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);  // the call with time-out 0 sent nothing
  EXPECT_EQ(requests[0].find("Session:"), std::string::npos);
  EXPECT_THAT(requests[0], HasSubstr("\r\n\r\nvolume\r\n"));
  EXPECT_THAT(requests[1], HasSubstr("\r\nSession: S9\r\n"));
  EXPECT_EQ(requests[3].find("Session:"), std::string::npos);
}

TEST(ClientTest, RetriesUnauthorizedRequestsUpToTheLimit) {
  const std::string challenge = "WWW-Authenticate: Digest realm=\"cam\", nonce=\"abc\"\r\n";
  const struct {
    const char* name;
    bool withAuthenticator;
    std::vector<int> codes;  // answer to request i; the last repeats
    std::size_t requests;
  } kCases[] = {
      {"always 401", true, {401}, 4},
      {"no authenticator", false, {401}, 1},
      {"200 resets the count", true, {401, 200, 401}, 6},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeServer server([&](int index, const std::string& r) {
      const int code = c.codes[std::min<std::size_t>(index, c.codes.size() - 1)];
      if (code == 200)
        return Ok(CSeqOf(r), "Content-Type: application/sdp\r\n");
      return Answer("RTSP/1.0 401 Unauthorized", "CSeq: " + CSeqOf(r) + "\r\n" + challenge);
    });
    auto auth = c.withAuthenticator ? std::make_shared<Authenticator>("user", "pw") : nullptr;
    Client client(auth, 3, nullptr);
    ASSERT_TRUE(client.connect(server.Endpoint(), false, 500));
    std::string sdp;
    if (c.codes.size() > 1) {
      EXPECT_TRUE(client.describe("s", sdp, 5000));
    }
    try {
      client.describe("s", sdp, 5000);
      ADD_FAILURE() << "no error";
    } catch (const protocol_error& e) {
      EXPECT_STREQ(e.what(), "Failed call to DESCRIBE");
      EXPECT_EQ(e.code, 401);
    }
    const auto requests = server.Requests();
    EXPECT_EQ(requests.size(), c.requests);
    EXPECT_EQ(requests[0].find("Authorization"), std::string::npos);
    for (std::size_t i = 1; i < requests.size(); ++i) {
      const std::string uri = "rtsp://127.0.0.1:" + std::to_string(server.Port()) + "/s";
      EXPECT_THAT(requests[i], HasSubstr("\r\nAuthorization: Digest username=\"user\", "
                                         "realm=\"cam\", nonce=\"abc\", uri=\"" +
                                         uri + "\", response=\"" +
                                         auth->computeDigestResponse(uri, "DESCRIBE") + "\"\r\n"));
    }
  }
}

TEST(ClientTest, DestroyingAClientWithASessionSendsTeardownWithoutWaiting) {
  FakeServer server([](int, const std::string&) { return std::string(); });
  const auto start = std::chrono::steady_clock::now();
  {
    Client client(nullptr, 3, nullptr);
    ASSERT_TRUE(client.connect(server.Endpoint(), false, 500));
    client.restoreOldSession("S5", "stream1", 60);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ASSERT_TRUE(server.WaitForRequests(1));
  EXPECT_THAT(server.Requests()[0], HasSubstr("TEARDOWN rtsp://127.0.0.1:"));
  EXPECT_THAT(server.Requests()[0], HasSubstr("/stream1 RTSP/1.0\r\n"));
  EXPECT_THAT(server.Requests()[0], HasSubstr("\r\nSession: S5\r\n"));
}

TEST(ClientTest, TeardownEndsTheSessionOnlyWhenAccepted) {
  FakeServer server([](int index, const std::string& r) {
    if (index == 0)
      return Answer("RTSP/1.0 454 Session Not Found", "CSeq: " + CSeqOf(r) + "\r\n");
    return Ok(CSeqOf(r));
  });
  Client client(nullptr, 3, nullptr);
  ASSERT_TRUE(client.connect(server.Endpoint(), false, 500));
  client.restoreOldSession("S5", "stream1", 60);
  EXPECT_THROW(client.teardown(5000), protocol_error);
  EXPECT_EQ(client.getSessionId(), "S5");
  EXPECT_TRUE(client.teardown(5000));
  EXPECT_EQ(client.getSessionId(), "");
  client.disconnect(5000);
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(ClientTest, TimeOutZeroOnlySends) {
  FakeServer server([](int, const std::string& r) { return Ok(CSeqOf(r)); });
  Client client(nullptr, 3, nullptr);
  ASSERT_TRUE(client.connect(server.Endpoint(), false, 500));
  std::string sdp;
  EXPECT_FALSE(client.describe("s", sdp, 0));
  client.sendKeepAlive();
  ASSERT_TRUE(server.WaitForRequests(2));
  // The answers to both arrive late and are dropped by the next wait.
  ResponseCode code = BadRequest;
  EXPECT_TRUE(client.keepAlive(code, 5000));
  EXPECT_EQ(code, vmark::rtsp::Ok);
}

TEST(ClientTest, ASilentServerEndsTheWaitAtTheTimeOut) {
  FakeServer server([](int, const std::string&) { return std::string(); });
  Client client(nullptr, 3, nullptr);
  ASSERT_TRUE(client.connect(server.Endpoint(), false, 500));
  ResponseCode code = BadRequest;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.keepAlive(code, 200));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(190));
  EXPECT_LT(elapsed, std::chrono::seconds(30));
}

TEST(ClientTest, AClosedConnectionFailsTheWait) {
  FakeServer server([](int, const std::string&) { return std::string(); });
  Client client(nullptr, 3, nullptr);
  ASSERT_TRUE(client.connect(server.Endpoint(), false, 500));
  client.disconnect(0);
  EXPECT_THROW(client.sendKeepAlive(), std::exception);
}

TEST(ClientTest, MakesUrisFromTheEndpointOfTheLastConnect) {
  Client client(nullptr, 3, nullptr);
  // Nothing listens on port 1: the connect fails but names the endpoint.
  EXPECT_FALSE(client.connect({boost::asio::ip::make_address("::1"), 1}, false, 500));
  EXPECT_EQ(client.makeUri("stream1"), "rtsp://[::1]:1/stream1");
  EXPECT_FALSE(client.connect(Loopback(1), false, 500));
  EXPECT_EQ(client.makeUri("stream1"), "rtsp://127.0.0.1:1/stream1");
  EXPECT_EQ(client.makeUri("/stream1"), "rtsp://127.0.0.1:1/stream1");
  EXPECT_EQ(client.makeUri(""), "rtsp://127.0.0.1:1");
}

TEST(ClientTest, TunnelsRequestsThroughAnHttpPostInBase64) {
  FakeServer server([](int, const std::string& r) {
    if (r.rfind("GET ", 0) == 0) {
      return std::string("HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n");
    }
    return std::string();
  });
  Client client(nullptr, 3, nullptr);
  ASSERT_TRUE(client.connect(server.Endpoint(), true, 2000));
  ASSERT_TRUE(server.WaitForRequests(2));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto cookieAt = requests[0].find("x-sessioncookie: ") + 17;
  const std::string cookie =
      requests[0].substr(cookieAt, requests[0].find("\r\n", cookieAt) - cookieAt);
  // The POST connection's local address bytes, ":", its port, ":", the server's port.
  std::string expectedCookie =
      base64Encode(std::string("\x7f\x00\x00\x01", 4) + ":" +
                   std::to_string(server.PeerPorts().at(1)) + ":" + std::to_string(server.Port()));
  expectedCookie.resize(expectedCookie.find_first_of('=') == std::string::npos
                            ? expectedCookie.size()
                            : expectedCookie.find_first_of('='));
  EXPECT_EQ(cookie, expectedCookie);
  EXPECT_EQ(
      requests[0],
      "GET /UnusedUri HTTP/1.0\r\nUser-Agent: Vantrel RTSP Client\r\nx-sessioncookie: " + cookie +
          "\r\nAccept: application/x-rtsp-tunnelled\r\nPragma: no-cache\r\n"
          "Cache-Control: no-cache\r\n\r\n");
  EXPECT_EQ(
      requests[1],
      "POST /UnusedUri HTTP/1.0\r\nUser-Agent: Vantrel RTSP Client\r\nx-sessioncookie: " + cookie +
          "\r\nAccept: application/x-rtsp-tunnelled\r\nPragma: no-cache\r\n"
          "Cache-Control: no-cache\r\nContent-Length: 32767\r\n"
          "Expires: Sun, 9 Jan 1972 00:00:00 GMT\r\n\r\n");
  ResponseCode code = BadRequest;
  client.restoreOldSession("T1", "stream1", 60);
  client.sendKeepAlive();
  const std::string expected = "GET_PARAMETER " + client.makeUri("stream1") +
                               " RTSP/1.0\r\ncseq: 1\r\nUser-Agent: Vantrel RTSP Client\r\n"
                               "Session: T1\r\n\r\n";
  ASSERT_TRUE(
      WaitUntilTrue([&] { return server.Posted().size() >= base64Encode(expected).size(); }));
  EXPECT_EQ(base64Decode(server.Posted()), expected);
  // After the tunnel's GET, the answers on that connection are RTSP.
  server.SendRaw(Ok("2"));
  EXPECT_TRUE(client.keepAlive(code, 5000));
  EXPECT_EQ(code, vmark::rtsp::Ok);
}

TEST(ClientTest, AFailedTunnelSetUpIsReportedAsFalse) {
  const struct {
    const char* name;
    std::string answer;
  } kCases[] = {
      {"wrong type", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"},
      {"no answer", ""},
      {"RTSP answer", "RTSP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeServer server([&](int, const std::string&) { return c.answer; });
    Client client(nullptr, 3, nullptr);
    EXPECT_FALSE(client.connect(server.Endpoint(), true, 300));
    EXPECT_EQ(Client::readerCount(), 0);
  }
}

int ReadThreads() {
  int n = 0;
  DIR* dir = opendir("/proc/self/task");
  while (dirent* e = readdir(dir)) {
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    n += name == "RtspClientRead" ? 1 : 0;
  }
  closedir(dir);
  return n;
}

TEST(ClientTest, ClientsShareOneReadThreadThatEndsWithTheLast) {
  FakeServer server([](int, const std::string& r) { return Ok(CSeqOf(r)); });
  EXPECT_TRUE(WaitUntilTrue([] { return ReadThreads() == 0; }));
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<Client>(nullptr, 3, nullptr));
    ASSERT_TRUE(clients.back()->connect(server.Endpoint(), false, 500));
  }
  EXPECT_EQ(Client::readerCount(), 8);
  // The thread names itself once it runs.
  EXPECT_TRUE(WaitUntilTrue([] { return ReadThreads() == 1; }));
  Client refused(nullptr, 3, nullptr);
  EXPECT_FALSE(refused.connect(Loopback(1), false, 500));
  EXPECT_EQ(Client::readerCount(), 8);
  std::vector<std::thread> callers;
  std::atomic<int> answered{0};
  for (auto& c : clients) {
    callers.emplace_back([&c, &answered] {
      for (int k = 0; k < 20; ++k) {
        ResponseCode code = BadRequest;
        if (c->keepAlive(code, 5000) && code == vmark::rtsp::Ok)
          ++answered;
      }
    });
  }
  for (auto& t : callers)
    t.join();
  EXPECT_EQ(answered, 160);
  clients.resize(3);
  EXPECT_EQ(Client::readerCount(), 3);
  ResponseCode code = BadRequest;
  EXPECT_TRUE(clients[0]->keepAlive(code, 5000));
  clients.clear();
  EXPECT_EQ(Client::readerCount(), 0);
  // The joined thread's task entry can outlive the join for a moment: the
  // kernel wakes the joiner before it removes the task.
  EXPECT_TRUE(WaitUntilTrue([] { return ReadThreads() == 0; }));
  // A new client starts the thread again.
  Client again(nullptr, 3, nullptr);
  ASSERT_TRUE(again.connect(server.Endpoint(), false, 500));
  EXPECT_TRUE(again.keepAlive(code, 5000));
  EXPECT_TRUE(WaitUntilTrue([] { return ReadThreads() == 1; }));
}

TEST(ClientTest, InterleavedFramesGoToTheHandlerOrAreDropped) {
  const std::string frame = std::string("$\x01\x00\x03", 4) + "abc";
  FakeServer server([&](int, const std::string& r) { return frame + Ok(CSeqOf(r)) + frame; });
  auto handler = std::make_shared<CountingHandler>();
  Client with(nullptr, 3, handler);
  Client without(nullptr, 3, nullptr);
  ASSERT_TRUE(with.connect(server.Endpoint(), false, 500));
  ASSERT_TRUE(without.connect(server.Endpoint(), false, 500));
  ResponseCode code = BadRequest;
  EXPECT_TRUE(without.keepAlive(code, 5000));
  EXPECT_TRUE(with.keepAlive(code, 5000));
  EXPECT_TRUE(WaitUntilTrue([&] { return handler->Frames(1) == 2; }));
  EXPECT_EQ(with.getInterleavedDataHandler(), handler);
  EXPECT_TRUE(without.keepAlive(code, 5000));
}

}  // namespace
}  // namespace vmark::rtsp
