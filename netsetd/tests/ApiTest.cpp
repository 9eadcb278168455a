// Get and Set as exact response texts, the order of the apply steps, the
// address change detection and the change signals, against the settings
// server, the recording stubs and a veth eth0 in the test's namespaces.

#include "netsetd/Api.h"

#include <gtest/gtest.h>
#include <linux/ethtool.h>
#include <net/if.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "NetsetdTestSupport.h"
#include "netsetd/Apply.h"
#include "netsetd/Dhcp.h"
#include "netsetd/Link.h"
#include "netsetd/Netlink.h"

namespace netsetd {
namespace {

using testing::ReadFile;
using testing::RunTool;
using testing::Store;
using testing::Stored;
using testing::StubCalls;

std::vector<std::string>* g_emitted = nullptr;
bool g_fail_emission = false;

int Record(const std::string& text) {
  g_emitted->push_back(text);
  return g_fail_emission ? 0 : 1;
}

const SignalEmitter kRecordingEmitter = [] {
  SignalEmitter e;
  e.ipv4_address_change = [](const char* a) { return Record(std::string("IPv4 ") + a); };
  e.ipv6_address_added = [](const char* a) { return Record(std::string("added ") + a); };
  e.ipv6_address_removed = [](const char* a) { return Record(std::string("removed ") + a); };
  e.mtu_change = [](std::uint32_t mtu) { return Record("MTU " + std::to_string(mtu)); };
  return e;
}();

// The link of a veth cannot be set: this stand-in accepts every request.
int AcceptingIoctl(int, unsigned long, void* data) {
  auto* cmd = reinterpret_cast<ethtool_cmd*>(static_cast<ifreq*>(data)->ifr_data);
  if (cmd->cmd == ETHTOOL_GSET) {
    cmd->speed = 100;
    cmd->duplex = 1;
    cmd->supported = 0x2f;
  }
  return 0;
}

std::string Get(const std::string& request) {
  char* text = nullptr;
  api_get(request.c_str(), &text, nullptr);
  std::string out = text != nullptr ? text : "<null>";
  std::free(text);
  return out;
}

std::string Set(const std::string& request) {
  char* text = nullptr;
  api_set(request.c_str(), &text, nullptr);
  std::string out = text != nullptr ? text : "<null>";
  std::free(text);
  return out;
}

class ApiTest : public testing::NetsetdGround {
 protected:
  void SetUp() override {
    NetsetdGround::SetUp();
    ASSERT_TRUE(testing::MakeVethEth0());
    testing::ClearStubCalls();
    set_ethtool_ioctl_for_testing(AcceptingIoctl);
    reset_address_state();
    g_emitted = &emitted_;
    g_fail_emission = false;
    set_signal_emitter(kRecordingEmitter);
    web_.emplace("lighttpd-angel");
    ntp_.emplace("ntp-angel");
  }
  void TearDown() override {
    stop_any_dhcpv4();
    stop_any_dhcpv6();
    set_signal_emitter({});
    set_ethtool_ioctl_for_testing(nullptr);
    g_emitted = nullptr;
  }
  // Sends every pending signal, one per dispatch.
  std::vector<std::string> Dispatch() {
    emitted_.clear();
    for (int i = 0; i < 32 && *pending_signals() != 0; ++i) {
      send_signals(pending_signals());
    }
    return emitted_;
  }

