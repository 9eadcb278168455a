// The apply steps that change eth0, against a veth eth0 in the test's own
// network namespace: the recording stubs run the real ip, ifconfig and route,
// so both the commands and the kernel's state are checked.

#include <gtest/gtest.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "NetsetdTestSupport.h"
#include "netsetd/Command.h"
#include "netsetd/Dhcp.h"
#include "netsetd/Link.h"
#include "netsetd/Netlink.h"
#include "netsetd/Network.h"

namespace netsetd {
namespace {

using testing::ClearStubCalls;
using testing::LogCapture;
using testing::ReadFile;
using testing::RunTool;
using testing::SetStubStatus;
using testing::Store;
using testing::Stored;
using testing::StubCalls;
using testing::WriteBootVariables;

using Calls = std::vector<std::vector<std::string>>;

// The recorded calls of the programs that change the network.
Calls NetworkCalls() {
  Calls out;
  for (const auto& call : StubCalls()) {
    if (call[0] == "ip" || call[0] == "ifconfig" || call[0] == "route") {
      out.push_back(call);
    }
  }
  return out;
}

std::string Output(const std::vector<std::string>& argv) {
  std::string out;
  CommandOptions options;
  options.output = &out;
  run_command(argv, options);
  return out;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

class NetworkApplyTest : public testing::NetsetdGround {
 protected:
  void SetUp() override {
    NetsetdGround::SetUp();
    ASSERT_TRUE(testing::MakeVethEth0());
    ClearStubCalls();
  }
  void TearDown() override {
    stop_any_dhcpv4();
    stop_any_dhcpv6();
    set_mounts_file_for_testing("/proc/mounts");
  }
  void EnableIpv6() { Store("[IPv6]Enabled", "true"); }
};

TEST(NetmaskTextTest, LengthsGiveDottedMasks) {
  const struct {
    int length;
    const char* mask;
  } kCases[] = {{0, "0.0.0.0"},        {1, "128.0.0.0"},         {8, "255.0.0.0"},
                {24, "255.255.255.0"}, {31, "255.255.255.254"}, {32, "255.255.255.255"},
                {40, "255.255.255.255"}};
  for (const auto& c : kCases) {
    EXPECT_EQ(netmask_text(c.length), c.mask) << c.length;
  }
}

TEST_F(NetworkApplyTest, DhcpWithoutLearnedAddressDeconfiguresAndLeavesRoutes) {
  ASSERT_EQ(RunTool({"ip", "addr", "add", "192.168.9.9/24", "dev", "eth0"}), 0);
  ClearStubCalls();
  EXPECT_EQ(set_ipv4_addresses(), 1);
  EXPECT_EQ(set_ipv4_routes(), 1);
  EXPECT_EQ(NetworkCalls(), (Calls{{"ifconfig", "eth0", "0.0.0.0"}}));
  EXPECT_FALSE(netsetd_get_ipv4_addr().has_value());
}

TEST_F(NetworkApplyTest, ManualAddressGetsMaskAndBroadcast) {
  SetStubStatus("ifconfig", 0);  // recorded only
  const struct {
    const char* address;
    int length;
    const char* mask;
    const char* broadcast;
  } kCases[] = {
      {"192.168.7.10", 24, "255.255.255.0", "192.168.7.255"},
      {"10.1.2.3", 8, "255.0.0.0", "10.255.255.255"},
      {"172.16.5.9", 30, "255.255.255.252", "172.16.5.11"},
      {"192.168.7.10", 1, "128.0.0.0", "255.255.255.255"},
  };
  WriteBootVariables("ipv4_dhcp=off\n");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.address + std::string("/") + std::to_string(c.length));
    Store("[IPv4/Manual]Address", std::string("\"") + c.address + "\"");
    Store("[IPv4/Manual]Netmask", std::to_string(c.length));
    ClearStubCalls();
    EXPECT_EQ(set_ipv4_addresses(), 1);
    const Calls calls = NetworkCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], (std::vector<std::string>{"ifconfig", "eth0", c.address, "netmask", c.mask,
                                                  "broadcast", c.broadcast}));
  }
}

