#include "vmark/rtsp/Server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "ServerTestSupport.h"

namespace vmark::rtsp {
namespace {

using namespace vmark::rtsp::testing;

std::string Uri(std::uint16_t port, const std::string& path = "stream1") {
  return "rtsp://127.0.0.1:" + std::to_string(port) + "/" + path;
}

// Sets up a session over the client's connection and returns its id.
std::string SetUpSession(RawClient& client, std::uint16_t port, const std::string& transport,
                         int cseq = 1) {
  const auto a = client.Request(
      Req("SETUP", Uri(port, "stream1/track1"), cseq, "Transport: " + transport + "\r\n"));
  EXPECT_TRUE(a);
  if (!a)
    return "";
  EXPECT_EQ(a->code, 200);
  const std::string session = a->Header("Session");
  return session.substr(0, session.find(';'));
}

TEST(ServerTest, AnswersErrorsWithTheirCodesAndClosesOnlyOnBadRequests) {
  ServerHarness h;
  h.Start();
  const struct {
    std::string request;
    int code;
    bool closed;
    std::string header;
    std::string value;
  } kCases[] = {
      {"OPTIONS * RTSP/1.0\r\n\r\n", 400, false, "CSeq", "<none>"},
      {"OPTIONS * RTSP/2.0\r\nCSeq: 2\r\n\r\n", 505, false, "CSeq", "2"},
      {"OPTIONS * rtsp/1.0\r\nCSeq: 2\r\n\r\n", 200, false, "CSeq", "2"},
      {"OPTIONS * HTTP/1.0\r\nCSeq: 3\r\n\r\n", 400, true, "CSeq", "3"},
      {"GARBAGE\r\n\r\n", 400, true, "CSeq", "<none>"},
      {"OPTIONS * RTSP/1.0\r\nCSeq: 4\r\nBroken\r\n\r\n", 400, true, "CSeq", "4"},
      {"OPTIONS http://h/ RTSP/1.0\r\nCSeq: 5\r\n\r\n", 400, true, "CSeq", "5"},
      {"FOO * RTSP/1.0\r\nCSeq: 6\r\n\r\n", 501, false, "CSeq", "6"},
      {"play * RTSP/1.0\r\nCSeq: 6\r\n\r\n", 501, false, "CSeq", "6"},
      {"PLAY * RTSP/1.0\r\nCSeq: 7\r\nSession: nosuch\r\n\r\n", 454, false, "CSeq", "7"},
      {"OPTIONS * RTSP/1.0\r\nCSeq: 8\r\nSession: nosuch\r\n\r\n", 501, false, "CSeq", "8"},
      {"OPTIONS * RTSP/1.0\r\nCSeq: 9\r\nRequired: x,y\r\n\r\n", 551, false, "Unsupported", "x,y"},
      {"OPTIONS * RTSP/1.0\r\nCSeq: 9\r\nRequired: supported.tag\r\n\r\n", 200, false, "CSeq", "9"},
      // A standard Require is not checked: replay clients send one.
      {"OPTIONS * RTSP/1.0\r\nCSeq: 10\r\nRequire: onvif-replay\r\n\r\n", 200, false, "CSeq", "10"},
      {"OPTIONS * RTSP/1.0\r\nCSeq: 11\r\nX: " + std::string(9000, 'x') + "\r\n\r\n", 400, true,
       "CSeq", "11"},
      {"SET_PARAMETER * RTSP/1.0\r\nCSeq: 12\r\nContent-Length: 70000\r\n\r\nabc", 400, true,
       "CSeq", "12"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.request.substr(0, 50));
    RawClient client("127.0.0.1", h.Port());
    const auto a = client.Request(c.request);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->code, c.code);
    EXPECT_EQ(a->Header(c.header), c.value);
    EXPECT_NE(a->Header("Date"), "<none>");
    if (c.closed) {
      EXPECT_TRUE(client.WaitClosed());
    } else {
      const auto next = client.Request(Req("OPTIONS", "*", 20));
      ASSERT_TRUE(next);
      EXPECT_EQ(next->code, 200);
    }
  }
  // The listener heard of the version error with its text.
  EXPECT_GE(h.log.Count("error 505 Incompatible version: 2.0"), 1);
  RawClient next("127.0.0.1", h.Port());
  const auto a = next.Request(Req("OPTIONS", "*", 1));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Header("Public"),
            "DESCRIBE, GET_PARAMETER, OPTIONS, PAUSE, PLAY, SETUP, "
            "SET_PARAMETER, TEARDOWN");
}

