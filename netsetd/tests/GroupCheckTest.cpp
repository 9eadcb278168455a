// The checks over a whole Set request, with current settings from the store
// and ports listened on in the test's own network namespace.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "NetsetdTestSupport.h"
#include "kesta/kesta.h"
#include "netsetd/Response.h"
#include "netsetd/Validation.h"

namespace netsetd {
namespace {

using testing::Json;
using testing::Parse;
using testing::Text;

struct Outcome {
  int result;
  std::string errors;
  std::string request;
};

Outcome Verify(const std::string& request_text) {
  Json request = Parse(request_text);
  Json response(json_response_new());
  const int result = verify_settings(request.get(), response.get());
  return {result, Text(cJSON_GetObjectItem(response.get(), "errors")), Text(request.get())};
}

std::string E(const char* key, int code, const char* msg) {
  return std::string("{\"key\":\"") + key + "\",\"code\":" + std::to_string(code) + ",\"msg\":\"" +
         msg + "\"}";
}

class Listener {
 public:
  explicit Listener(unsigned short port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 1) == 0;
  }
  ~Listener() { ::close(fd_); }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

class GroupCheckTest : public testing::NetsetdGround {};

TEST_F(GroupCheckTest, UnknownKeysAreReportedReadOnlyKeysFailQuietly) {
  Outcome o = Verify("{\"[No]Such\":1,\"[NTP]Enabled\":false}");
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.errors, "[" + E("[No]Such", 7, "Could not set unknown setting") + "]");
  o = Verify("{\"[IPv4/Actual]Address\":\"10.0.0.1\"}");
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.errors, "[]");
}

TEST_F(GroupCheckTest, RequestIsRewrittenByItsValidators) {
  const Outcome o = Verify(
      "{\"[IPv4/Manual]Netmask\":\"255.255.255.0\",\"[NTP/Manual]Servers\":[\"ipv4:10.0.0.1\"]}");
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.request, "{\"[IPv4/Manual]Netmask\":24,\"[NTP/Manual]Servers\":[\"10.0.0.1\"]}");
}

TEST_F(GroupCheckTest, WebServersCannotBothBeOff) {
  const std::string both =
      "[" + E("[Webserver/HTTP]Enabled", 10, "HTTP and HTTPS cannot both be disabled") + "," +
      E("[Webserver/HTTPS]Enabled", 10, "HTTP and HTTPS cannot both be disabled") + "]";
  Outcome o = Verify("{\"[Webserver/HTTP]Enabled\":false,\"[Webserver/HTTPS]Enabled\":false}");
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.errors, both);
  o = Verify("{\"[Webserver/HTTP]Enabled\":false}");  // HTTPS is off by default
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.errors, both);
}

TEST_F(GroupCheckTest, PortsMayNotBeSharedOrTakenButMayBeSwapped) {
  Listener http(80);
  Listener https(443);
  Listener other(8080);
  ASSERT_TRUE(http.ok() && https.ok() && other.ok());
  Outcome o = Verify("{\"[Webserver/HTTP]Port\":443,\"[Webserver/HTTPS]Port\":80}");
  EXPECT_EQ(o.result, 1) << o.errors;
  o = Verify("{\"[Webserver/HTTP]Port\":443}");
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.errors, "[" + E("[Webserver/HTTP]Port", 11, "Proposed port is in use") + "]");
  o = Verify("{\"[RTSP]Port\":8080}");
  EXPECT_EQ(o.errors, "[" + E("[RTSP]Port", 11, "Proposed port is in use") + "]");
  o = Verify("{\"[Webserver/HTTP]Port\":80,\"[RTSP]Port\":8554}");
  EXPECT_EQ(o.result, 1) << o.errors;
  o = Verify("{\"[Webserver/HTTP]Port\":8000,\"[RTSP]Port\":8000}");
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.errors, "[" + E("[Webserver/HTTP]Port", 4, "HTTP and RTSP cannot share a port") +
                          "," + E("[RTSP]Port", 4, "HTTP and RTSP cannot share a port") + "]");
}

TEST_F(GroupCheckTest, HttpsNeedsACertificate) {
  Outcome o = Verify("{\"[Webserver/HTTPS]Enabled\":true}");
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.errors, "[" + E("[Webserver/HTTPS]Enabled", 10, "Missing HTTPS certificate") + "]");
  std::ofstream("/tmp/cert.pem") << "x";
  o = Verify(
      "{\"[Webserver/HTTPS]Enabled\":true,\"[Webserver/HTTPS]Certificate\":\"/tmp/cert.pem\"}");
  EXPECT_EQ(o.result, 1) << o.errors;
  ASSERT_EQ(
      kestaSetValue("Applications/netsetd/Webserver/HTTPS", "Certificate", "\"/tmp/cert.pem\""), 0);
  o = Verify("{\"[Webserver/HTTPS]Enabled\":true}");
  EXPECT_EQ(o.result, 1) << o.errors;
}

TEST_F(GroupCheckTest, StatefulAddressingNeedsRouterAdvertisements) {
  Outcome o = Verify("{\"[IPv6/Stateful]Enabled\":true,\"[IPv6/Stateless]AcceptRA\":false}");
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.errors,
            "[" + E("[IPv6/Stateful]Enabled", 13, "Stateless configuration requires accepting RA") +
                "," +
                E("[IPv6/Stateless]AcceptRA", 13,
                  "Accepting RA is required to support stateless configuration") +
                "]");
  o = Verify("{\"[IPv6/Stateless]AcceptRA\":false}");  // stateful is on by default
  EXPECT_EQ(o.errors, "[" +
                          E("[IPv6/Stateless]AcceptRA", 13,
                            "Accepting RA is required to support stateless configuration") +
                          "]");
  o = Verify("{\"[IPv6/Stateful]Enabled\":false,\"[IPv6/Stateless]AcceptRA\":false}");
  EXPECT_EQ(o.result, 1) << o.errors;
}

TEST_F(GroupCheckTest, LinkModeMustBeSupported) {
  ASSERT_TRUE(testing::MakeVethEth0());
  ASSERT_EQ(
      kestaSetValueNoPersist("Applications/netsetd/NIC/eth0", "SupportedModes",
                             "{\"full_duplex\":[100,1000,0,0,0],\"half_duplex\":[10,0,0,0,0]}"),
      0);
  Outcome o = Verify("{\"[NIC/eth0/Manual]FullDuplex\":true,\"[NIC/eth0/Manual]LinkSpeed\":1000}");
  EXPECT_EQ(o.result, 1) << o.errors;
  o = Verify("{\"[NIC/eth0/Manual]FullDuplex\":false,\"[NIC/eth0/Manual]LinkSpeed\":100}");
  EXPECT_EQ(o.result, 0);
  const char* kMsg = "The duplex mode and link speed for eth0 are unsupported";
  EXPECT_EQ(o.errors, "[" + E("[NIC/eth0/Manual]FullDuplex", 10, kMsg) + "," +
                          E("[NIC/eth0/Manual]LinkSpeed", 10, kMsg) + "]");
}

}  // namespace
}  // namespace netsetd