TEST_F(NetworkApplyTest, ManualAddressReachesTheInterface) {
  WriteBootVariables("ipv4_dhcp=off\nipv4_addr=192.168.7.10\nipv4_mask=255.255.255.0\n");
  testing::LogCapture log;
  EXPECT_EQ(set_ipv4_addresses(), 1);
  // The namespace routes multicast to lo already, so the route is left.
  EXPECT_EQ(NetworkCalls(), (Calls{{"ifconfig", "eth0", "192.168.7.10", "netmask", "255.255.255.0",
                                    "broadcast", "192.168.7.255"},
                                   {"route", "-n"}}));
  const auto address = netsetd_get_ipv4_addr();
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(address->text, "192.168.7.10");
  EXPECT_EQ(address->number, 24);
  EXPECT_TRUE(Contains(Output({"ip", "-4", "addr", "show", "eth0"}), "brd 192.168.7.255"));
  EXPECT_TRUE(log.Has("Console Output: Set eth0 IPv4 address 192.168.7.10/24"));
}

TEST_F(NetworkApplyTest, FailingIfconfigFailsTheStep) {
  WriteBootVariables("ipv4_dhcp=off\nipv4_addr=192.168.7.10\n");
  SetStubStatus("ifconfig", 1);
  LogCapture log;
  EXPECT_EQ(set_ipv4_addresses(), 0);
  EXPECT_TRUE(log.Has("set_ipv4_addresses: ifconfig returned 1"));
}

TEST_F(NetworkApplyTest, NfsMountKeepsTheAddressButEnsuresTheMulticastRoute) {
  const std::string mounts = "/tmp/mounts-nfs";
  std::ofstream(mounts) << "proc /proc proc rw 0 0\nserver:/export / nfs rw,vers=3 0 0\n";
  set_mounts_file_for_testing(mounts);
  ASSERT_EQ(RunTool({"ip", "route", "del", "224.0.0.0/4", "dev", "lo"}), 0);
  WriteBootVariables("ipv4_dhcp=off\nipv4_addr=192.168.7.10\n");
  ClearStubCalls();
  LogCapture log;
  EXPECT_EQ(set_ipv4_addresses(), 1);
  EXPECT_TRUE(log.Has("Not changing ip config because of NFS mount"));
  EXPECT_EQ(NetworkCalls(),
            (Calls{{"route", "-n"},
                   {"route", "add", "-net", "224.0.0.0", "netmask", "240.0.0.0", "dev", "eth0"}}));
  EXPECT_TRUE(Contains(Output({"ip", "route", "show"}), "224.0.0.0/4 dev eth0"));
  EXPECT_FALSE(netsetd_get_ipv4_addr().has_value());

  set_mounts_file_for_testing("/tmp/no-such-mounts");
  EXPECT_EQ(is_nfs_mounted(), 0);
  EXPECT_TRUE(log.Has("Couldn't read /proc/mounts, assuming not NFS mounted"));
}

TEST_F(NetworkApplyTest, RoutesReplaceEveryDefaultGatewayInOrder) {
  WriteBootVariables("ipv4_dhcp=off\nipv4_addr=192.168.7.10\n");
  ASSERT_EQ(RunTool({"ip", "addr", "add", "192.168.7.10/24", "dev", "eth0"}), 0);
  ASSERT_EQ(RunTool({"ip", "route", "add", "default", "via", "192.168.7.254"}), 0);
  testing::Named gateways("[IPv4/Manual]Gateways", "[\"192.168.7.1\", \"192.168.7.2\"]");
  ASSERT_EQ(set_json_value(gateways.Item()), 1);
  ClearStubCalls();
  EXPECT_EQ(set_ipv4_routes(), 1);
  const std::vector<std::string> del = {"route", "del", "default", "gw", "0.0.0.0", "dev", "eth0"};
  EXPECT_EQ(NetworkCalls(), (Calls{del,
                                   del,
                                   {"route", "-n"},
                                   {"route", "add", "default", "gw", "192.168.7.1", "eth0"},
                                   {"route", "add", "default", "gw", "192.168.7.2", "eth0"}}));
  const std::string routes = Output({"ip", "route", "show", "default"});
  EXPECT_TRUE(Contains(routes, "via 192.168.7.1")) << routes;
  EXPECT_TRUE(Contains(routes, "via 192.168.7.2")) << routes;
  EXPECT_FALSE(Contains(routes, "192.168.7.254")) << routes;
}