  std::vector<std::string> emitted_;
  std::optional<testing::Angel> web_;
  std::optional<testing::Angel> ntp_;
};

TEST_F(ApiTest, GetAnswers) {
  const struct {
    const char* request;
    const char* response;
  } kCases[] = {
      {R"({"settings":["[NIC/eth0]MTU","[NIC/eth0]MTU"]})",
       R"({"success":true,"errors":[{"key":"[NIC/eth0]MTU","code":8,"msg":"Ignoring repeated get request for key"}],"[NIC/eth0]MTU":1500})"},
      {R"({"settings":["[No]Such","[Settings]Apply"]})",
       R"({"success":true,"errors":[{"key":"[No]Such","code":7,"msg":"Unknown key"}],"[Settings]Apply":true})"},
      {R"({"settings":["[TCP/Port]InUse","[NIC/eth0]MAC"]})",
       R"({"success":true,"errors":[],"[TCP/Port]InUse":null,"[NIC/eth0]MAC":"001122334455"})"},
      {R"({"settings":"[NIC/eth0]MTU"})",
       R"({"success":false,"errors":[{"code":2,"msg":"The provided JSON did not have a setting array"}]})"},
      {R"({"SETTINGS":["[NIC/eth0]MTU"]})",
       R"({"success":true,"errors":[],"[NIC/eth0]MTU":1500})"},
      {R"({"settings":["[NIC/eth0]MTU",5]})",
       R"({"success":false,"errors":[{"code":2,"msg":"One of the setting keys was not a string"}]})"},
      {R"(["settings"])",
       R"({"success":false,"errors":[{"code":2,"msg":"The provided JSON was not an object"}]})"},
      {R"({"settings":[)",
       R"({"success":false,"errors":[{"code":2,"msg":"The provided JSON didn't parse"}]})"},
      {R"({"settings":["[IPv4/Actual]Address","[IPv4/Actual]Address"]})",
       R"({"success":false,"errors":[{"key":"[IPv4/Actual]Address","code":1,"msg":"Could not read value or default"},{"key":"[IPv4/Actual]Address","code":8,"msg":"Ignoring repeated get request for key"}]})"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Get(c.request), c.response) << c.request;
  }
  char* text = nullptr;
  EXPECT_EQ(api_get(nullptr, &text, nullptr), 1);
  EXPECT_STREQ(text, R"({"success":false,"errors":[{"code":2,"msg":"Didn't get JSON text"}]})");
  std::free(text);
}

TEST_F(ApiTest, SetValidatesTheWholeRequestFirst) {
  const struct {
    const char* request;
    const char* response;
  } kCases[] = {
      {R"({"[NTP]Enabled":false,"[IPv4/Actual]Address":"192.168.7.7"})",
       R"({"success":false,"errors":[]})"},
      {R"({"[NTP]Enabled":false,"[NIC/eth0]MTU":1199})",
       R"j({"success":false,"errors":[{"key":"[NIC/eth0]MTU","code":4,"msg":"Invalid MTU (1199) (must be 1200 to 1500)"}]})j"},
      {R"({"[NTP]Enabled":false,"[Webserver/HTTP]Enabled":false})",
       R"({"success":false,"errors":[{"key":"[Webserver/HTTP]Enabled","code":10,"msg":"HTTP and HTTPS cannot both be disabled"},{"key":"[Webserver/HTTPS]Enabled","code":10,"msg":"HTTP and HTTPS cannot both be disabled"}]})"},
      {"{", R"({"success":false,"errors":[{"code":2,"msg":"The provided JSON didn't parse"}]})"},
      {"[]", R"({"success":false,"errors":[{"code":2,"msg":"The provided JSON was not an object"}]})"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Set(c.request), c.response) << c.request;
    EXPECT_EQ(Stored("[NTP]Enabled"), "<none>") << c.request;
  }
  char* text = nullptr;
  api_set(nullptr, &text, nullptr);
  EXPECT_STREQ(text, R"({"success":false,"errors":[{"code":2,"msg":"No json text provided"}]})");
  std::free(text);
}

TEST_F(ApiTest, SetSavesKnownKeysAndApplies) {
  EXPECT_EQ(Set(R"({"[No]Such":1,"[NTP]Enabled":false,"[Hostname]Domain":"example.com"})"),
            R"({"success":true,"errors":[{"key":"[No]Such","code":7,"msg":"Could not set unknown setting"}]})");
  EXPECT_EQ(Stored("[NTP]Enabled"), "false");
  EXPECT_EQ(Stored("[Hostname]Domain"), "\"example.com\"");
  EXPECT_EQ(ReadFile("/etc/ntp.conf"), "# written by netsetd\ndisable monitor\n\n# NTP is disabled\n");
  EXPECT_TRUE(testing::WaitUntil([&] { return ntp_->Signals() == "USR2\n"; }));

  // An unchanged value applies nothing.
  std::remove("/tmp/.netsetd/ntp.conf");
  EXPECT_EQ(Set(R"({"[NTP]Enabled":false})"), R"({"success":true,"errors":[]})");
  EXPECT_EQ(ReadFile("/tmp/.netsetd/ntp.conf"), "");
}

TEST_F(ApiTest, FailedApplyIsReportedButTheSetSucceeds) {
  ntp_.reset();
  EXPECT_EQ(Set(R"({"[NTP/Manual]Enabled":true})"),
            R"({"success":true,"errors":[{"code":1,"msg":"There was an error in applying the settings"}]})");
}

TEST_F(ApiTest, SetWithApplyFalseOnlyStores) {
  EXPECT_EQ(Set(R"({"[Settings]Apply":false,"[NTP]Enabled":false})"),
            R"({"success":true,"errors":[]})");
  EXPECT_EQ(Stored("[NTP]Enabled"), "false");
  EXPECT_EQ(::access("/etc/ntp.conf", F_OK), -1);
  EXPECT_EQ(ntp_->Signals(), "");
  EXPECT_EQ(Get(R"({"settings":["[Settings]Apply"]})"),
            R"({"success":true,"errors":[],"[Settings]Apply":false})");
}

TEST_F(ApiTest, ManualIpv4AddressIsSignalled) {
  apply_settings(APPLY_INIT, false);
  Dispatch();
  EXPECT_EQ(Set(R"({"[IPv4/DHCP]Enabled":false,"[IPv4/Manual]Address":"192.168.7.10"})"),
            R"({"success":true,"errors":[]})");
  const auto address = netsetd_get_ipv4_addr();
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(address->text, "192.168.7.10");
  EXPECT_EQ(Dispatch(), (std::vector<std::string>{"IPv4 192.168.7.10"}));

  // The same address again changes nothing.
  EXPECT_FALSE(detect_address_changes(true));
  EXPECT_EQ(*pending_signals(), 0u);
}

TEST_F(ApiTest, OneSetGivesIpv4AndEachAddedAddressInOrder) {
  Store("[IPv6]Enabled", "true");
  Store("[IPv6/Stateful]Enabled", "false");
  apply_settings(APPLY_INIT, false);
  Dispatch();
  EXPECT_EQ(Set(R"({"[IPv4/DHCP]Enabled":false,"[IPv4/Manual]Address":"192.168.7.10",)"
                R"("[IPv6/Manual]Addresses":["2001:db8::5/64","2001:db8::6/64"]})"),
            R"({"success":true,"errors":[]})");
  std::vector<std::string> emitted = Dispatch();
  ASSERT_EQ(emitted.size(), 3u);
  EXPECT_EQ(emitted[0], "IPv4 192.168.7.10");
  EXPECT_EQ(std::vector<std::string>(emitted.begin() + 1, emitted.end()),
            (std::vector<std::string>{"added 2001:db8::5", "added 2001:db8::6"}));

  EXPECT_EQ(Set(R"({"[IPv6/Manual]Addresses":["2001:db8::6/64"]})"),
            R"({"success":true,"errors":[]})");
  EXPECT_EQ(Dispatch(), (std::vector<std::string>{"removed 2001:db8::5"}));
}

TEST_F(ApiTest, MtuChangeIsSignalledOnlyOnSet) {
  EXPECT_EQ(apply_settings(APPLY_ALL, false), 1);
  for (const std::string& signal : Dispatch()) {
    EXPECT_EQ(signal.find("MTU"), std::string::npos) << signal;
  }
  EXPECT_EQ(Set(R"({"[NIC/eth0]MTU":1400})"), R"({"success":true,"errors":[]})");
  EXPECT_EQ(Dispatch(), (std::vector<std::string>{"MTU 1400"}));
  EXPECT_EQ(ReadFile("/sys/class/net/eth0/mtu"), "1400\n");
}

TEST_F(ApiTest, StartUpRunsTheStepsInOrderWithoutReloads) {
  EXPECT_EQ(apply_settings(APPLY_ALL, false), 1);
  std::vector<std::string> programs;
  for (const auto& call : StubCalls()) {
    std::string text = call[0];
    for (std::size_t i = 1; i < call.size() && i < 4; ++i) {
      text += " " + call[i];
    }
    if (programs.empty() || programs.back() != text) {
      programs.push_back(text);
    }
  }
  const std::vector<std::string> expected = {
      "ip addr add 127.0.0.1/8",       // lo
      "ip link set lo",                // lo up
      "ip link set eth0",              // eth0 up
      "fw_printenv host_name",         // the default host name
      "fw_setenv host_name Frelan-0000000",
      "hostname -F /etc/hostname",
      "fw_printenv ipv4_dhcp",         // IPv4 address: DHCP without a lease
      "ifconfig eth0 0.0.0.0",
      "ip -6 addr show",               // IPv6 flush
      "iptables-restore",              // IPv6 is off: no IPv6 rules loaded
      "ip link set eth0",              // MTU
  };
  // The DHCP client runs in the background: its stub records its call
  // whenever it gets to run, so it is checked apart from the order.
  const std::string dhcp = "udhcpc -p /var/run/udhcpc.eth0.pid -i";
  std::vector<std::string> seen;
  bool dhcp_started = false;
  for (const std::string& program : programs) {
    if (program.rfind("fw_printenv", 0) == 0 && program != "fw_printenv host_name" &&
        program != "fw_printenv ipv4_dhcp") {
      continue;
    }
    if (program == dhcp) {
      dhcp_started = true;
      continue;
    }
    if (seen.empty() || seen.back() != program) {
      seen.push_back(program);
    }
  }
  EXPECT_EQ(seen, expected);
  for (int tries = 0; !dhcp_started && tries < 100; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& call : StubCalls()) {
      dhcp_started = dhcp_started || call[0] == "udhcpc";
    }
  }
  EXPECT_TRUE(dhcp_started);
  EXPECT_EQ(web_->Signals(), "");
  EXPECT_EQ(ntp_->Signals(), "");
  EXPECT_EQ(ReadFile("/etc/hostname"), "Frelan-0000000\n# hostname set by netsetd\n");
}

TEST_F(ApiTest, SignalSourceKeepsSendingAfterAFailedEmission) {
  GSource* source = signal_source_new(pending_signals());
  g_source_attach(source, nullptr);
  Store("[NIC/eth0]MTU", "1300");
  g_fail_emission = true;
  mark_signal_flag(SIGNAL_MTU_CHANGE);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(emitted_, (std::vector<std::string>{"MTU 1300"}));
  EXPECT_EQ(*pending_signals(), 0u);

  g_fail_emission = false;
  mark_signal_flag(SIGNAL_MTU_CHANGE);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(emitted_, (std::vector<std::string>{"MTU 1300", "MTU 1300"}));
  g_source_destroy(source);
  g_source_unref(source);
}

TEST_F(ApiTest, DumpListsReadableSettingsInTableOrder) {
  Store("[NIC/eth0]MTU", "1400");
  ASSERT_TRUE(write_settings_dump());
  const std::string dump = ReadFile("/tmp/.netsetd/current_settings.txt");
  EXPECT_EQ(dump.rfind("[Settings]Apply = true\n[IPv4]Enabled = true\n", 0), 0u) << dump;
  EXPECT_NE(dump.find("[NIC/eth0]MTU = 1400\n"), std::string::npos);
  EXPECT_NE(dump.find("[NIC/eth0]SupportedModes = {\n\t\"full_duplex\":\t[10, 100, 1000, 0, 0],\n"),
            std::string::npos)
      << dump;
  EXPECT_EQ(dump.find("[TCP/Port]InUse"), std::string::npos);
}

}  // namespace
}  // namespace netsetd