TEST(ServerTest, DateIsInTheFixedEnglishForm) {
  ServerHarness h;
  h.Start();
  RawClient client("127.0.0.1", h.Port());
  const auto a = client.Request(Req("OPTIONS", "*", 1));
  ASSERT_TRUE(a);
  const std::string date = a->Header("Date");
  std::tm tm{};
  const char* end = strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  ASSERT_NE(end, nullptr) << date;
  EXPECT_EQ(*end, '\0') << date;
  const std::time_t now = std::time(nullptr);
  EXPECT_LT(std::abs(static_cast<long>(timegm(&tm) - now)), 60L);
}

TEST(ServerTest, ServesRequestsSplitAtEveryByteAndSeveralInOneWrite) {
  ServerHarness h;
  h.Start();
  RawClient client("127.0.0.1", h.Port());
  const std::string request = Req("OPTIONS", "*", 1);
  for (std::size_t cut = 1; cut < request.size(); ++cut) {
    ASSERT_TRUE(client.Send(request.substr(0, cut)));
    // Let the first part arrive alone before the rest.
    std::this_thread::yield();
    ASSERT_TRUE(client.Send(request.substr(cut)));
    const auto a = client.Read();
    ASSERT_TRUE(a) << cut;
    EXPECT_EQ(a->code, 200);
  }
  for (char c : Req("OPTIONS", "*", 77))
    ASSERT_TRUE(client.Send(std::string(1, c)));
  auto a = client.Read();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Header("CSeq"), "77");
  ASSERT_TRUE(client.Send(Req("OPTIONS", "*", 1) + Req("OPTIONS", "*", 2) + Req("FOO", "*", 3)));
  for (const auto& [cseq, code] : {std::pair{"1", 200}, {"2", 200}, {"3", 501}}) {
    a = client.Read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Header("CSeq"), cseq);
    EXPECT_EQ(a->code, code);
  }
}

TEST(ServerTest, AFrameAfterARequestReachesTheBoundSession) {
  ServerHarness h;
  h.Start();
  RawClient client("127.0.0.1", h.Port());
  const std::string id = SetUpSession(client, h.Port(), "RTP/AVP/TCP;unicast");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(
      client.Send(Req("PLAY", Uri(h.Port()), 2, "Session: " + id + "\r\n") + Frame(1, "rtcp")));
  const auto a = client.Read();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->code, 200);
  EXPECT_EQ(a->Header("Session"), id);
  EXPECT_TRUE(h.log.WaitFor("frame " + id + " 1 rtcp"));
}

