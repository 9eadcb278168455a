// The RTSP server's notifications as the "RtspInterface" log shows them,
// from a real server and from direct calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <csignal>
#include <thread>

#include "RtspServerEventListener.h"
#include "StreamerTestSupport.h"
#include "vmark/rtsp/Session.h"

namespace tavik::pemberk {
namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;
using test::LogRecorder;
using ::testing::Contains;
using ::testing::StartsWith;

bool WaitFor(const LogRecorder& log, const std::string& line) {
  for (int i = 0; i < 2000; ++i) {
    for (const auto& l : log.Lines()) {
      if (l.rfind(line, 0) == 0) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class QuietSession : public vmark::rtsp::Session {
 public:
  using Session::Session;
  vmark::rtsp::ResponseCode configureStream(
      const std::string&, const std::vector<vmark::rtsp::TransportDescriptor>&) override {
    return vmark::rtsp::Ok;
  }
  vmark::rtsp::ResponseCode play(const std::string&, const vmark::rtsp::HeaderMap&,
                                 std::vector<RtpInfo>&, vmark::rtsp::Range&) override {
    return vmark::rtsp::Ok;
  }
  vmark::rtsp::ResponseCode getTransportDescriptor(
      const std::string&, vmark::rtsp::TransportDescriptor&) const override {
    return vmark::rtsp::Ok;
  }
  void handleInterleavedData(std::uint8_t, const std::uint8_t*, std::uint16_t) override {}
  void teardown() override {}
};

// Knows no presentation (and says so with a "%" in its words); every SETUP
// makes a session.
class QuietMedia : public vmark::rtsp::Server::MediaServer {
 public:
  vmark::rtsp::ResponseCode getSDP(const tcp::endpoint&, const std::string&, std::string&,
                                   std::string&) override {
    throw vmark::rtsp::protocol_error("No presentation 100%", vmark::rtsp::NotFound);
  }
  vmark::rtsp::Session* startSession(vmark::rtsp::Server* server, const std::string& id,
                                     const std::string& path, const boost::asio::ip::address& local,
                                     const boost::asio::ip::address& remote) override {
    return new QuietSession(server, id, 60, path, local, remote);
  }
};

// One request on a connection; the reply's status line.
std::string Ask(tcp::socket& socket, const std::string& request) {
  boost::asio::write(socket, boost::asio::buffer(request));
  boost::asio::streambuf reply;
  boost::asio::read_until(socket, reply, "\r\n\r\n");
  std::istream in(&reply);
  std::string status;
  std::getline(in, status);
  return status;
}

std::string Text(const tcp::endpoint& endpoint) {
  std::ostringstream out;
  out << endpoint;
  return out.str();
}

TEST(EventListenerTest, AServersConnectionsSessionsAndErrors) {
  LogRecorder log({"RtspInterface"});
  auto server = std::make_unique<vmark::rtsp::Server>(std::make_shared<QuietMedia>(),
                                                      std::make_shared<RtspServerEventListener>(),
                                                      0, 0, true, 8, 8);
  std::thread runner([&] { server->run(); });
  ASSERT_TRUE(WaitFor(log, "RTSP server enabled"));
  const std::string port = std::to_string(server->getServerPort());

  for (const char* host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    boost::asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(make_address(host), server->getServerPort()));
    const std::string client = Text(socket.local_endpoint());
    EXPECT_TRUE(WaitFor(log, "accepted connection from " + client));
    const std::string url =
        std::string("rtsp://") + (std::string(host) == "::1" ? "[::1]" : host) + ":" + port;
    EXPECT_THAT(Ask(socket, "DESCRIBE " + url + "/nothing RTSP/1.0\r\nCSeq: 1\r\n\r\n"),
                StartsWith("RTSP/1.0 404"));
    EXPECT_TRUE(WaitFor(log, "RTSP request from client " + client +
                                 " resulted in error code 404(Not Found): No presentation 100%"));
    EXPECT_THAT(Ask(socket, "SETUP " + url +
                                "/stream/track1 RTSP/1.0\r\nCSeq: 2\r\n"
                                "Transport: RTP/AVP;unicast;client_port=5000-5001\r\n\r\n"),
                StartsWith("RTSP/1.0 200"));
    EXPECT_TRUE(WaitFor(log, "RTSP session ("));
    EXPECT_THAT(log.Lines(), Contains(::testing::MatchesRegex(
                                 std::string("RTSP session \\(.+\\) started for client ") +
                                 (std::string(host) == "::1" ? "::1" : "127\\.0\\.0\\.1"))));
    socket.close();
    EXPECT_TRUE(WaitFor(log, "connection to " + client + " was dropped"));
  }
  server->stop();
  runner.join();
  server.reset();
  EXPECT_THAT(log.Lines(), Contains(::testing::MatchesRegex("RTSP session \\(.+\\) ended")));
}

TEST(EventListenerTest, LinesOfDirectNotifications) {
  LogRecorder log({"RtspInterface"});
  RtspServerEventListener listener;
  const tcp::endpoint v4(make_address("192.0.2.7"), 5544);
  const tcp::endpoint v6(make_address("2001:db8::1"), 554);
  listener.stoppedAcceptingTcpConnections();
  listener.tcpConnectionAccepted(v6, v4);
  listener.tcpConnectionDropped(v4, true);
  listener.tcpConnectionDropped(v6, false);
  listener.tcpConnectionFailure(std::runtime_error("Too many open files"));
  listener.rtspServerPortReconfigured(8554);
  listener.rtspHttpTunnelPortReconfigured(65535);
  listener.rtspSessionEnded("A1B2");
  const vmark::rtsp::TextProtocol::Request request{};
  listener.errorHandlingRtspRequest(request, v4, vmark::rtsp::UnsupportedTransport, "");
  listener.errorHandlingRtspRequest(request, v6, vmark::rtsp::SessionNotFound, "no %s here %n");
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "RTSP server disabled",
                             "accepted connection from [2001:db8::1]:554",
                             "connection to 192.0.2.7:5544 was dropped (by us)",
                             "connection to [2001:db8::1]:554 was dropped",
                             "Failed to create new RTSP connection: Too many open files",
                             "Rtsp server port changed to 8554",
                             "Rtsp server http-tunnel port changed to 65535",
                             "RTSP session (A1B2) ended",
                             "RTSP request from client 192.0.2.7:5544 resulted in error code "
                             "461(Unsupported transport)",
                             "RTSP request from client [2001:db8::1]:554 resulted in error code "
                             "454(Session Not Found): no %s here %n",
                         }));
}

TEST(EventListenerDeathTest, AFailedAllocationEndsTheProcessWithSigbus) {
  RtspServerEventListener listener;
  EXPECT_EXIT(listener.memoryAllocationError("out of memory %s"), ::testing::KilledBySignal(SIGBUS),
              "");
}

}  // namespace
}  // namespace tavik::pemberk
