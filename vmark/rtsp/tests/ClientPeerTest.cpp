// The client against real RTSP servers: the library's own server with its
// test media servers, and a GStreamer RTSP server.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClientTestSupport.h"
#include "PcmuMediaServer.h"
#include "ServerTestSupport.h"
#include "vmark/rtsp/Client.h"

namespace vmark::rtsp {
namespace {

using namespace vmark::rtsp::testing;

class PcmuServer {
 public:
  PcmuServer()
      : media(std::make_shared<PcmuMediaServer>(log)),
        server(std::make_unique<Server>(media, std::make_shared<RecordingListener>(log), 0, 0, true,
                                        16, 8)) {
    server->setupDefaultGetParameterHandler();
    thread_ = std::thread([this] { server->run(); });
    EXPECT_TRUE(log.WaitFor("started"));
    // The tunnel listener serves once a plain request on its port is answered.
    WaitUntil([this] {
      RawClient probe("127.0.0.1", server->getHttpTunnelServerPort());
      return probe.Request("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n").has_value();
    });
  }
  ~PcmuServer() {
    server->stop();
    thread_.join();
  }

  EventLog log;
  std::shared_ptr<PcmuMediaServer> media;
  std::unique_ptr<Server> server;

 private:
  std::thread thread_;
};

// Describes, sets up over UDP, plays, counts RTP, keeps alive and tears down.
void StreamOverUdp(const boost::asio::ip::tcp::endpoint& endpoint,
                   std::shared_ptr<Authenticator> auth = nullptr) {
  Client client(auth, 3, nullptr);
  ASSERT_TRUE(client.connect(endpoint, false, 500));
  std::string sdp;
  ASSERT_TRUE(client.describe("stream1", sdp, 5000));
  Client::SdpAttributes attributes;
  std::vector<Client::MediaDescriptor> media;
  Client::parseSdp(sdp, attributes, media);
  ASSERT_EQ(media.size(), 1u);
  EXPECT_EQ(media[0].mediaType, Client::Audio);
  EXPECT_EQ(media[0].format, 0);
  UdpReceiver rtp;
  ASSERT_NE(rtp.Port(), 0);
  TransportDescriptor transport;
  ASSERT_TRUE(client.setup("stream1", media[0].controlName(), false, rtp.Port(), transport, 5000));
  EXPECT_EQ(transport.lowerTransport, TransportDescriptor::Udp);
  EXPECT_EQ(transport.clientPort, rtp.Port());
  EXPECT_FALSE(client.getSessionId().empty());
  EXPECT_GT(client.getSessionTimeout(), 0);
  Range answered;
  ASSERT_TRUE(client.play("stream1", Range(), answered, 5000));
  EXPECT_EQ(rtp.Receive(10), 10);
  ResponseCode code = BadRequest;
  ASSERT_TRUE(client.keepAlive(code, 5000));
  EXPECT_EQ(code, Ok);
  ASSERT_TRUE(client.teardown(5000));
  EXPECT_TRUE(client.getSessionId().empty());
  client.disconnect(5000);
}

// The same with interleaved channels 0-1, directly or through a tunnel.
void StreamInterleaved(const boost::asio::ip::tcp::endpoint& endpoint, bool tunnel) {
  auto frames = std::make_shared<CountingHandler>();
  Client client(nullptr, 3, frames);
  ASSERT_TRUE(client.connect(endpoint, tunnel, 2000));
  std::string sdp;
  ASSERT_TRUE(client.describe("stream1", sdp, 5000));
  Client::SdpAttributes attributes;
  std::vector<Client::MediaDescriptor> media;
  Client::parseSdp(sdp, attributes, media);
  ASSERT_EQ(media.size(), 1u);
  TransportDescriptor transport;
  ASSERT_TRUE(client.setup("stream1", media[0].controlName(), false, 0, transport, 5000, true, 0));
  EXPECT_TRUE(transport.interleaved);
  EXPECT_EQ(transport.interleavedLow, 0);
  Range answered;
  ASSERT_TRUE(client.play("stream1", Range(), answered, 5000));
  EXPECT_TRUE(frames->WaitForRtp(10));
  ResponseCode code = BadRequest;
  ASSERT_TRUE(client.keepAlive(code, 5000));
  EXPECT_EQ(code, Ok);
  ASSERT_TRUE(client.teardown(5000));
  client.disconnect(5000);
}

boost::asio::ip::tcp::endpoint Rtsp(const Server& server) {
  return Loopback(server.getServerPort());
}

TEST(ClientPeerTest, StreamsFromOurServerOverUdp) {
  PcmuServer s;
  StreamOverUdp(Rtsp(*s.server));
  EXPECT_TRUE(s.log.WaitFor("teardown "));
}

TEST(ClientPeerTest, StreamsFromOurServerInterleaved) {
  PcmuServer s;
  StreamInterleaved(Rtsp(*s.server), false);
}

TEST(ClientPeerTest, StreamsFromOurServerThroughItsTunnelPort) {
  PcmuServer s;
  StreamInterleaved(Loopback(s.server->getHttpTunnelServerPort()), true);
}

TEST(ClientPeerTest, TheEndpointConstructorSetsUpEveryStream) {
  PcmuServer s;
  UdpReceiver rtp;
  {
    Client client(Rtsp(*s.server), "stream1", rtp.Port(), nullptr, 3, nullptr);
    EXPECT_FALSE(client.getSessionId().empty());
    EXPECT_EQ(client.getSessionPath(), "stream1");
  }
  // Destruction tore the session down.
  EXPECT_TRUE(s.log.WaitFor("teardown "));
  EXPECT_THROW(Client(Rtsp(*s.server), "nothing", rtp.Port(), nullptr, 3, nullptr), protocol_error);
  EXPECT_THROW(Client(Loopback(1), "stream1", rtp.Port(), nullptr, 3, nullptr), std::runtime_error);
}

TEST(ClientPeerTest, QueriesAndSetsParametersWithAndWithoutSession) {
  ServerHarness h;
  h.Start();
  Client client(nullptr, 3, nullptr);
  ASSERT_TRUE(client.connect(Loopback(h.Port()), false, 500));
  std::string value;
  ASSERT_TRUE(client.getParameter("stream1", "position", value, true, 5000));
  EXPECT_EQ(value, "v-position");
  ASSERT_TRUE(client.setParameter("stream1", "volume", "5", true, 5000));
  EXPECT_TRUE(h.log.WaitFor("set volume=5"));

  UdpReceiver rtp;
  TransportDescriptor transport;
  ASSERT_TRUE(client.setup("stream1", "track1", false, rtp.Port(), transport, 5000));
  const std::string id = client.getSessionId();
  ASSERT_FALSE(id.empty());
  Client::ParameterList values;
  ResponseCode code = BadRequest;
  ASSERT_TRUE(client.getParameters("stream1", {"a", "b"}, values, false, code, 5000));
  EXPECT_EQ(code, Ok);
  EXPECT_EQ(values, (Client::ParameterList{{"a", "v-a"}, {"b", "v-b"}}));
  ASSERT_TRUE(client.setParameter("stream1", "scale", "2", false, 5000));
  EXPECT_TRUE(h.log.WaitFor("set scale=2"));

  // A short-lived client takes the session over and keeps it alive.
  Client other(nullptr, 3, nullptr);
  ASSERT_TRUE(other.connect(Loopback(h.Port()), false, 500));
  other.restoreOldSession(id, "stream1", 60);
  EXPECT_EQ(other.getSessionTimeout(), 60);
  ASSERT_TRUE(other.keepAlive(code, 5000));
  EXPECT_EQ(code, Ok);
  other.setSessionId("no-such-session");
  ASSERT_TRUE(other.keepAlive(code, 5000));
  EXPECT_EQ(code, SessionNotFound);
  other.setSessionId("");
}

class GstPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveGstRtspServer())
      GTEST_SKIP() << "the GStreamer RTSP server is not installed";
  }
};