TEST_F(NetworkApplyTest, UnreachableGatewayIsLoggedAndTheRestAdded) {
  WriteBootVariables("ipv4_dhcp=off\nipv4_addr=192.168.7.10\n");
  ASSERT_EQ(RunTool({"ip", "addr", "add", "192.168.7.10/24", "dev", "eth0"}), 0);
  testing::Named gateways("[IPv4/Manual]Gateways", "[\"10.9.9.9\", \"192.168.7.1\"]");
  ASSERT_EQ(set_json_value(gateways.Item()), 1);
  LogCapture log;
  EXPECT_EQ(set_ipv4_routes(), 1);
  EXPECT_TRUE(log.Has("Failed at adding 0-th gateway 10.9.9.9 set manually")) << log.All();
  EXPECT_TRUE(Contains(Output({"ip", "route", "show", "default"}), "via 192.168.7.1"));
}

TEST_F(NetworkApplyTest, LoopbackAndEth0ComeUp) {
  LogCapture log;
  EXPECT_EQ(link_lo_up(), 1);
  EXPECT_TRUE(log.Has("Loopback device already exists"));
  EXPECT_EQ(link_eth0_up(), 1);
  EXPECT_EQ(NetworkCalls(), (Calls{{"ip", "addr", "add", "127.0.0.1/8", "dev", "lo"},
                                   {"ip", "link", "set", "lo", "up"},
                                   {"ip", "link", "set", "eth0", "up"}}));
  SetStubStatus("ip", 1);
  EXPECT_EQ(link_lo_up(), 0);
  EXPECT_TRUE(log.Has("System call to create loopback returned 1"));
  EXPECT_EQ(link_eth0_up(), 0);
  EXPECT_TRUE(log.Has("System call 'ip link set eth0 up' returned 1"));
}

TEST_F(NetworkApplyTest, MtuReachesTheInterface) {
  Store("[NIC/eth0]MTU", "1400");
  EXPECT_EQ(set_mtu(), 1);
  EXPECT_EQ(NetworkCalls(), (Calls{{"ip", "link", "set", "eth0", "mtu", "1400"}}));
  EXPECT_EQ(ReadFile("/sys/class/net/eth0/mtu"), "1400\n");
}

TEST_F(NetworkApplyTest, KernelIpv6SwitchFollowsTheSetting) {
  const char* kSwitch = "/proc/sys/net/ipv6/conf/all/disable_ipv6";
  EXPECT_EQ(set_ipv6_kernel_flag(), 1);
  EXPECT_EQ(ReadFile(kSwitch), "1\n");
  EnableIpv6();
  EXPECT_EQ(set_ipv6_kernel_flag(), 1);
  EXPECT_EQ(ReadFile(kSwitch), "0\n");
}

TEST_F(NetworkApplyTest, IgnoringRouterAdvertisementsDeletesTheDynamicAddresses) {
  EnableIpv6();
  ASSERT_EQ(RunTool({"ip", "-6", "addr", "add", "2001:db8:8::8/64", "dev", "eth0", "nodad",
                     "valid_lft", "3600", "preferred_lft", "3600"}),
            0);
  ASSERT_EQ(RunTool({"ip", "-6", "addr", "add", "2001:db8:9::9/64", "dev", "eth0", "nodad"}), 0);
  const char* kSwitch = "/proc/sys/net/ipv6/conf/default/accept_ra";

  EXPECT_EQ(set_accept_ra(), 1);  // accepting by default
  EXPECT_EQ(ReadFile(kSwitch), "1\n");

  Store("[IPv6/Stateless]AcceptRA", "false");
  ClearStubCalls();
  LogCapture log;
  EXPECT_EQ(set_accept_ra(), 1);
  EXPECT_EQ(ReadFile(kSwitch), "0\n");
  EXPECT_TRUE(log.Has("Console Output: Now ignoring IPv6 router advertisements"));
  EXPECT_EQ(NetworkCalls(), (Calls{{"ip", "-6", "addr", "show", "eth0"},
                                   {"ip", "addr", "del", "2001:db8:8::8/64", "dev", "eth0"}}));
  const std::string addresses = Output({"ip", "-6", "addr", "show", "eth0"});
  EXPECT_FALSE(Contains(addresses, "2001:db8:8::8"));
  EXPECT_TRUE(Contains(addresses, "2001:db8:9::9"));
}

