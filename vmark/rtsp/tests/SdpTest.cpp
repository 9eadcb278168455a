#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "vmark/rtsp/Client.h"

namespace vmark::rtsp {
namespace {

std::string ParseError(const std::string& sdp) {
  Client::SdpAttributes attributes;
  std::vector<Client::MediaDescriptor> media;
  try {
    Client::parseSdp(sdp, attributes, media);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(SdpTest, ParsesSessionAttributesAndMediaSections) {
  const std::string sdp =
      "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=cam\r\n\r\nc=IN IP4 239.1.1.1/16\r\nt=0 0\r\n"
      "a=control:*\r\na=range:npt=0-\r\na=control:rtsp://cam/\r\n"
      "m=video 0 RTP/AVP 96\r\ni=main\r\nb=AS:5000\r\nk=clear:key\r\n"
      "a=rtpmap:96 H264/90000\r\na=control:track1\r\n"
      "m=audio 5000 RTP/AVP 0\nc=IN IP4 239.2.2.2/8/2\na=control:track2\n"
      "m=application 0 RTP/AVP 98\r\nc=IN IP6 ff15::1/5\r\n";
  Client::SdpAttributes attributes;
  std::vector<Client::MediaDescriptor> media;
  Client::parseSdp(sdp, attributes, media);
  EXPECT_EQ(attributes, (Client::SdpAttributes{{"control", "rtsp://cam/"}, {"range", "npt=0-"}}));
  ASSERT_EQ(media.size(), 3u);
  EXPECT_EQ(media[0].mediaType, Client::Video);
  EXPECT_EQ(media[0].format, 96);
  EXPECT_FALSE(media[0].multicast);
  EXPECT_EQ(media[0].info, "main");
  EXPECT_EQ(media[0].bandwidth, "AS:5000");
  EXPECT_EQ(media[0].encryptionKey, "clear:key");
  EXPECT_EQ(media[0].connectionAddress.to_string(), "239.1.1.1");
  EXPECT_EQ(media[0].ttl, 16);
  EXPECT_EQ(media[0].controlName(), "track1");
  EXPECT_EQ(media[0].attributes.at("rtpmap"), "96 H264/90000");
  EXPECT_EQ(media[1].mediaType, Client::Audio);
  EXPECT_TRUE(media[1].multicast);
  EXPECT_EQ(media[1].connectionAddress.to_string(), "239.2.2.2");
  EXPECT_EQ(media[1].ttl, 8);
  EXPECT_EQ(media[1].controlName(), "track2");
  EXPECT_EQ(media[2].mediaType, Client::Application);
  EXPECT_EQ(media[2].connectionAddress.to_string(), "ff15::1");
  EXPECT_EQ(media[2].ttl, 5);
  EXPECT_EQ(media[2].attributes.size(), 0u);
  EXPECT_THROW(media[2].controlName(), std::runtime_error);
}

TEST(SdpTest, ReportsMalformedTextsByName) {
  const struct {
    std::string sdp;
    std::string error;
  } kCases[] = {
      {"v=0\r\nm=video 0 RTP/AVP 96\r\n", "<no error>"},
      {"m=video 5000 RTP/AVP 96\r\nc=IN IP4 239.1.1.1/16\r\n", "<no error>"},
      {"m=video 5000 RTP/AVP 96\r\nc=IN IP4 239.1.1.1\r\n", "Missing/invalid ttl for multicast"},
      {"m=video 5000 RTP/AVP 96\r\n", "Missing destination address"},
      {"c=IN IP4 camera.local/4\r\nm=video 5000 RTP/AVP 96\r\n", "Missing destination address"},
      {"m=video 0 RTP/AVP 96 97\r\n",
       "wrong number of parts in media description: video 0 RTP/AVP 96 97"},
      {"m=video 0 RTP/SAVP 96\r\n", "Unhandled protocol: RTP/SAVP"},
      {"m=Video 0 RTP/AVP 96\r\n", "Unknown media type: Video"},
      {"a=recvonly\r\n", "Missing separator in sdp line: recvonly"},
      {"m=video 0 RTP/AVP 96\r\na=sendonly\r\n", "Missing separator in sdp line: sendonly"},
      {"x\r\n", "Missing separator in sdp line: x"},
      {"=0\r\n", "Missing key in sdp line: =0"},
      {"v=\r\n", "Missing value in sdp line: v="},
      {"a=:x\r\n", "Missing key in sdp line: :x"},
      {"\r\nv=0\r\n", "Missing separator in sdp line: "},
      {"c=IN IP4\r\n", "Wrong number of parts in c= line"},
      {"c=ATM IP4 1.2.3.4\r\n", "Wrong protocol in c= line"},
      {"c=IN IPX 1.2.3.4\r\n", "Unknown IP protocol in c= line"},
      {"c=IN IP4 1.2.3.4/\r\n", "Missing value in sdp line: 1.2.3.4/"},
      {"", "<no error>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sdp);
    EXPECT_EQ(ParseError(c.sdp), c.error);
  }
}

TEST(SdpTest, AnAddressThatDoesNotParseIsTheUnspecifiedOneOfItsFamily) {
  const struct {
    std::string value;
    std::string address;
    int ttl;
  } kCases[] = {
      {"IN IP4 camera.local", "0.0.0.0", -1},
      {"IN IP6 camera.local", "::", -1},
      {"IN IP4 10.1.2.3/7", "10.1.2.3", 7},
      {"IN IP4 bad/x", "0.0.0.0", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    boost::asio::ip::address address = boost::asio::ip::make_address("1.1.1.1");
    std::int32_t ttl = -1;
    Client::parseConnectionInfo(c.value, address, ttl);
    EXPECT_EQ(address.to_string(), c.address);
    EXPECT_EQ(ttl, c.ttl);
  }
}

TEST(SdpTest, MapsExactlyTheFiveMediaWords) {
  EXPECT_EQ(Client::toMediaType("audio"), Client::Audio);
  EXPECT_EQ(Client::toMediaType("video"), Client::Video);
  EXPECT_EQ(Client::toMediaType("application"), Client::Application);
  EXPECT_EQ(Client::toMediaType("text"), Client::Text);
  EXPECT_EQ(Client::toMediaType("message"), Client::Message);
  EXPECT_THROW(Client::toMediaType("data"), std::runtime_error);
}

}  // namespace
}  // namespace vmark::rtsp