TEST_F(GstPeerTest, StreamsOverUdp) {
  GstServer gst({});
  ASSERT_NE(gst.Port(), 0);
  StreamOverUdp(Loopback(gst.Port()));
}

TEST_F(GstPeerTest, StreamsInterleavedThroughAnHttpTunnel) {
  GstServer gst({});
  ASSERT_NE(gst.Port(), 0);
  StreamInterleaved(Loopback(gst.Port()), true);
}

TEST_F(GstPeerTest, AuthenticatesWithDigestAndBasic) {
  for (const char* scheme : {"digest", "basic"}) {
    SCOPED_TRACE(scheme);
    GstServer gst({scheme, "viewer", "s3cret"});
    ASSERT_NE(gst.Port(), 0);
    auto auth = std::make_shared<Authenticator>("viewer", "s3cret");
    StreamOverUdp(Loopback(gst.Port()), auth);
    EXPECT_TRUE(auth->isInitialized());
    EXPECT_EQ(auth->getNonce().empty(), std::string(scheme) == "basic");
  }
}

TEST_F(GstPeerTest, AWrongPasswordEndsIn401AfterTheRetries) {
  for (const char* scheme : {"digest", "basic"}) {
    SCOPED_TRACE(scheme);
    GstServer gst({scheme, "viewer", "s3cret"});
    ASSERT_NE(gst.Port(), 0);
    Relay relay(gst.Port());
    Client client(std::make_shared<Authenticator>("viewer", "wrong"), 2, nullptr);
    ASSERT_TRUE(client.connect(Loopback(relay.Port()), false, 500));
    std::string sdp;
    try {
      client.describe("stream1", sdp, 5000);
      ADD_FAILURE() << "no error";
    } catch (const protocol_error& e) {
      EXPECT_STREQ(e.what(), "Failed call to DESCRIBE");
      EXPECT_EQ(e.code, Unauthorized);
    }
    const std::string sent = relay.Sent();
    int describes = 0;
    for (auto at = sent.find("DESCRIBE "); at != std::string::npos;
         at = sent.find("DESCRIBE ", at + 1)) {
      ++describes;
    }
    EXPECT_EQ(describes, 3);
  }
}

}  // namespace
}  // namespace vmark::rtsp