TEST_F(NetworkApplyTest, Ipv6AddressesReplaceThePermanentOnes) {
  EnableIpv6();
  ASSERT_EQ(RunTool({"ip", "-6", "addr", "add", "2001:db8:8::8/64", "dev", "eth0", "nodad",
                     "valid_lft", "3600", "preferred_lft", "3600"}),
            0);
  ASSERT_EQ(RunTool({"ip", "-6", "addr", "add", "2001:db8:9::9/64", "dev", "eth0", "nodad"}), 0);
  // Held past validation, which wants a length.
  Store("[IPv6/Manual]Addresses", "[\"2001:db8::5/64\", \"2001:db8:1::6\"]");
  Store("[IPv6/Stateful]Addresses", "[\"2001:db8:2::7/64\"]");
  ClearStubCalls();
  LogCapture log;
  EXPECT_EQ(set_ipv6_addresses(), 1);
  EXPECT_TRUE(log.Has("Manual address missing netmask. Using 2001:db8:1::6/64"));
  EXPECT_EQ(NetworkCalls(), (Calls{{"ip", "-6", "addr", "show", "dev", "eth0"},
                                   {"ip", "addr", "del", "2001:db8:9::9/64", "dev", "eth0"},
                                   {"ip", "-6", "addr", "add", "2001:db8::5/64", "dev", "eth0"},
                                   {"ip", "-6", "addr", "add", "2001:db8:1::6/64", "dev", "eth0"},
                                   {"ip", "-6", "addr", "add", "2001:db8:2::7/64", "dev", "eth0"}}));
  const std::string addresses = Output({"ip", "-6", "addr", "show", "eth0"});
  for (const char* kept : {"2001:db8::5/64", "2001:db8:1::6/64", "2001:db8:2::7/64",
                           "2001:db8:8::8/64"}) {
    EXPECT_TRUE(Contains(addresses, kept)) << kept << "\n" << addresses;
  }
  EXPECT_FALSE(Contains(addresses, "2001:db8:9::9"));

  // Without using the stateful address, and with one addition failing.
  Store("[IPv6/Stateful]UseAddress", "false");
  SetStubStatus("ip", 2);
  EXPECT_EQ(set_ipv6_addresses(), 0);
  EXPECT_TRUE(log.Has("Couldn't add manual address 2001:db8::5/64"));
  EXPECT_TRUE(log.Has("Failure setting IPv6 addresses"));
}

TEST_F(NetworkApplyTest, Ipv6DisabledOnlyFlushes) {
  ASSERT_EQ(RunTool({"ip", "-6", "addr", "add", "2001:db8:9::9/64", "dev", "eth0", "nodad"}), 0);
  WriteBootVariables("ipv6_addrs=2001:db8::5/64\n");
  ClearStubCalls();
  EXPECT_EQ(set_ipv6_addresses(), 1);
  EXPECT_EQ(NetworkCalls(), (Calls{{"ip", "-6", "addr", "show", "dev", "eth0"},
                                   {"ip", "addr", "del", "2001:db8:9::9/64", "dev", "eth0"}}));
}