TEST(ServerTest, ASessionCannotBeDrivenFromAnotherAddress) {
  ServerHarness h;
  h.Start();
  RawClient owner("127.0.0.1", h.Port());
  const std::string id = SetUpSession(owner, h.Port(), "RTP/AVP;unicast;client_port=5000-5001");
  RawClient other("127.0.0.1", h.Port(), "127.0.0.2");
  ASSERT_TRUE(other.Connected());
  auto a = other.Request(Req("PLAY", Uri(h.Port()), 1, "Session: " + id + "\r\n"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->code, 502);
  // The same address from another port is served.
  RawClient same("127.0.0.1", h.Port());
  a = same.Request(Req("PLAY", Uri(h.Port()), 1, "Session: " + id + "\r\n"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->code, 200);
  EXPECT_EQ(a->Header("RTP-Info"),
            "url=rtsp://127.0.0.1:" + std::to_string(h.Port()) + "/stream1;seq=7;rtptime=1234");
  // The Session value is used as sent.
  a = same.Request(Req("PLAY", Uri(h.Port()), 2, "Session: " + id + ";timeout=60\r\n"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->code, 454);
}

TEST(ServerTest, AThirdClientWaitsUntilOneOfTwoLeaves) {
  ServerHarness::Options options;
  options.maxConnections = 2;
  ServerHarness h(options);
  h.Start();
  auto first = std::make_unique<RawClient>("127.0.0.1", h.Port());
  RawClient second("127.0.0.1", h.Port());
  ASSERT_TRUE(first->Request(Req("OPTIONS", "*", 1)));
  ASSERT_TRUE(second.Request(Req("OPTIONS", "*", 1)));
  EXPECT_TRUE(h.log.WaitFor("stopped"));
  RawClient third("127.0.0.1", h.Port());
  ASSERT_TRUE(third.Send(Req("OPTIONS", "*", 3)));
  EXPECT_FALSE(third.Read(std::chrono::milliseconds(300)));
  first.reset();
  const auto a = third.Read();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Header("CSeq"), "3");
  // The third fills the limit again: a second pause. The resume in between
  // is not reported, since the tunnel port kept accepting all along.
  EXPECT_TRUE(h.log.WaitFor("stopped", 2));
  EXPECT_EQ(h.log.Count("started"), 1) << ::testing::PrintToString(h.log.Events());
  EXPECT_EQ(h.log.Count("stopped"), 2);
}

TEST(ServerTest, SessionTimesOutWithoutRequestsAndLivesOnWithThem) {
  ServerHarness h;
  h.media->timeoutSecs = 1;
  h.Start();
  RawClient client("127.0.0.1", h.Port());
  const std::string quiet = SetUpSession(client, h.Port(), "RTP/AVP;unicast;client_port=5000-5001");
  const auto started = Clock::now();
  EXPECT_TRUE(h.log.WaitFor("session ended " + quiet));
  EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(900));
  EXPECT_TRUE(h.log.WaitFor("teardown " + quiet));
  // The time-out also closed the connection the session was bound to.
  EXPECT_TRUE(client.WaitClosed());
  RawClient again("127.0.0.1", h.Port());
  const std::string busy =
      SetUpSession(again, h.Port(), "RTP/AVP;unicast;client_port=5002-5003", 2);
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto a = again.Request(Req("PLAY", Uri(h.Port()), 10 + i, "Session: " + busy + "\r\n"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->code, 200) << i;
  }
  EXPECT_EQ(h.log.Count("session ended " + busy), 0);
  EXPECT_TRUE(h.log.WaitFor("session ended " + busy));
  EXPECT_TRUE(again.WaitClosed());
}

TEST(ServerTest, ADroppedConnectionEndsInterleavedSessionsAndUnbindsOthers) {
  ServerHarness h;
  h.Start();
  auto client = std::make_unique<RawClient>("127.0.0.1", h.Port());
  const std::string tcp = SetUpSession(*client, h.Port(), "RTP/AVP/TCP;unicast");
  EXPECT_EQ(h.server->getSessionInfo(tcp)->interleavedChannels, (std::set<int>{0, 1}));
  const std::string udp =
      SetUpSession(*client, h.Port(), "RTP/AVP;unicast;client_port=5000-5001", 2);
  ASSERT_TRUE(h.server->getSessionInfo(udp));
  client.reset();
  EXPECT_TRUE(h.log.WaitFor("session ended " + tcp));
  ASSERT_TRUE(h.server->getSessionInfo(udp));
  EXPECT_TRUE(WaitUntil([&] { return h.server->getSessionConnection(udp) == nullptr; }));
  EXPECT_EQ(h.log.Count("session ended " + udp), 0);
  EXPECT_TRUE(h.server->getSessionInfo(udp));
}

TEST(ServerTest, TeardownEndsTheSessionAndKeepsTheConnection) {
  ServerHarness h;
  h.Start();
  RawClient client("127.0.0.1", h.Port());
  const std::string id = SetUpSession(client, h.Port(), "RTP/AVP/TCP;unicast");
  auto a = client.Request(Req("TEARDOWN", Uri(h.Port()), 2, "Session: " + id + "\r\n"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->code, 200);
  EXPECT_EQ(a->Header("Session"), "<none>");
  EXPECT_EQ(h.log.Count("session ended " + id), 1);
  EXPECT_EQ(h.log.Count("teardown " + id), 1);
  a = client.Request(Req("OPTIONS", "*", 3));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->code, 200);
}

TEST(ServerTest, AnswersAndInterleavedFramesNeverInterleaveOnTheWire) {
  ServerHarness h;
  h.Start();
  RawClient client("127.0.0.1", h.Port());
  const std::string id = SetUpSession(client, h.Port(), "RTP/AVP/TCP;unicast");
  TestSession* session = nullptr;
  {
    std::lock_guard lock(h.media->mutex);
    session = h.media->last;
  }
  ASSERT_NE(session, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::thread writer([&] {
    std::string payload(1400, '\0');
    for (int i = 0; !stop; ++i) {
      for (std::size_t j = 0; j < payload.size(); ++j)
        payload[j] = static_cast<char>(i + j);
      const std::vector<boost::asio::const_buffer> buffers{boost::asio::buffer(payload)};
      if (session->writeInterleaved(0, buffers, 1000) == 1400)
        ++written;
    }
  });
  const int kRequests = 200;
  for (int i = 0; i < kRequests; ++i) {
    const auto a = client.Request(Req("OPTIONS", "*", 100 + i));
    ASSERT_TRUE(a) << i;
    EXPECT_EQ(a->Header("CSeq"), std::to_string(100 + i));
  }
  stop = true;
  writer.join();
  // Every frame written went out before this answer.
  ASSERT_TRUE(client.Request(Req("OPTIONS", "*", 1)));
  EXPECT_EQ(client.frames.size(), static_cast<std::size_t>(written.load()));
  // Every frame that arrived is whole and carries its own pattern.
  for (const auto& [channel, payload] : client.frames) {
    ASSERT_EQ(channel, 0);
    ASSERT_EQ(payload.size(), 1400u);
    for (std::size_t j = 1; j < payload.size(); ++j) {
      ASSERT_EQ(static_cast<char>(payload[j] - payload[j - 1]), 1);
    }
  }
}

TEST(ServerTest, PeersAppearInTheirOwnAddressFamily) {
  ServerHarness h;
  h.Start();
  {
    RawClient v4("127.0.0.1", h.Port());
    ASSERT_TRUE(v4.Request(Req("OPTIONS", "*", 1)));
  }
  EXPECT_TRUE(h.log.WaitFor("accepted 127.0.0.1"));
  RawClient v6("::1", h.Port());
  if (!v6.Connected())
    GTEST_SKIP() << "no IPv6 loopback";
  ASSERT_TRUE(v6.Request(Req("OPTIONS", "*", 1)));
  EXPECT_TRUE(h.log.WaitFor("accepted ::1"));
  EXPECT_EQ(h.log.Count("accepted ::ffff"), 0);
}

TEST(ServerTest, ResolvesMappedAndCompatibleAddressesToIpv4) {
  using boost::asio::ip::make_address;
  using boost::asio::ip::tcp;
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"::ffff:192.0.2.7", "192.0.2.7"},
      {"::192.0.2.7", "192.0.2.7"},
      {"::1", "::1"},
      {"::", "::"},
      {"fe80::1", "fe80::1"},
      {"10.0.0.1", "10.0.0.1"},
  };
  for (const auto& c : kCases) {
    const auto e = TcpServer::Connection::resolveEndpoint(tcp::endpoint(make_address(c.in), 554));
    EXPECT_EQ(e.address().to_string(), c.out);
    EXPECT_EQ(e.port(), 554);
  }
}

