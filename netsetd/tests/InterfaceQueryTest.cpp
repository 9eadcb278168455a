// The live readers against a real kernel: a veth eth0 in the test's own
// network namespace, addresses and routes set with the real ip.

#include <gtest/gtest.h>
#include <linux/rtnetlink.h>

#include <string>

#include "NetsetdTestSupport.h"
#include "kesta/kesta.h"
#include "netsetd/Netlink.h"

namespace netsetd {
namespace {

using testing::Json;
using testing::RunTool;
using testing::Text;

std::string Read(const char* key) {
  Json value(get_json_value(key));
  return Text(value.get());
}

std::string Python(const std::string& code) {
  std::string out;
  CommandOptions options;
  options.output = &out;
  EXPECT_EQ(run_command({TAVIK_PYTHON, "-c", code}, options), 0);
  while (!out.empty() && out.back() == '\n') {
    out.pop_back();
  }
  return out;
}

class InterfaceQueryTest : public testing::NetsetdGround {
 protected:
  void SetUp() override {
    NetsetdGround::SetUp();
    ASSERT_TRUE(testing::MakeVethEth0());
    ASSERT_EQ(kestaSetValue("Applications/netsetd/IPv6", "Enabled", "true"), 0);
  }
};

TEST_F(InterfaceQueryTest, HardwareAddressTextsMatchPython) {
  const std::string expected = Python(
      "import ipaddress\n"
      "mac = bytes.fromhex('001122334455')\n"
      "ident = bytes([mac[0] ^ 2]) + mac[1:3] + b'\\xff\\xfe' + mac[3:]\n"
      "eui = str(ipaddress.IPv6Address(bytes(8) + ident))[2:]\n"
      "ll = ipaddress.IPv6Address(b'\\xfe\\x80' + bytes(6) + ident)\n"
      "print(mac.hex().upper(), eui, '%s/64' % ll)\n");
  EXPECT_EQ(
      Read("[NIC/eth0]MAC") + " " + Read("[NIC/eth0]EUI64") + " " + Read("[IPv6/LocalLink]Address"),
      [&] {
        std::string quoted;
        std::size_t start = 0;
        for (;;) {
          const std::size_t blank = expected.find(' ', start);
          quoted += (start ? " \"" : "\"") + expected.substr(start, blank - start) + "\"";
          if (blank == std::string::npos) {
            return quoted;
          }
          start = blank + 1;
        }
      }());
  EXPECT_EQ(Read("[NIC/eth0]MAC"), "\"001122334455\"");
}

TEST_F(InterfaceQueryTest, Ipv4AddressAndLength) {
  testing::LogCapture log;
  EXPECT_EQ(Read("[IPv4/Actual]Address"), "<null>");
  EXPECT_TRUE(log.Has("Can't retrieve [IPv4/Actual]Address value"));
  ASSERT_EQ(RunTool({"ip", "addr", "add", "192.168.7.10/24", "dev", "eth0"}), 0);
  EXPECT_EQ(Read("[IPv4/Actual]Address"), "\"192.168.7.10\"");
  EXPECT_EQ(Read("[IPv4/Actual]Netmask"), "24");
}

TEST_F(InterfaceQueryTest, Ipv6AddressesLeaveOutTheLinkLocalAndStatelessOnesAreDynamic) {
  ASSERT_EQ(RunTool({"ip", "-6", "addr", "add", "2001:db8::5/64", "dev", "eth0", "nodad"}), 0);
  ASSERT_EQ(RunTool({"ip", "-6", "addr", "add", "2001:db8:1::7/64", "dev", "eth0", "nodad",
                     "valid_lft", "300", "preferred_lft", "300"}),
            0);
  // The kernel may have given eth0 its link-local address already.
  RunTool({"ip", "-6", "addr", "add", "fe80::211:22ff:fe33:4455/64", "dev", "eth0", "nodad"});
  bool listed = false;
  for (const auto& node : get_netlink_info(RTM_GETADDR, true, ip_addr_callback)) {
    listed = listed || node.text == "fe80::211:22ff:fe33:4455";
  }
  ASSERT_TRUE(listed);
  const std::string actual = Read("[IPv6/Actual]Addresses");
  EXPECT_NE(actual.find("\"2001:db8::5/64\""), std::string::npos) << actual;
  EXPECT_NE(actual.find("\"2001:db8:1::7/64\""), std::string::npos) << actual;
  EXPECT_EQ(actual.find("fe80::211:22ff:fe33:4455"), std::string::npos) << actual;
  EXPECT_EQ(Read("[IPv6/Stateless]Addresses"), "[\"2001:db8:1::7/64\"]");

  ASSERT_EQ(kestaSetValue("Applications/netsetd/IPv6/Stateless", "AcceptRA", "false"), 0);
  EXPECT_EQ(Read("[IPv6/Stateless]Addresses"), "[]");
  ASSERT_EQ(kestaSetValue("Applications/netsetd/IPv6", "Enabled", "false"), 0);
  EXPECT_EQ(Read("[IPv6/Actual]Addresses"), "[]");
  EXPECT_EQ(Read("[IPv6/LocalLink]Address"), "null");
}

TEST_F(InterfaceQueryTest, GatewayKindsFollowTheRouteOrigin) {
  EXPECT_EQ(Read("[IPv6/Actual]Gateways"), "[]");
  ASSERT_EQ(RunTool({"ip", "-6", "route", "add", "default", "via", "fe80::1", "dev", "eth0"}), 0);
  ASSERT_EQ(RunTool({"ip", "-6", "route", "add", "default", "via", "fe80::2", "dev", "eth0",
                     "proto", "ra", "metric", "1030"}),
            0);
  ASSERT_EQ(RunTool({"ip", "-6", "route", "add", "default", "via", "fe80::3", "dev", "eth0",
                     "proto", "static", "metric", "1040"}),
            0);
  ASSERT_EQ(
      RunTool({"ip", "-6", "route", "add", "2001:db8:9::/48", "via", "fe80::4", "dev", "eth0"}), 0);
  const std::string actual = Read("[IPv6/Actual]Gateways");
  for (const char* gw : {"\"fe80::1\"", "\"fe80::2\"", "\"fe80::3\""}) {
    EXPECT_NE(actual.find(gw), std::string::npos) << actual;
  }
  EXPECT_EQ(actual.find("fe80::4"), std::string::npos) << actual;
  EXPECT_EQ(Read("[IPv6/Stateless]Gateways"), "[\"fe80::2\"]");
}

TEST(NetlinkWalkTest, StopsAtMessagesThatRunPastTheBlock) {
  struct {
    nlmsghdr header;
    char body[8];
  } block{};
  block.header.nlmsg_len = sizeof(block) + 4;  // longer than what arrived
  block.header.nlmsg_type = NLMSG_DONE;
  NetlinkList list;
  EXPECT_FALSE(
      netlink_walk(reinterpret_cast<const char*>(&block), sizeof block, ip_addr_callback, &list));
  block.header.nlmsg_len = sizeof(block);
  EXPECT_TRUE(
      netlink_walk(reinterpret_cast<const char*>(&block), sizeof block, ip_addr_callback, &list));
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace netsetd