TEST_F(NetworkApplyTest, Ipv6RoutesReplaceOnlyTheUserGateways) {
  EnableIpv6();
  ASSERT_EQ(RunTool({"ip", "-6", "addr", "add", "2001:db8::5/64", "dev", "eth0", "nodad"}), 0);
  ASSERT_EQ(RunTool({"route", "-A", "inet6", "add", "default", "gw", "2001:db8::fe", "eth0"}), 0);
  ASSERT_EQ(RunTool({"ip", "-6", "route", "add", "default", "via", "2001:db8::fd", "dev", "eth0",
                     "proto", "ra"}),
            0);
  Store("[IPv6/Manual]Gateways", "[\"2001:db8::1\"]");
  ClearStubCalls();
  EXPECT_EQ(set_ipv6_routes(), 1);
  EXPECT_EQ(NetworkCalls(),
            (Calls{{"route", "-A", "inet6", "del", "default", "gw", "2001:db8::fe", "eth0"},
                   {"route", "-A", "inet6", "add", "default", "gw", "2001:db8::1", "eth0"}}));
  const std::string routes = Output({"ip", "-6", "route", "show", "default"});
  EXPECT_TRUE(Contains(routes, "via 2001:db8::1")) << routes;
  EXPECT_TRUE(Contains(routes, "via 2001:db8::fd")) << routes;
  EXPECT_FALSE(Contains(routes, "2001:db8::fe")) << routes;

  SetStubStatus("route", 7);
  LogCapture log;
  EXPECT_EQ(single_ipv6_default_gateway(true, "2001:db8::2"), 0);
  EXPECT_TRUE(log.Has("System call to add ipv6 gateway 2001:db8::2 failed. 7"));
}

TEST_F(NetworkApplyTest, Dhcpv4ClientStartsWithHostNameAndClientIdentifier) {
  WriteBootVariables("host_name=cam-7\n");
  start_dhcpv4();
  ASSERT_TRUE(WaitFor([] { return ::access(kDhcpv4PidFile, R_OK) == 0; }));
  const Calls expected = {{"udhcpc", "-p", "/var/run/udhcpc.eth0.pid", "-i", "eth0", "-T10",
                           "-t2", "-A60", "-f", "-a", "-S", "-x", "hostname:cam-7", "-x",
                           "0x3d:001122334455"}};
  Calls clients;
  for (const auto& call : StubCalls()) {
    if (call[0] == "udhcpc") {
      clients.push_back(call);
    }
  }
  EXPECT_EQ(clients, expected);
  const pid_t first = std::stoi(ReadFile(kDhcpv4PidFile));
  ASSERT_EQ(::kill(first, 0), 0);

  // A second start stops (and reaps) the first client.
  start_dhcpv4();
  EXPECT_NE(::kill(first, 0), 0);
  EXPECT_EQ(errno, ESRCH);
  ASSERT_TRUE(WaitFor([&] {
    const std::string text = ReadFile(kDhcpv4PidFile);
    return !text.empty() && std::stoi(text) != first;
  }));
  const pid_t second = std::stoi(ReadFile(kDhcpv4PidFile));
  stop_any_dhcpv4();
  EXPECT_NE(::kill(second, 0), 0);
}

TEST_F(NetworkApplyTest, Dhcpv4OffResetsTheLearnedSettings) {
  const std::vector<std::pair<std::string, std::string>> learned = {
      {"[IPv4/DHCP]Address", "\"192.168.3.3\""},   {"[IPv4/DHCP]Netmask", "16"},
      {"[IPv4/DHCP]Gateways", "[\"192.168.3.1\"]"}, {"[NTP/IPv4/DHCP]Servers", "[\"ntp.lan\"]"},
      {"[DNS/IPv4/DHCP]Servers", "[\"192.168.3.1\"]"}, {"[DNS/IPv4/DHCP]Search", "[\"lan\"]"},
  };
  for (const auto& [key, value] : learned) {
    Store(key, value);
  }
  WriteBootVariables("ipv4_dhcp=off\n");
  start_dhcpv4();
  for (const auto& [key, value] : learned) {
    EXPECT_EQ(Stored(key), find_setting(key.c_str())->default_value) << key;
  }
  for (const auto& call : StubCalls()) {
    EXPECT_NE(call[0], "udhcpc");
  }
}