TEST(ServerTest, SilentAndTricklingClientsAreClosedButSessionConnectionsStay) {
  ServerHarness::Options options;
  options.idle = std::chrono::milliseconds(300);
  ServerHarness h(options);
  h.Start();
  RawClient silent("127.0.0.1", h.Port());
  RawClient partial("127.0.0.1", h.Port());
  ASSERT_TRUE(partial.Send("OPTIONS * RTSP/1.0\r\nCSe"));
  RawClient carrier("127.0.0.1", h.Port());
  SetUpSession(carrier, h.Port(), "RTP/AVP/TCP;unicast");
  EXPECT_TRUE(silent.WaitClosed());
  EXPECT_TRUE(partial.WaitClosed());
  EXPECT_FALSE(carrier.WaitClosed(std::chrono::milliseconds(900)));
  const auto a = carrier.Request(Req("OPTIONS", "*", 5));
  ASSERT_TRUE(a);
}

TEST(ServerTest, TricklingClientsMeetOneRequestDeadlineOnBothPorts) {
  ServerHarness::Options options;
  options.idle = std::chrono::milliseconds(400);
  ServerHarness h(options);
  h.server->setRequestTimeout(std::chrono::milliseconds(600));
  h.Start();
  for (const std::uint16_t port : {h.Port(), h.TunnelPort()}) {
    // A byte every 50 ms never leaves the connection idle.
    RawClient trickler("127.0.0.1", port);
    const std::string text = "OPTIONS * RTSP/1.0\r\nX-Padding: " + std::string(200, 'p');
    bool closed = false;
    for (std::size_t i = 0; i < text.size() && !closed; ++i)
      closed =
          !trickler.Send(text.substr(i, 1)) || trickler.WaitClosed(std::chrono::milliseconds(50));
    EXPECT_TRUE(closed) << port;
    // Requests that arrive whole, however many, are served.
    RawClient steady("127.0.0.1", port);
    for (int cseq = 1; cseq <= 3; ++cseq) {
      ASSERT_TRUE(steady.Request(Req("OPTIONS", "*", cseq))) << port;
    }
  }
}

