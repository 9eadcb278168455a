#include "vmark/rtsp/TransportDescriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vmark::rtsp {
namespace {

using boost::asio::ip::make_address;

TEST(TransportDescriptorTest, ParsesSpecifications) {
  const struct {
    std::string text;
    TransportDescriptor::LowerTransport lower;
    TransportDescriptor::CastType cast;
    int clientPort;
    bool interleaved;
    int low;
    int high;
    std::uint32_t mode;
    std::string written;
  } kCases[] = {
      {"RTP/AVP;unicast;client_port=4588-4589", TransportDescriptor::Udp,
       TransportDescriptor::Unicast, 4588, false, 0, 0, TransportDescriptor::ModePlay,
       "RTP/AVP;unicast;client_port=4588-4589;server_port=0-0"},
      {"RTP/AVP/tcp;interleaved=0-1", TransportDescriptor::Tcp, TransportDescriptor::Unicast, 0,
       true, 0, 1, TransportDescriptor::ModePlay, "RTP/AVP/TCP;unicast;interleaved=0-1"},
      {"RTP/AVP/TCP;unicast;interleaved=3", TransportDescriptor::Tcp, TransportDescriptor::Unicast,
       0, true, 3, 3, TransportDescriptor::ModePlay, "RTP/AVP/TCP;unicast;interleaved=3-3"},
      {"RTP/AVP/UDP;unicast;interleaved=2-7;mode=\"PLAY\"", TransportDescriptor::Udp,
       TransportDescriptor::Unicast, 0, true, 2, 7, TransportDescriptor::ModePlay,
       "RTP/AVP;unicast;interleaved=2-7"},
      {"RTP/AVP;unicast;client_port=5000;Mode=record|play;append", TransportDescriptor::Udp,
       TransportDescriptor::Unicast, 5000, false, 0, 0, 3,
       "RTP/AVP;unicast;client_port=5000-5001;server_port=0-0"},
      {"RTP/AVP;unicast;;client_port=5000-5001;", TransportDescriptor::Udp,
       TransportDescriptor::Unicast, 5000, false, 0, 0, TransportDescriptor::ModePlay,
       "RTP/AVP;unicast;client_port=5000-5001;server_port=0-0"},
      {"RTP/AVP;", TransportDescriptor::Udp, TransportDescriptor::Unicast, 0, false, 0, 0,
       TransportDescriptor::ModePlay, "RTP/AVP;unicast;client_port=0-1;server_port=0-0"},
      {"RTP/AVP;multicast;destination=239.1.2.3;port=5000-5001;ttl=10;ssrc=1F",
       TransportDescriptor::Udp, TransportDescriptor::Multicast, 0, false, 0, 0,
       TransportDescriptor::ModePlay,
       "RTP/AVP;multicast;destination=239.1.2.3;port=5000-5001;ttl=10;"},
      {"RTP/AVP;unicast;source=192.168.0.10;client_port=5000-5001;server_port=6970-6971",
       TransportDescriptor::Udp, TransportDescriptor::Unicast, 5000, false, 0, 0,
       TransportDescriptor::ModePlay,
       "RTP/AVP;unicast;source=192.168.0.10;client_port=5000-5001;server_port=6970-6971"},
      {"RTP/AVP;unicast;source=fe80::211:22ff:fe33:4455%1;client_port=5000",
       TransportDescriptor::Udp, TransportDescriptor::Unicast, 5000, false, 0, 0,
       TransportDescriptor::ModePlay,
       "RTP/AVP;unicast;source=FE80:0000:0000:0000:0211:22FF:FE33:4455;client_port=5000-5001;"
       "server_port=0-0"},
      {"RTP/AVP;multicast;port=6000;ttl=3;layers=2", TransportDescriptor::Udp,
       TransportDescriptor::Multicast, 0, false, 0, 0, TransportDescriptor::ModePlay,
       "RTP/AVP;multicast;port=6000-6001;ttl=3;layers=2;"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    TransportDescriptor d;
    parseTransportDescriptor(c.text, d);
    EXPECT_EQ(d.lowerTransport, c.lower);
    EXPECT_EQ(d.castType, c.cast);
    EXPECT_EQ(d.clientPort, c.clientPort);
    EXPECT_EQ(d.interleaved, c.interleaved);
    EXPECT_EQ(d.interleavedLow, c.low);
    EXPECT_EQ(d.interleavedHigh, c.high);
    EXPECT_EQ(d.mode, c.mode);
    EXPECT_EQ(d.ttl == 1 || d.castType == TransportDescriptor::Multicast, true);
    EXPECT_EQ(toString(d), c.written);
  }
  TransportDescriptor d;
  parseTransportDescriptor("RTP/AVP;append=1;ssrc=DEADBEEF", d);
  EXPECT_TRUE(d.append);
  EXPECT_EQ(d.ssrc, 0xDEADBEEFu);
  EXPECT_EQ(d.layers, 1);
}

TEST(TransportDescriptorTest, ParsesAListOfSpecifications) {
  std::vector<TransportDescriptor> list(1);
  parseTransportDescriptors(
      " RTP/AVP;unicast;client_port=5000-5001 , RTP/AVP/TCP;unicast;"
      "interleaved=0-1",
      list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].clientPort, 5000);
  EXPECT_EQ(list[2].lowerTransport, TransportDescriptor::Tcp);

  std::vector<TransportDescriptor> partial;
  EXPECT_THROW(parseTransportDescriptors("RTP/AVP;unicast,,RTP/AVP;unicast", partial),
               std::runtime_error);
  EXPECT_EQ(partial.size(), 1u);
}

TEST(TransportDescriptorTest, RefusesMalformedSpecifications) {
  const struct {
    std::string text;
    std::string error;
  } kCases[] = {
      {"rtp/avp;unicast", "Unsupported protocol: rtp/avp"},
      {"RTP/AVP/SCTP;unicast", "Unsupported protocol: RTP/AVP/SCTP"},
      {"RTP/AVP", "Too few fields in transport descriptor: RTP/AVP"},
      {"RTPAVP;unicast", "Too few fields in transport spec: RTPAVP"},
      {"RTP/AVP;client_port=5000-5003", "unexpected range value span: 5000-5003"},
      {"RTP/AVP;client_port=1-2-3", "parse error in transport field range value: 1-2-3"},
      {"RTP/AVP;client_port=5000--5001", "parse error in transport field range value: 5000--5001"},
      {"RTP/AVP;mode=receive", "unsupported transport mode: receive"},
      {"RTP/AVP;mode=play||record", "unsupported transport mode: play||record"},
      {"RTP/AVP;client_port", "Invalid transport field value"},
      {"RTP/AVP;server_port=2147483647", "unexpected range value span: 2147483647"},
  };
  for (const auto& c : kCases) {
    TransportDescriptor d;
    try {
      parseTransportDescriptor(c.text, d);
      ADD_FAILURE() << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
  TransportDescriptor d;
  EXPECT_THROW(parseTransportDescriptor("RTP/AVP;destination=camera.local", d),
               boost::system::system_error);
  int low = 0;
  int high = 0;
  EXPECT_THROW(getTransportValueRange("5", low, high, -1, false), std::runtime_error);
}

TEST(TransportDescriptorTest, WritesIpv6InFullUpperCaseGroups) {
  EXPECT_EQ(toCanonicalForm(make_address("fe80::211:22ff:fe33:4455")),
            "FE80:0000:0000:0000:0211:22FF:FE33:4455");
  EXPECT_EQ(toCanonicalForm(make_address("::")), "0000:0000:0000:0000:0000:0000:0000:0000");
  EXPECT_EQ(toCanonicalForm(make_address("10.0.0.7")), "10.0.0.7");
}

}  // namespace
}  // namespace vmark::rtsp
