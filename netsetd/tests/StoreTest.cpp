// Settings through libkesta and a real settings server: saving and holding,
// defaults, the accessors and their fallbacks, the manual IPv4 gateways.

#include <gtest/gtest.h>

#include <string>

#include "NetsetdTestSupport.h"
#include "kesta/kesta.h"
#include "netsetd/Settings.h"

namespace netsetd {
namespace {

using testing::Json;
using testing::LogCapture;
using testing::Named;
using testing::Text;

std::string Stored(const char* group, const char* name) {
  char* text = nullptr;
  if (kestaGetValue(group, name, &text) < 0) {
    return "<error>";
  }
  std::string value = text == nullptr ? "<none>" : text;
  kestaFree(text);
  return value;
}

std::string Value(const char* key) {
  Json value(get_json_value(key));
  return Text(value.get());
}

class StoreTest : public testing::NetsetdGround {};

TEST_F(StoreTest, UnchangedValuesAreNotSavedUnlessForced) {
  LogCapture log;
  Named same("[NTP]Enabled", "true");
  EXPECT_EQ(save_or_hold_setting(same.Item(), true, false), 0);
  EXPECT_TRUE(log.Has("The setting [Applications/netsetd/NTP]Enabled is not being changed"));
  EXPECT_EQ(Stored("Applications/netsetd/NTP", "Enabled"), "<none>");
  EXPECT_EQ(save_or_hold_setting(same.Item(), true, true), 1);
  EXPECT_EQ(Stored("Applications/netsetd/NTP", "Enabled"), "true");

  Named changed("[NTP/Manual]Servers", "[\"a.example\", \"10.0.0.1\"]");
  EXPECT_EQ(save_setting(changed.Item()), 1);
  EXPECT_EQ(Stored("Applications/netsetd/NTP/Manual", "Servers"), "[\"a.example\",\"10.0.0.1\"]");
  EXPECT_EQ(Value("[NTP/Manual]Servers"), "[\"a.example\",\"10.0.0.1\"]");

  Named unmapped("no key", "1");
  EXPECT_EQ(save_or_hold_setting(unmapped.Item(), true, true), 0);
}

TEST_F(StoreTest, HeldValuesAreDroppedByAStoreRestartPersistedOnesStay) {
  Named held("[DNS/IPv4/DHCP]Servers", "[\"10.0.0.53\"]");
  Named kept("[DNS/Manual]Servers", "[\"10.0.0.54\"]");
  EXPECT_EQ(hold_setting(held.Item()), 1);
  EXPECT_EQ(save_setting(kept.Item()), 1);
  server_.Stop();
  ASSERT_TRUE(server_.Start());
  EXPECT_EQ(Value("[DNS/IPv4/DHCP]Servers"), "[]");
  EXPECT_EQ(Value("[DNS/Manual]Servers"), "[\"10.0.0.54\"]");
}

TEST_F(StoreTest, StoredTextThatIsNotJsonReadsAsTheDefault) {
  LogCapture log;
  ASSERT_EQ(kestaSetValue("Applications/netsetd/NIC/eth0", "MTU", "fifteen hundred"), 0);
  EXPECT_EQ(Value("[NIC/eth0]MTU"), "1500");
  EXPECT_TRUE(log.Has("get_setting_not_default: Invalid JSON for [NIC/eth0]MTU"));
  EXPECT_EQ(Value("[NIC/eth0]SupportedModes"),
            "{\"half_duplex\":[10,100,1000],\"full_duplex\":[10,100,1000]}");
}

TEST_F(StoreTest, RestoringADefaultGoesThroughTheSaverWithoutValidation) {
  Named learned("[IPv4/DHCP]Address", "\"192.168.3.4\"");
  ASSERT_EQ(hold_setting(learned.Item()), 1);
  EXPECT_EQ(restore_setting_default("[IPv4/DHCP]Address"), 1);
  EXPECT_EQ(Stored("Applications/netsetd/IPv4/DHCP", "Address"), "null");
  // The netmask default (null) would fail its validator; it is saved all the same.
  Named mask("[IPv4/DHCP]Netmask", "16");
  ASSERT_EQ(hold_setting(mask.Item()), 1);
  EXPECT_EQ(restore_setting_default("[IPv4/DHCP]Netmask"), 1);
  EXPECT_EQ(Stored("Applications/netsetd/IPv4/DHCP", "Netmask"), "null");
  LogCapture log;
  EXPECT_EQ(restore_setting_default("[No]Such"), 0);
  EXPECT_TRUE(log.Has("restore_setting_default: Could not get setting [No]Such"));
}

TEST_F(StoreTest, AccessorsFallBackWithTheirLogLines) {
  LogCapture log;
  ASSERT_EQ(kestaSetValue("Applications/netsetd/NTP", "Enabled", "5"), 0);
  EXPECT_FALSE(get_bool("[NTP]Enabled"));
  EXPECT_TRUE(log.Has("get_bool: [NTP]Enabled value is not a JSON boolean; returning FALSE"));
  EXPECT_TRUE(get_bool("[DNS]Enabled"));

  EXPECT_EQ(get_int("[NIC/eth0]MTU"), 1500);
  ASSERT_EQ(kestaSetValueNoPersist("Applications/netsetd/IPv4/DHCP", "Netmask", "null"), 0);
  EXPECT_EQ(get_int("[IPv4/DHCP]Netmask"), 0);
  EXPECT_TRUE(log.Has("get_int: [IPv4/DHCP]Netmask value is JSON NULL, returning 0"));
  EXPECT_EQ(get_int("[DNS]Enabled"), 0);
  EXPECT_TRUE(log.Has("get_int: [DNS]Enabled value is not a JSON number; returning 0"));

  EXPECT_EQ(get_string("[IPv4/DHCP]Address"), std::nullopt);
  EXPECT_EQ(get_string("[NIC/eth0]MTU"), std::nullopt);
  EXPECT_TRUE(log.Has("get_string: [NIC/eth0]MTU value is not a JSON string or NULL"));

  ASSERT_EQ(kestaSetValue("Applications/netsetd/DNS/Manual", "Servers", "[\"10.0.0.1\",2]"), 0);
  EXPECT_TRUE(get_string_array("[DNS/Manual]Servers").empty());
  EXPECT_TRUE(log.Has("get_string_array: [DNS/Manual]Servers value is not a JSON string array"));
  ASSERT_EQ(kestaSetValue("Applications/netsetd/DNS/Manual", "Servers", "[\"10.0.0.1\"]"), 0);
  EXPECT_EQ(get_string_array("[DNS/Manual]Servers"), std::vector<std::string>{"10.0.0.1"});
  EXPECT_EQ(get_enabled_list("[DNS/Manual]Enabled", "[DNS/Manual]Servers"),
            std::vector<std::string>{"10.0.0.1"});
  ASSERT_EQ(kestaSetValue("Applications/netsetd/DNS/Manual", "Enabled", "false"), 0);
  EXPECT_TRUE(get_enabled_list("[DNS/Manual]Enabled", "[DNS/Manual]Servers").empty());

  EXPECT_EQ(get_json_value("[No]Such"), nullptr);
  EXPECT_TRUE(log.Has("get_json_value: unrecognized JSON key [No]Such"));
  EXPECT_EQ(get_json_value("[TCP/Port]InUse"), nullptr);
  EXPECT_TRUE(log.Has("get_json_value: JSON key [TCP/Port]InUse has no read_func"));
  Named readonly("[IPv4/Actual]Address", "\"1.2.3.4\"");
  EXPECT_EQ(set_json_value(readonly.Item()), 0);
  EXPECT_TRUE(log.Has("set_json_value: JSON key [IPv4/Actual]Address has no save_func"));
  EXPECT_EQ(set_json_value(nullptr), 0);
  EXPECT_TRUE(log.Has("Unable to set json value because of null pointer"));
}

TEST_F(StoreTest, ManualIpv4GatewaysSplitIntoBootDefaultAndStoredList) {
  Named gateways("[IPv4/Manual]Gateways", "[\"10.0.0.1\",\"10.0.0.2\",\"gw.example\"]");
  EXPECT_EQ(save_manual_v4_gws(gateways.Item()), 1);
  EXPECT_EQ(Stored("Applications/netsetd/IPv4/Manual", "DefaultGateway"), "\"10.0.0.1\"");
  EXPECT_EQ(Stored("Applications/netsetd/IPv4/Manual", "Gateways"),
            "[\"10.0.0.2\",\"gw.example\"]");
  EXPECT_NE(testing::BootVariables().find("ipv4_gate=10.0.0.1\n"), std::string::npos);
  EXPECT_EQ(Value("[IPv4/Manual]Gateways"), "[\"10.0.0.1\",\"10.0.0.2\",\"gw.example\"]");

  LogCapture log;
  Named empty("[IPv4/Manual]Gateways", "[]");
  EXPECT_EQ(save_manual_v4_gws(empty.Item()), 0);
  EXPECT_TRUE(log.Has("No manual IPv4 gateways were provided"));
  Named one("[IPv4/Manual]Gateways", "[\"10.0.0.9\"]");
  EXPECT_EQ(save_manual_v4_gws(one.Item()), 1);
  EXPECT_EQ(Value("[IPv4/Manual]Gateways"), "[\"10.0.0.9\"]");
}

}  // namespace
}  // namespace netsetd