TEST(ServerTest, OneAddressHoldsAtMostItsShareOfConnectionsOnEachPort) {
  ServerHarness h;
  h.server->setMaxConnectionsPerAddress(3);
  h.Start();
  for (const std::uint16_t port : {h.Port(), h.TunnelPort()}) {
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 3; ++i) {
      held.push_back(std::make_unique<RawClient>("127.0.0.1", port, "127.0.0.2"));
      ASSERT_TRUE(held.back()->Request(Req("OPTIONS", "*", 1))) << port;
    }
    RawClient over("127.0.0.1", port, "127.0.0.2");
    EXPECT_TRUE(over.WaitClosed()) << port;
    RawClient other("127.0.0.1", port, "127.0.0.3");
    ASSERT_TRUE(other.Request(Req("OPTIONS", "*", 1))) << port;
    // Once one of the three has gone, the address is served again.
    held.pop_back();
    EXPECT_TRUE(WaitUntil([&] {
      RawClient again("127.0.0.1", port, "127.0.0.2");
      return again.Request(Req("OPTIONS", "*", 2)).has_value();
    })) << port;
  }
}

TEST(ServerTest, RefusesConnectionsAfterStop) {
  ServerHarness h;
  h.Start();
  const auto port = h.Port();
  h.server->stop();
  RawClient late("127.0.0.1", port);
  EXPECT_FALSE(late.Connected() && late.Send(Req("OPTIONS", "*", 1)) &&
               late.Read(std::chrono::milliseconds(500)).has_value());
}

TEST(ServerTest, ReconfiguringToABusyTunnelPortMovesTheRtspPortBack) {
  ServerHarness h;
  h.Start();
  const auto rtsp = h.Port();
  const auto busy = h.TunnelPort();
  ServerHarness other;
  EXPECT_THROW(h.server->reconfigurePorts(0, other.Port()), boost::system::system_error);
  (void)busy;
  EXPECT_EQ(h.Port(), rtsp);
  RawClient client("127.0.0.1", rtsp);
  EXPECT_TRUE(client.Request(Req("OPTIONS", "*", 1)));
}

}  // namespace
}  // namespace vmark::rtsp

namespace vmark::rtsp {
namespace {

using namespace vmark::rtsp::testing;

TEST(SessionTest, MediaUrisCarryTheRtspPortAndBracketIpv6) {
  ServerHarness h;
  EventLog log;
  const auto port = std::to_string(h.Port());
  TestSession v4(h.server.get(), "1", 0, "stream1", boost::asio::ip::make_address("192.168.0.10"),
                 boost::asio::ip::make_address("192.168.0.20"), log, Ok);
  TestSession v6(h.server.get(), "2", 0, "stream1", boost::asio::ip::make_address("fe80::1"),
                 boost::asio::ip::make_address("fe80::2"), log, Ok);
  EXPECT_EQ(v4.makeMediaUri("stream1/track1"), "rtsp://192.168.0.10:" + port + "/stream1/track1");
  EXPECT_EQ(v4.makeMediaUri("/x"), "rtsp://192.168.0.10:" + port + "/x");
  EXPECT_EQ(v4.makeMediaUri(""), "rtsp://192.168.0.10:" + port);
  EXPECT_EQ(v6.makeMediaUri("a"), "rtsp://[fe80::1]:" + port + "/a");
}

TEST(SessionTest, WritesNothingWithoutAConnection) {
  ServerHarness h;
  EventLog log;
  TestSession s(h.server.get(), "1", 0, "p", boost::asio::ip::make_address("127.0.0.1"),
                boost::asio::ip::make_address("127.0.0.1"), log, Ok);
  std::vector<boost::asio::const_buffer> buffers;
  unsigned char header[4] = {0, 0, 0, 0};
  Session::initInterleavedMsg(buffers, header);
  ASSERT_EQ(buffers.size(), 1u);
  EXPECT_EQ(buffers[0].size(), 4u);
  EXPECT_EQ(header[0], '$');
  EXPECT_EQ(s.nonBlockingWriteToTunnelWithTimeout(buffers, 100), 0);
  const std::string payload = "abc";
  EXPECT_EQ(s.writeInterleaved(0, std::vector{boost::asio::buffer(payload)}, 100), 0);
}

}  // namespace
}  // namespace vmark::rtsp
