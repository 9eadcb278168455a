// The setting table against its transcription: order, reader and saver
// kinds, validators, apply flags and default texts; the key index and the
// mapping of keys onto the settings store.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "netsetd/BootVariables.h"
#include "netsetd/Link.h"
#include "netsetd/Netlink.h"
#include "netsetd/Settings.h"
#include "netsetd/Validation.h"

namespace netsetd {
namespace {

enum class Read { kStore, kBoot, kLive, kGateways, kLink, kNone };
enum class Save { kPersist, kHold, kBoot, kGateways, kTest, kNone };

struct Row {
  const char* key;
  Read read;
  validate_func_t check;
  Save save;
  std::uint32_t flags;
  const char* default_text;
};

// clang-format off
const Row kTable[] = {
      {"[Settings]Apply", Read::kStore, verify_is_bool, Save::kHold, 0x0, "true"},
      {"[IPv4]Enabled", Read::kStore, nullptr, Save::kNone, 0x0, "true"},
      {"[IPv4/DHCP]Enabled", Read::kBoot, verify_is_bool, Save::kBoot, 0x501a, "true"},
      {"[IPv4/DHCP]Address", Read::kStore, verify_ipv4_or_null, Save::kHold, 0x2, "null"},
      {"[IPv4/DHCP]Netmask", Read::kStore, verify_netmask, Save::kHold, 0x2, "null"},
      {"[IPv4/DHCP]Gateways", Read::kStore, verify_servers_host_ipv4, Save::kHold, 0x1010, "[]"},
      {"[IPv4/Manual]Address", Read::kBoot, verify_ipv4_or_null, Save::kBoot, 0x2, "null"},
      {"[IPv4/Manual]Netmask", Read::kBoot, verify_netmask, Save::kBoot, 0x2, "24"},
      {"[IPv4/Manual]Gateways", Read::kGateways, verify_servers_host_ipv4, Save::kGateways, 0x1010, "[]"},
      {"[IPv4/Actual]Address", Read::kLive, nullptr, Save::kNone, 0x0, "null"},
      {"[IPv4/Actual]Netmask", Read::kLive, nullptr, Save::kNone, 0x0, "null"},
      {"[IPv6]Enabled", Read::kBoot, verify_is_bool, Save::kBoot, 0xacbc, "false"},
      {"[IPv6/LocalLink]Address", Read::kLive, nullptr, Save::kNone, 0x0, "null"},
      {"[IPv6/Manual]Addresses", Read::kBoot, verify_unicast6_arr, Save::kBoot, 0x4, "[]"},
      {"[IPv6/Manual]Gateways", Read::kStore, verify_servers_host_ipv6, Save::kPersist, 0x2010, "[]"},
      {"[IPv6/Stateless]AcceptRA", Read::kStore, verify_is_bool, Save::kPersist, 0x800, "true"},
      {"[IPv6/Stateless]Addresses", Read::kLive, nullptr, Save::kNone, 0x0, "[]"},
      {"[IPv6/Stateless]Gateways", Read::kLive, nullptr, Save::kNone, 0x0, "[]"},
      {"[IPv6/Stateful]Enabled", Read::kStore, verify_is_bool, Save::kPersist, 0x801c, "true"},
      {"[IPv6/Stateful]UseAddress", Read::kStore, verify_is_bool, Save::kPersist, 0x4, "true"},
      {"[IPv6/Stateful]Addresses", Read::kStore, verify_unicast6_arr, Save::kHold, 0x4, "[]"},
      {"[IPv6/Actual]Addresses", Read::kLive, nullptr, Save::kNone, 0x0, "null"},
      {"[IPv6/Actual]Gateways", Read::kLive, nullptr, Save::kNone, 0x0, "null"},
      {"[IPTables/Allow]IPv4List", Read::kStore, verify_ipv4_prefixes, Save::kPersist, 0x40, "[]"},
      {"[IPTables/Allow]IPv6List", Read::kStore, verify_ipv6_prefixes, Save::kPersist, 0x80, "[]"},
      {"[IPTables/Deny]IPv4List", Read::kStore, verify_ipv4_prefixes, Save::kPersist, 0x40, "[]"},
      {"[IPTables/Deny]IPv6List", Read::kStore, verify_ipv6_prefixes, Save::kPersist, 0x80, "[]"},
      {"[IPTables/Allow]TcpDestPorts", Read::kStore, verify_port_list, Save::kPersist, 0xc0, "[22, 161, 86, 8888]"},
      {"[IPTables/Allow]TcpSourcePorts", Read::kStore, verify_port_list, Save::kPersist, 0xc0, "[]"},
      {"[IPTables/Allow]UdpDestPorts", Read::kStore, verify_port_list, Save::kPersist, 0xc0, "[123, 161, 546, 800, 1900, 2901, 3702, 30001]"},
      {"[IPTables/Allow]UdpSourcePorts", Read::kStore, verify_port_list, Save::kPersist, 0xc0, "[2049, [6700, 8000]]"},
      {"[NTP]Enabled", Read::kStore, verify_is_bool, Save::kPersist, 0x10, "true"},
      {"[NTP/IPv4/DHCP]Enabled", Read::kStore, verify_is_bool, Save::kPersist, 0x10, "true"},
      {"[NTP/IPv4/DHCP]Servers", Read::kStore, verify_ntp_servers_host_ipv4, Save::kHold, 0x10, "[]"},
      {"[NTP/IPv6/DHCP]Enabled", Read::kStore, verify_is_bool, Save::kPersist, 0x10, "true"},
      {"[NTP/IPv6/DHCP]Servers", Read::kStore, verify_ntp_servers_host_ipv6, Save::kHold, 0x10, "[]"},
      {"[NTP/IPv6/Discovery]Enabled", Read::kStore, verify_is_bool, Save::kPersist, 0x10, "true"},
      {"[NTP/IPv6/Discovery]Servers", Read::kStore, verify_ntp_servers_any, Save::kHold, 0x10, "[]"},
      {"[NTP/Manual]Enabled", Read::kStore, verify_is_bool, Save::kPersist, 0x10, "false"},
      {"[NTP/Manual]Servers", Read::kStore, verify_ntp_servers_any, Save::kPersist, 0x10, "[]"},
      {"[NIC/eth0]MAC", Read::kLive, nullptr, Save::kNone, 0x0, "null"},
      {"[NIC/eth0]MTU", Read::kStore, verify_mtu, Save::kPersist, 0x10000, "1500"},
      {"[NIC/eth0]EUI64", Read::kLive, nullptr, Save::kNone, 0x0, "null"},
      {"[NIC/eth0/AutoNegotiated]Enabled", Read::kStore, verify_is_bool, Save::kPersist, 0x100, "true"},
      {"[NIC/eth0/Manual]FullDuplex", Read::kLink, verify_is_bool, Save::kPersist, 0x100, "true"},
      {"[NIC/eth0/Manual]LinkSpeed", Read::kLink, verify_is_number, Save::kPersist, 0x100, "100"},
      {"[DNS]Enabled", Read::kStore, verify_is_bool, Save::kPersist, 0x18, "true"},
      {"[DNS/IPv4/DHCP]Enabled", Read::kStore, verify_is_bool, Save::kPersist, 0x18, "true"},
      {"[DNS/IPv4/DHCP]Servers", Read::kStore, verify_dns_servers_ipv4, Save::kHold, 0x18, "[]"},
      {"[DNS/IPv4/DHCP]Search", Read::kStore, verify_search_domains, Save::kHold, 0x18, "[]"},
      {"[DNS/IPv6/DHCP]Enabled", Read::kStore, verify_is_bool, Save::kPersist, 0x18, "true"},
      {"[DNS/IPv6/DHCP]Servers", Read::kStore, verify_dns_servers_ipv6, Save::kHold, 0x18, "[]"},
      {"[DNS/IPv6/DHCP]Search", Read::kStore, verify_search_domains, Save::kHold, 0x18, "[]"},
      {"[DNS/IPv6/Discovery]Enabled", Read::kStore, verify_is_bool, Save::kPersist, 0x8, "true"},
      {"[DNS/IPv6/Discovery]Servers", Read::kStore, verify_dns_servers_any, Save::kHold, 0x8, "[]"},
      {"[DNS/IPv6/Discovery]Search", Read::kStore, verify_search_domains, Save::kHold, 0x8, "[]"},
      {"[DNS/Manual]Enabled", Read::kStore, verify_is_bool, Save::kPersist, 0x18, "true"},
      {"[DNS/Manual]Servers", Read::kStore, verify_dns_servers_any, Save::kPersist, 0x18, "[]"},
      {"[DNS/Manual]Search", Read::kStore, verify_search_domains, Save::kPersist, 0x18, "[]"},
      {"[Hostname]Name", Read::kBoot, verify_hostname, Save::kBoot, 0x200, "null"},
      {"[Hostname]Domain", Read::kStore, verify_domain, Save::kPersist, 0x8, "null"},
      {"[Webserver/HTTP]Enabled", Read::kStore, verify_is_bool, Save::kPersist, 0xe0, "true"},
      {"[Webserver/HTTP]Port", Read::kStore, verify_port, Save::kPersist, 0xe0, "80"},
      {"[Webserver/HTTPS]Enabled", Read::kStore, verify_is_bool, Save::kPersist, 0xe0, "false"},
      {"[Webserver/HTTPS]Port", Read::kStore, verify_port, Save::kPersist, 0xe0, "443"},
      {"[Webserver/HTTPS]Certificate", Read::kStore, verify_is_file, Save::kPersist, 0x20, "null"},
      {"[Webserver/HTTPS]Authority", Read::kStore, verify_is_file, Save::kPersist, 0x20, "null"},
      {"[TCP/Port]InUse", Read::kNone, verify_port_not_in_use, Save::kTest, 0x0, "null"},
      {"[RTSP]Enabled", Read::kStore, verify_is_bool, Save::kPersist, 0xc0, "true"},
      {"[RTSP]Port", Read::kStore, verify_port, Save::kPersist, 0xc0, "554"},
      {"[NIC/eth0]SupportedModes", Read::kStore, nullptr, Save::kHold, 0x0, " { \"half_duplex\":[10,100,1000],\"full_duplex\":[10,100,1000] } "},
      {"[IPv4/Manual]DefaultGateway", Read::kBoot, verify_ipv4_or_null, Save::kBoot, 0x0, "null"},
};
// clang-format on

bool MatchesRead(Read kind, read_func_t f) {
  static const std::set<read_func_t> kLive = {read_ipv4_actual_address,
                                              read_ipv4_actual_netmask,
                                              read_ipv6_linklocal,
                                              read_ipv6_actual_addresses,
                                              read_ipv6_stateless_addresses,
                                              read_ipv6_actual_gateways,
                                              read_ipv6_stateless_gateways,
                                              read_mac_address,
                                              read_eui64};
  switch (kind) {
    case Read::kStore:
      return f == read_setting;
    case Read::kBoot:
      return f == read_uboot_var;
    case Read::kLive:
      return kLive.count(f) == 1;
    case Read::kGateways:
      return f == read_manual_v4_gws;
    case Read::kLink:
      return f == read_duplex_mode || f == read_link_speed;
    case Read::kNone:
      return f == nullptr;
  }
  return false;
}

save_func_t SaverOf(Save kind) {
  switch (kind) {
    case Save::kPersist:
      return save_setting;
    case Save::kHold:
      return hold_setting;
    case Save::kBoot:
      return save_uboot_var;
    case Save::kGateways:
      return save_manual_v4_gws;
    case Save::kTest:
      return test_save_setting;
    case Save::kNone:
      return nullptr;
  }
  return nullptr;
}

TEST(SettingTableTest, EveryEntryMatchesItsTranscription) {
  const netsetd_setting* entry = netsetd_settings;
  for (const Row& row : kTable) {
    SCOPED_TRACE(row.key);
    ASSERT_NE(entry->key, nullptr) << "table ends early";
    EXPECT_STREQ(entry->key, row.key);
    EXPECT_TRUE(MatchesRead(row.read, entry->read_func));
    EXPECT_EQ(entry->validate_func, row.check);
    EXPECT_EQ(entry->save_func, SaverOf(row.save));
    EXPECT_EQ(entry->apply_flags, row.flags);
    EXPECT_STREQ(entry->default_value, row.default_text);
    ++entry;
  }
  EXPECT_EQ(entry->key, nullptr) << "table has more entries";
}

TEST(SettingTableTest, EveryDefaultParsesAndLiveReadersAreKeySpecific) {
  const struct {
    const char* key;
    read_func_t reader;
  } kLive[] = {
      {"[IPv4/Actual]Address", read_ipv4_actual_address},
      {"[IPv4/Actual]Netmask", read_ipv4_actual_netmask},
      {"[IPv6/LocalLink]Address", read_ipv6_linklocal},
      {"[IPv6/Stateless]Addresses", read_ipv6_stateless_addresses},
      {"[IPv6/Stateless]Gateways", read_ipv6_stateless_gateways},
      {"[IPv6/Actual]Addresses", read_ipv6_actual_addresses},
      {"[IPv6/Actual]Gateways", read_ipv6_actual_gateways},
      {"[NIC/eth0]MAC", read_mac_address},
      {"[NIC/eth0]EUI64", read_eui64},
      {"[NIC/eth0/Manual]FullDuplex", read_duplex_mode},
      {"[NIC/eth0/Manual]LinkSpeed", read_link_speed},
  };
  for (const auto& live : kLive) {
    SCOPED_TRACE(live.key);
    ASSERT_NE(find_setting(live.key), nullptr);
    EXPECT_EQ(find_setting(live.key)->read_func, live.reader);
  }
  for (const netsetd_setting* s = netsetd_settings; s->key != nullptr; ++s) {
    SCOPED_TRACE(s->key);
    cJSON* value = parse_default(s);
    EXPECT_NE(value, nullptr);
    cJSON_Delete(value);
  }
}

TEST(SettingTableTest, IndexMatchesKeysByteForByte) {
  for (const netsetd_setting* s = netsetd_settings; s->key != nullptr; ++s) {
    EXPECT_EQ(find_setting(s->key), s) << s->key;
  }
  for (const char* key : {"[ipv4/dhcp]Enabled", "[IPv4/DHCP]enabled", "[IPv4/DHCP]Enabled ",
                          " [IPv4/DHCP]Enabled", "IPv4/DHCP]Enabled", ""}) {
    EXPECT_EQ(find_setting(key), nullptr) << key;
  }
  EXPECT_EQ(find_setting(nullptr), nullptr);
}

TEST(SettingTableTest, KeysMapOntoStoreGroupsAndNames) {
  const struct {
    const char* key;
    const char* group;  // null: no store place
    const char* name;
  } kCases[] = {
      {"[IPv4/DHCP]Enabled", "Applications/netsetd/IPv4/DHCP", "Enabled"},
      {"[NIC/eth0/Manual]LinkSpeed", "Applications/netsetd/NIC/eth0/Manual", "LinkSpeed"},
      {"[Settings]Apply", "Applications/netsetd/Settings", "Apply"},
      {"[IPv4 DHCP]Enabled", nullptr, nullptr},
      {"[IPv4/DHCP]En-abled", nullptr, nullptr},
      {"[]Enabled", nullptr, nullptr},
      {"[IPv4]", nullptr, nullptr},
      {"x[IPv4]Enabled", nullptr, nullptr},
      {"[IPv4/\xff]Enabled", nullptr, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    std::string group;
    std::string name;
    const bool mapped = get_tavik_settings_names(c.key, &group, &name);
    EXPECT_EQ(mapped, c.group != nullptr);
    if (mapped && c.group != nullptr) {
      EXPECT_EQ(group, c.group);
      EXPECT_EQ(name, c.name);
    }
  }
}

}  // namespace
}  // namespace netsetd