TEST_F(NetworkApplyTest, Dhcpv6ClientOnlyWithStatefulIpv6) {
  const std::vector<std::string> learned = {"[IPv6/Stateful]Addresses", "[NTP/IPv6/DHCP]Servers",
                                            "[DNS/IPv6/DHCP]Servers", "[DNS/IPv6/DHCP]Search"};
  for (const std::string& key : learned) {
    Store(key, key == "[DNS/IPv6/DHCP]Search" ? "[\"lan\"]" : "[\"2001:db8::99\"]");
  }
  start_dhcpv6();  // IPv6 is off by default
  for (const std::string& key : learned) {
    EXPECT_EQ(Stored(key), "[]") << key;
  }
  EnableIpv6();
  start_dhcpv6();
  ASSERT_TRUE(WaitFor([] { return ::access(kDhcpv6PidFile, R_OK) == 0; }));
  Calls clients;
  for (const auto& call : StubCalls()) {
    if (call[0] == "dhcp6c") {
      clients.push_back(call);
    }
  }
  EXPECT_EQ(clients, (Calls{{"dhcp6c", "-c", "/etc/dhcpv6/dhcp6c.conf", "-p", "/var/run/dhcp6c.pid",
                             "eth0"}}));
  const pid_t client = std::stoi(ReadFile(kDhcpv6PidFile));
  stop_any_dhcpv6();
  EXPECT_NE(::kill(client, 0), 0);
}

TEST_F(NetworkApplyTest, PidFilesThatNameNoSingleProcessSignalNothing) {
  // A child that would see a stray signal.
  const pid_t child = start_background({"sleep", "30"});
  ASSERT_GT(child, 0);
  for (const char* text : {"0\n", "-1\n", "abc\n", "12 13\n", "", "99999999999\n"}) {
    std::ofstream("/tmp/test.pid", std::ios::trunc) << text;
    EXPECT_EQ(kill_from_pid_file("/tmp/test.pid", SIGTERM), 1) << text;
  }
  EXPECT_EQ(kill_from_pid_file("/tmp/missing.pid", SIGTERM), 1);
  EXPECT_EQ(::kill(child, 0), 0);
  std::ofstream("/tmp/test.pid", std::ios::trunc) << " " << child << "\n";
  EXPECT_EQ(kill_from_pid_file("/tmp/test.pid", SIGTERM), 0);
  EXPECT_NE(::kill(child, 0), 0);  // ended and reaped
}

// ethtool through a recording stand-in for the ioctl.
struct EthtoolRecord {
  std::vector<ethtool_cmd> blocks;
  std::string name;
  bool fail_set = false;
  ethtool_cmd reply{};
};
EthtoolRecord* g_ethtool = nullptr;

int RecordingIoctl(int, unsigned long request, void* data) {
  if (request != SIOCETHTOOL) {
    errno = EINVAL;
    return -1;
  }
  auto* ifr = static_cast<ifreq*>(data);
  g_ethtool->name = ifr->ifr_name;
  auto* cmd = reinterpret_cast<ethtool_cmd*>(ifr->ifr_data);
  g_ethtool->blocks.push_back(*cmd);
  if (cmd->cmd == ETHTOOL_GSET) {
    *cmd = g_ethtool->reply;
    cmd->cmd = ETHTOOL_GSET;
    return 0;
  }
  if (g_ethtool->fail_set) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return 0;
}

class EthtoolTest : public NetworkApplyTest {
 protected:
  void SetUp() override {
    NetworkApplyTest::SetUp();
    record_.reply.supported = 0x1 | 0x2 | 0x4 | 0x8 | 0x20 | 0x1000;
    record_.reply.speed = 100;
    record_.reply.duplex = 1;
    record_.reply.autoneg = 1;
    record_.reply.phy_address = 7;
    g_ethtool = &record_;
    set_ethtool_ioctl_for_testing(RecordingIoctl);
  }
  void TearDown() override {
    set_ethtool_ioctl_for_testing(nullptr);
    g_ethtool = nullptr;
    NetworkApplyTest::TearDown();
  }
  EthtoolRecord record_;
};

