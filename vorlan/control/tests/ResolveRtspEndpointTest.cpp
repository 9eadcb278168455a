#include "tavik/vorlan/ResolveRtspEndpoint.h"

#include <gtest/gtest.h>
#include <net/if.h>

#include <boost/system/system_error.hpp>
#include <stdexcept>

namespace tavik::vorlan {
namespace {

namespace ip = boost::asio::ip;

TEST(ResolveRtspEndpointTest, EndpointAndPathWithoutLookup) {
  const struct {
    const char* url;
    std::uint16_t default_port;
    const char* address;
    std::uint16_t port;
    const char* path;
  } kCases[] = {
      {"", 554, "0.0.0.0", 0, ""},
      {"rtsp://localhost/stream", 554, "127.0.0.1", 554, "/stream"},
      {"rtsp://localhost:8554/s?x=1", 554, "127.0.0.1", 8554, "/s"},
      {"rtsp://[fe80::1]:8554/x", 554, "fe80::1", 8554, "/x"},
      {"rtsp://[::1]/a/b", 80, "::1", 80, "/a/b"},
      {"rtsp://192.168.0.10", 554, "192.168.0.10", 554, ""},
      {"rtp://239.1.2.3:5000", 0, "239.1.2.3", 5000, ""},
      // No host: nowhere, even with a default port, but the path is kept.
      {"rtsp:///only/path", 554, "0.0.0.0", 0, "/only/path"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    ip::tcp::endpoint endpoint(ip::make_address("10.9.9.9"), 9);
    std::string path = "stale";
    ResolveRtspEndpoint(c.url, endpoint, path, c.default_port);
    EXPECT_EQ(endpoint.address(), ip::make_address(c.address));
    EXPECT_EQ(endpoint.port(), c.port);
    EXPECT_EQ(path, c.path);
  }
}

TEST(ResolveRtspEndpointTest, BracketedHostKeepsItsScope) {
  ip::tcp::endpoint endpoint;
  std::string path;
  ResolveRtspEndpoint("rtsp://[fe80::1%lo]:554/live", endpoint, path, 0);
  ASSERT_TRUE(endpoint.address().is_v6());
  EXPECT_EQ(endpoint.address().to_v6().scope_id(), if_nametoindex("lo"));
  EXPECT_EQ(endpoint.address().to_v6().to_bytes(), ip::make_address_v6("fe80::1").to_bytes());
  EXPECT_EQ(endpoint.port(), 554);
  EXPECT_EQ(path, "/live");
}

TEST(ResolveRtspEndpointTest, HostThatIsNoAddressThrowsAndChangesNothing) {
  for (const char* url : {"rtsp://camera.example/x", "rtsp://[]/x", "rtsp://[zz::1]:554/x",
                          "rtsp://fe80::1/x", "rtsp://300.1.1.1/x", "rtsp://localhost.local/"}) {
    SCOPED_TRACE(url);
    const ip::tcp::endpoint before(ip::make_address("10.9.9.9"), 9);
    ip::tcp::endpoint endpoint = before;
    std::string path = "kept";
    EXPECT_THROW(ResolveRtspEndpoint(url, endpoint, path, 554), boost::system::system_error);
    EXPECT_EQ(endpoint, before);
    EXPECT_EQ(path, "kept");
  }
  ip::tcp::endpoint endpoint(ip::make_address("10.9.9.9"), 9);
  std::string path = "kept";
  EXPECT_THROW(ResolveRtspEndpoint("no url at all", endpoint, path, 554), std::invalid_argument);
  EXPECT_EQ(path, "kept");
}

}  // namespace
}  // namespace tavik::vorlan
