// Boot-loader variables through the recording fw_printenv and fw_setenv.

#include "netsetd/BootVariables.h"

#include <gtest/gtest.h>

#include <string>

#include "NetsetdTestSupport.h"
#include "kesta/kesta.h"

namespace netsetd {
namespace {

using testing::BootVariables;
using testing::Json;
using testing::LogCapture;
using testing::Named;
using testing::StubCalls;
using testing::Text;
using testing::WriteBootVariables;

using Calls = std::vector<std::vector<std::string>>;

std::string Read(const char* key) {
  Json value(get_json_value(key));
  return Text(value.get());
}

std::string Held(const char* group, const char* name) {
  char* text = nullptr;
  kestaGetValue(group, name, &text);
  std::string value = text == nullptr ? "<none>" : text;
  kestaFree(text);
  return value;
}

Calls SetenvCalls() {
  Calls out;
  for (const auto& call : StubCalls()) {
    if (call[0] == "fw_setenv") {
      out.push_back(call);
    }
  }
  return out;
}

class BootVariablesTest : public testing::NetsetdGround {};

TEST_F(BootVariablesTest, VariablesConvertToSettings) {
  WriteBootVariables(
      "ipv4_dhcp=off\nipv4_addr=192.168.5.20\nipv4_mask=255.255.255.0\nipv4_gate=192.168.5.1\n"
      "ipv6_off=1\nhost_name=cam-7\nipv6_addrs=2001:db8::7/64 fd00::7/128\n");
  const struct {
    const char* key;
    const char* value;
  } kCases[] = {
      {"[IPv4/DHCP]Enabled", "false"},
      {"[IPv4/Manual]Address", "\"192.168.5.20\""},
      {"[IPv4/Manual]Netmask", "24"},
      {"[IPv4/Manual]DefaultGateway", "\"192.168.5.1\""},
      {"[IPv6]Enabled", "false"},
      {"[Hostname]Name", "\"cam-7\""},
      {"[IPv6/Manual]Addresses", "[\"2001:db8::7/64\",\"fd00::7/128\"]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Read(c.key), c.value);
  }
  // Each read is now held in the store, which wins from here on.
  EXPECT_EQ(Held("Applications/netsetd/IPv6", "Enabled"), "false");
  WriteBootVariables("ipv6_off=0\n");
  EXPECT_EQ(Read("[IPv6]Enabled"), "false");
}

TEST_F(BootVariablesTest, Ipv6OffIsInvertedBothWays) {
  WriteBootVariables("ipv6_off=1\n");
  EXPECT_EQ(Read("[IPv6]Enabled"), "false");
  Named on("[IPv6]Enabled", "true");
  EXPECT_EQ(save_uboot_var(on.Item()), 1);
  EXPECT_EQ(SetenvCalls(), (Calls{{"fw_setenv", "ipv6_off", "0"}}));
  EXPECT_EQ(BootVariables(), "ipv6_off=0\n");
}

TEST_F(BootVariablesTest, NetmaskVariableHoldsTheDottedMask) {
  WriteBootVariables("ipv4_mask=255.255.255.0\n");
  EXPECT_EQ(Read("[IPv4/Manual]Netmask"), "24");
  Named mask("[IPv4/Manual]Netmask", "16");
  EXPECT_EQ(save_uboot_var(mask.Item()), 1);
  EXPECT_EQ(SetenvCalls(), (Calls{{"fw_setenv", "ipv4_mask", "255.255.0.0"}}));
  EXPECT_EQ(Read("[IPv4/Manual]Netmask"), "16");
}

TEST_F(BootVariablesTest, InvalidVariableIsIgnoredAndTheDefaultHeld) {
  LogCapture log;
  WriteBootVariables("ipv4_addr=127.0.0.9\nipv4_mask=0.0.0.0\nipv4_dhcp=maybe\n");
  EXPECT_EQ(Read("[IPv4/Manual]Address"), "null");
  EXPECT_TRUE(
      log.Has("We got ipv4_addr=127.0.0.9 from uboot vars, which didn't validate for "
              "[IPv4/Manual]Address"));
  EXPECT_EQ(Held("Applications/netsetd/IPv4/Manual", "Address"), "null");
  EXPECT_EQ(Read("[IPv4/Manual]Netmask"), "24");
  EXPECT_TRUE(log.Has("Couldn't convert ipv4_mask=0.0.0.0 to JSON"));
  EXPECT_EQ(Read("[IPv4/DHCP]Enabled"), "true");
  EXPECT_EQ(Read("[Hostname]Name"), "null");
  EXPECT_TRUE(log.Has("host_name wasn't in uboot vars.  Will use defaults."));
}

TEST_F(BootVariablesTest, UnchangedValueCountsAsSavedWithoutWritingTheVariable) {
  WriteBootVariables("host_name=cam-1\n");
  Named same("[Hostname]Name", "\"cam-1\"");
  EXPECT_EQ(save_uboot_var(same.Item()), 1);
  EXPECT_TRUE(SetenvCalls().empty());
}

TEST_F(BootVariablesTest, FailingSetenvReportsNoChangeButTheValueIsHeld) {
  testing::SetStubStatus("fw_setenv", 1);
  LogCapture log;
  Named name("[Hostname]Name", "\"cam-2\"");
  EXPECT_EQ(save_uboot_var(name.Item()), 0);
  EXPECT_TRUE(log.Has("Could not set uboot var host_name=cam-2"));
  EXPECT_EQ(Held("Applications/netsetd/Hostname", "Name"), "\"cam-2\"");
}

TEST_F(BootVariablesTest, ListsAndFlagsWriteTheirTexts) {
  Named addresses("[IPv6/Manual]Addresses", "[\"2001:db8::1/64\",\"2001:db8::2/64\"]");
  Named dhcp("[IPv4/DHCP]Enabled", "false");
  Named address("[IPv4/Manual]Address", "\"10.1.2.3\"");
  EXPECT_EQ(save_uboot_var(addresses.Item()), 1);
  EXPECT_EQ(save_uboot_var(dhcp.Item()), 1);
  EXPECT_EQ(save_uboot_var(address.Item()), 1);
  EXPECT_EQ(SetenvCalls(), (Calls{{"fw_setenv", "ipv6_addrs", "2001:db8::1/64 2001:db8::2/64"},
                                  {"fw_setenv", "ipv4_dhcp", "off"},
                                  {"fw_setenv", "ipv4_addr", "10.1.2.3"}}));
}

}  // namespace
}  // namespace netsetd