TEST_F(EthtoolTest, LinkDataAndTheSupportedModesCache) {
  ethtool_data_t data;
  ethtool_get_data(&data);
  EXPECT_EQ(record_.name, "eth0");
  ASSERT_EQ(record_.blocks.size(), 1u);
  EXPECT_EQ(record_.blocks[0].cmd, static_cast<__u32>(ETHTOOL_GSET));
  EXPECT_EQ(data.valid, 1);
  EXPECT_EQ(data.autoneg, 1);
  EXPECT_EQ(data.full_duplex, 1);
  EXPECT_EQ(data.speed, 100);
  EXPECT_EQ(std::vector<int>(data.half_duplex_speeds, data.half_duplex_speeds + 5),
            (std::vector<int>{10, 100, 0, 0, 0}));
  EXPECT_EQ(std::vector<int>(data.full_duplex_speeds, data.full_duplex_speeds + 5),
            (std::vector<int>{10, 100, 1000, 10000, 0}));
  EXPECT_EQ(Stored("[NIC/eth0]SupportedModes"),
            "{\"full_duplex\":[10,100,1000,10000,0],\"half_duplex\":[10,100,0,0,0]}");

  // Once held, the lists come from the store, not the mask.
  record_.reply.supported = 0;
  ethtool_get_data(&data);
  EXPECT_EQ(data.full_duplex_speeds[3], 10000);
}

TEST_F(EthtoolTest, StoredModeIsSetKeepingTheRestOfTheBlock) {
  Store("[NIC/eth0/Manual]LinkSpeed", "10");
  Store("[NIC/eth0/Manual]FullDuplex", "false");
  Store("[NIC/eth0/AutoNegotiated]Enabled", "false");
  EXPECT_EQ(apply_ethtool(), 1);
  ASSERT_EQ(record_.blocks.size(), 3u);  // get, get again, set
  const ethtool_cmd& set = record_.blocks[2];
  EXPECT_EQ(set.cmd, static_cast<__u32>(ETHTOOL_SSET));
  EXPECT_EQ(set.speed, 10);
  EXPECT_EQ(set.duplex, 0);
  EXPECT_EQ(set.autoneg, 0);
  EXPECT_EQ(set.phy_address, 7);
  EXPECT_EQ(set.supported, record_.reply.supported);

  record_.fail_set = true;
  LogCapture log;
  EXPECT_EQ(apply_ethtool(), 0);
  EXPECT_TRUE(log.Has("ioctl failure on AF_INET socket with ETHTOOL_SSET"));
}

TEST_F(EthtoolTest, WrongStoredTypesSetNothing) {
  Store("[NIC/eth0/Manual]LinkSpeed", "\"fast\"");
  LogCapture log;
  EXPECT_EQ(apply_ethtool(), 0);
  EXPECT_TRUE(log.Has("Value for [NIC/eth0/Manual]LinkSpeed was not a number"));
  EXPECT_TRUE(log.Has("Value for [NIC/eth0/Manual]FullDuplex was not a boolean"));
  EXPECT_TRUE(log.Has("Value for [NIC/eth0/AutoNegotiated]Enabled was not a boolean"));
  for (const ethtool_cmd& block : record_.blocks) {
    EXPECT_EQ(block.cmd, static_cast<__u32>(ETHTOOL_GSET));
  }
}

TEST_F(NetworkApplyTest, VethLinkIsReadButCannotBeSet) {
  ethtool_data_t data;
  ethtool_get_data(&data);
  EXPECT_EQ(data.valid, 1);
  EXPECT_EQ(data.speed, 10000);
  LogCapture log;
  EXPECT_EQ(apply_ethtool(), 0);
  EXPECT_TRUE(log.Has("ioctl failure on AF_INET socket with ETHTOOL_SSET"));

  ASSERT_EQ(RunTool({"ip", "link", "del", "eth0"}), 0);
  EXPECT_EQ(apply_ethtool(), 1);
  EXPECT_TRUE(log.Has("Not setting ethtool because could not get existing"));
}

}  // namespace
}  // namespace netsetd
