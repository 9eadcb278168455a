// Transport checks, resource prices and SDP session lines of the RTSP side,
// without a server.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <typeinfo>

#include "RtspServerMediaInterface.h"
#include "ServerMediaSubsession.h"

namespace tavik::pemberk {
namespace {

using boost::asio::ip::make_address;

TEST(SubsessionTest, ARemoteClientNamesOnlyItselfALoopbackClientAnyHost) {
  struct Case {
    const char* client;
    const char* target;
    bool ok;
  } cases[] = {
      {"10.1.2.3", "10.1.2.3", true},
      {"10.1.2.3", "10.1.2.4", false},
      {"::ffff:10.1.2.3", "10.1.2.3", true},
      {"127.0.0.1", "192.0.2.7", true},
      {"127.0.0.2", "192.0.2.7", false},
      {"::1", "192.0.2.7", true},
      {"2001:db8::1", "2001:db8::1", true},
      {"2001:db8::1", "2001:db8::2", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ServerMediaSubsession::isTargetOk(make_address(c.client), make_address(c.target)),
              c.ok)
        << c.client << " -> " << c.target;
  }
  EXPECT_THROW(ServerMediaSubsession::isTargetOk(make_address("::10.1.2.3"),
                                                 make_address("10.1.2.3")),
               std::bad_cast);
}

TEST(SubsessionTest, ResourcePriceUnderTheModel) {
  // m = 2, r = 100, f = 1.5, s = 1.25.
  struct Case {
    int n;
    int t;
    bool tcp;
    int price;
  } cases[] = {
      {1, 0, false, 0},   {3, 0, false, 100}, {3, 0, true, 150},
      {3, 2, true, 125},  {2, 2, false, 175}, {2, 1, true, 175},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ServerMediaSubsession::deltaResourceUsage(2, 100, 1.5, 1.25, c.n, c.t, c.tcp),
              c.price)
        << "n=" << c.n << " t=" << c.t << " tcp=" << c.tcp;
  }
}

TEST(SubsessionTest, SessionLinesOfDescribe) {
  const boost::asio::ip::tcp::endpoint v4(make_address("192.0.2.1"), 554);
  const std::string sdp = RtspServerMediaInterface::getSDPHeader(v4, "stream1", 4000000000u, true);
  EXPECT_EQ(sdp,
            "v=0\r\no=- 4000000000 1 IN IP4 192.0.2.1\r\n"
            "s=Session streamed by \"Vantrel Streaming Server\"\r\ni=stream1\r\nt=0 0\r\n"
            "a=tool:Vantrel Streaming Server 2013-08-16\r\na=type:broadcast\r\na=control:*\r\n"
            "a=source-filter: incl IN IP4 * 192.0.2.1\r\na=rtcp-unicast: reflection\r\n"
            "a=range:npt=0-\r\na=x-qt-text-nam:Session streamed by \"Vantrel Streaming "
            "Server\"\r\na=x-qt-text-inf:stream1\r\n");
  const boost::asio::ip::tcp::endpoint v6(make_address("::1"), 554);
  EXPECT_NE(RtspServerMediaInterface::getSDPHeader(v6, "s", 1, false).find("o=- 1 1 IN IP6 ::1\r\n"),
            std::string::npos);
}

TEST(SubsessionTest, PathsAndFailurePrecedence) {
  EXPECT_EQ(RtspServerMediaInterface::normalizePath("stream1/"), "stream1");
  EXPECT_EQ(RtspServerMediaInterface::normalizePath("stream1//"), "stream1/");
  EXPECT_EQ(RtspServerMediaInterface::normalizePath(""), "");
  using vmark::rtsp::ResponseCode;
  const ResponseCode order[] = {vmark::rtsp::Ok, vmark::rtsp::SessionNotFound,
                                vmark::rtsp::ParameterNotUnderstood,
                                vmark::rtsp::InternalServerError, vmark::rtsp::InvalidRange,
                                vmark::rtsp::ParameterIsReadOnly, vmark::rtsp::NotImplemented};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
    EXPECT_TRUE(RtspServerMediaInterface::lessThan(order[i], order[i + 1])) << order[i];
    EXPECT_FALSE(RtspServerMediaInterface::lessThan(order[i + 1], order[i])) << order[i];
  }
  EXPECT_FALSE(RtspServerMediaInterface::lessThan(vmark::rtsp::NotImplemented,
                                                  vmark::rtsp::NotFound));
}

}  // namespace
}  // namespace tavik::pemberk
