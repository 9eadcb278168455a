#include "netsetd/Settings.h"

#include <glib.h>

#include <cstring>
#include <map>
#include <memory>

#include "kesta/kesta.h"
#include "netsetd/BootVariables.h"
#include "netsetd/Link.h"
#include "netsetd/Log.h"
#include "netsetd/Netlink.h"
#include "netsetd/Validation.h"

namespace netsetd {

// clang-format off
const netsetd_setting netsetd_settings[] = {
  {"[Settings]Apply", read_setting, verify_is_bool, hold_setting, 0x0, "true"},
  {"[IPv4]Enabled", read_setting, nullptr, nullptr, 0x0, "true"},
  {"[IPv4/DHCP]Enabled", read_uboot_var, verify_is_bool, save_uboot_var, 0x501a, "true"},
  {"[IPv4/DHCP]Address", read_setting, verify_ipv4_or_null, hold_setting, 0x2, "null"},
  {"[IPv4/DHCP]Netmask", read_setting, verify_netmask, hold_setting, 0x2, "null"},
  {"[IPv4/DHCP]Gateways", read_setting, verify_servers_host_ipv4, hold_setting, 0x1010, "[]"},
  {"[IPv4/Manual]Address", read_uboot_var, verify_ipv4_or_null, save_uboot_var, 0x2, "null"},
  {"[IPv4/Manual]Netmask", read_uboot_var, verify_netmask, save_uboot_var, 0x2, "24"},
  {"[IPv4/Manual]Gateways", read_manual_v4_gws, verify_servers_host_ipv4, save_manual_v4_gws, 0x1010, "[]"},
  {"[IPv4/Actual]Address", read_ipv4_actual_address, nullptr, nullptr, 0x0, "null"},
  {"[IPv4/Actual]Netmask", read_ipv4_actual_netmask, nullptr, nullptr, 0x0, "null"},
  {"[IPv6]Enabled", read_uboot_var, verify_is_bool, save_uboot_var, 0xacbc, "false"},
  {"[IPv6/LocalLink]Address", read_ipv6_linklocal, nullptr, nullptr, 0x0, "null"},
  {"[IPv6/Manual]Addresses", read_uboot_var, verify_unicast6_arr, save_uboot_var, 0x4, "[]"},
  {"[IPv6/Manual]Gateways", read_setting, verify_servers_host_ipv6, save_setting, 0x2010, "[]"},
  {"[IPv6/Stateless]AcceptRA", read_setting, verify_is_bool, save_setting, 0x800, "true"},
  {"[IPv6/Stateless]Addresses", read_ipv6_stateless_addresses, nullptr, nullptr, 0x0, "[]"},
  {"[IPv6/Stateless]Gateways", read_ipv6_stateless_gateways, nullptr, nullptr, 0x0, "[]"},
  {"[IPv6/Stateful]Enabled", read_setting, verify_is_bool, save_setting, 0x801c, "true"},
  {"[IPv6/Stateful]UseAddress", read_setting, verify_is_bool, save_setting, 0x4, "true"},
  {"[IPv6/Stateful]Addresses", read_setting, verify_unicast6_arr, hold_setting, 0x4, "[]"},
  {"[IPv6/Actual]Addresses", read_ipv6_actual_addresses, nullptr, nullptr, 0x0, "null"},
  {"[IPv6/Actual]Gateways", read_ipv6_actual_gateways, nullptr, nullptr, 0x0, "null"},
  {"[IPTables/Allow]IPv4List", read_setting, verify_ipv4_prefixes, save_setting, 0x40, "[]"},
  {"[IPTables/Allow]IPv6List", read_setting, verify_ipv6_prefixes, save_setting, 0x80, "[]"},
  {"[IPTables/Deny]IPv4List", read_setting, verify_ipv4_prefixes, save_setting, 0x40, "[]"},
  {"[IPTables/Deny]IPv6List", read_setting, verify_ipv6_prefixes, save_setting, 0x80, "[]"},
  {"[IPTables/Allow]TcpDestPorts", read_setting, verify_port_list, save_setting, 0xc0, "[22, 161, 86, 8888]"},
  {"[IPTables/Allow]TcpSourcePorts", read_setting, verify_port_list, save_setting, 0xc0, "[]"},
  {"[IPTables/Allow]UdpDestPorts", read_setting, verify_port_list, save_setting, 0xc0, "[123, 161, 546, 800, 1900, 2901, 3702, 30001]"},
  {"[IPTables/Allow]UdpSourcePorts", read_setting, verify_port_list, save_setting, 0xc0, "[2049, [6700, 8000]]"},
  {"[NTP]Enabled", read_setting, verify_is_bool, save_setting, 0x10, "true"},
  {"[NTP/IPv4/DHCP]Enabled", read_setting, verify_is_bool, save_setting, 0x10, "true"},
  {"[NTP/IPv4/DHCP]Servers", read_setting, verify_ntp_servers_host_ipv4, hold_setting, 0x10, "[]"},
  {"[NTP/IPv6/DHCP]Enabled", read_setting, verify_is_bool, save_setting, 0x10, "true"},
  {"[NTP/IPv6/DHCP]Servers", read_setting, verify_ntp_servers_host_ipv6, hold_setting, 0x10, "[]"},
  {"[NTP/IPv6/Discovery]Enabled", read_setting, verify_is_bool, save_setting, 0x10, "true"},
  {"[NTP/IPv6/Discovery]Servers", read_setting, verify_ntp_servers_any, hold_setting, 0x10, "[]"},
  {"[NTP/Manual]Enabled", read_setting, verify_is_bool, save_setting, 0x10, "false"},
  {"[NTP/Manual]Servers", read_setting, verify_ntp_servers_any, save_setting, 0x10, "[]"},
  {"[NIC/eth0]MAC", read_mac_address, nullptr, nullptr, 0x0, "null"},
  {"[NIC/eth0]MTU", read_setting, verify_mtu, save_setting, 0x10000, "1500"},
  {"[NIC/eth0]EUI64", read_eui64, nullptr, nullptr, 0x0, "null"},
  {"[NIC/eth0/AutoNegotiated]Enabled", read_setting, verify_is_bool, save_setting, 0x100, "true"},
  {"[NIC/eth0/Manual]FullDuplex", read_duplex_mode, verify_is_bool, save_setting, 0x100, "true"},
  {"[NIC/eth0/Manual]LinkSpeed", read_link_speed, verify_is_number, save_setting, 0x100, "100"},
  {"[DNS]Enabled", read_setting, verify_is_bool, save_setting, 0x18, "true"},
  {"[DNS/IPv4/DHCP]Enabled", read_setting, verify_is_bool, save_setting, 0x18, "true"},
  {"[DNS/IPv4/DHCP]Servers", read_setting, verify_dns_servers_ipv4, hold_setting, 0x18, "[]"},
  {"[DNS/IPv4/DHCP]Search", read_setting, verify_search_domains, hold_setting, 0x18, "[]"},
  {"[DNS/IPv6/DHCP]Enabled", read_setting, verify_is_bool, save_setting, 0x18, "true"},
  {"[DNS/IPv6/DHCP]Servers", read_setting, verify_dns_servers_ipv6, hold_setting, 0x18, "[]"},
  {"[DNS/IPv6/DHCP]Search", read_setting, verify_search_domains, hold_setting, 0x18, "[]"},
  {"[DNS/IPv6/Discovery]Enabled", read_setting, verify_is_bool, save_setting, 0x8, "true"},
  {"[DNS/IPv6/Discovery]Servers", read_setting, verify_dns_servers_any, hold_setting, 0x8, "[]"},
  {"[DNS/IPv6/Discovery]Search", read_setting, verify_search_domains, hold_setting, 0x8, "[]"},
  {"[DNS/Manual]Enabled", read_setting, verify_is_bool, save_setting, 0x18, "true"},
  {"[DNS/Manual]Servers", read_setting, verify_dns_servers_any, save_setting, 0x18, "[]"},
  {"[DNS/Manual]Search", read_setting, verify_search_domains, save_setting, 0x18, "[]"},
  {"[Hostname]Name", read_uboot_var, verify_hostname, save_uboot_var, 0x200, "null"},
  {"[Hostname]Domain", read_setting, verify_domain, save_setting, 0x8, "null"},
  {"[Webserver/HTTP]Enabled", read_setting, verify_is_bool, save_setting, 0xe0, "true"},
  {"[Webserver/HTTP]Port", read_setting, verify_port, save_setting, 0xe0, "80"},
  {"[Webserver/HTTPS]Enabled", read_setting, verify_is_bool, save_setting, 0xe0, "false"},
  {"[Webserver/HTTPS]Port", read_setting, verify_port, save_setting, 0xe0, "443"},
  {"[Webserver/HTTPS]Certificate", read_setting, verify_is_file, save_setting, 0x20, "null"},
  {"[Webserver/HTTPS]Authority", read_setting, verify_is_file, save_setting, 0x20, "null"},
  {"[TCP/Port]InUse", nullptr, verify_port_not_in_use, test_save_setting, 0x0, "null"},
  {"[RTSP]Enabled", read_setting, verify_is_bool, save_setting, 0xc0, "true"},
  {"[RTSP]Port", read_setting, verify_port, save_setting, 0xc0, "554"},
  {"[NIC/eth0]SupportedModes", read_setting, nullptr, hold_setting, 0x0,
   " { \"half_duplex\":[10,100,1000],\"full_duplex\":[10,100,1000] } "},
  {"[IPv4/Manual]DefaultGateway", read_uboot_var, verify_ipv4_or_null, save_uboot_var, 0x0, "null"},
  {nullptr, nullptr, nullptr, nullptr, 0x0, nullptr},
};
// clang-format on

namespace {

struct CStringLess {
  bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

using SettingIndex = std::map<const char*, const netsetd_setting*, CStringLess>;

const SettingIndex* Index() {
  static const SettingIndex* index = [] {
    auto* made = new (std::nothrow) SettingIndex;
    if (made == nullptr) {
      netsetd_log(kLogCritical, "%s:%d: Failure to get new setting tree", __func__, __LINE__);
      return made;
    }
    for (const netsetd_setting* s = netsetd_settings; s->key != nullptr; ++s) {
      made->emplace(s->key, s);
    }
    return made;
  }();
  return index;
}

// A copy of `value` named `key`, held by a one-member object.
class NamedItem {
 public:
  NamedItem(const char* key, cJSON* value) : holder_(cJSON_CreateObject()) {
    if (holder_ != nullptr && value != nullptr) {
      cJSON_AddItemToObject(holder_.get(), key, value);
      item_ = value;
    } else {
      cJSON_Delete(value);
    }
  }
  cJSON* get() const { return item_; }

 private:
  std::unique_ptr<cJSON, JsonDeleter> holder_;
  cJSON* item_ = nullptr;
};

}  // namespace

const netsetd_setting* find_setting(const char* key) {
  const SettingIndex* index = Index();
  if (index == nullptr || key == nullptr) {
    return nullptr;
  }
  const auto it = index->find(key);
  return it == index->end() ? nullptr : it->second;
}

bool get_tavik_settings_names(const char* key, std::string* group, std::string* name) {
  static GRegex* regex =
      g_regex_new("^\\[([[:alnum:]/]+)\\]([[:alnum:]]+)$", static_cast<GRegexCompileFlags>(0),
                  static_cast<GRegexMatchFlags>(0), nullptr);
  if (regex == nullptr || key == nullptr || !g_utf8_validate(key, -1, nullptr)) {
    return false;
  }
  GMatchInfo* match = nullptr;
  bool found = g_regex_match(regex, key, static_cast<GRegexMatchFlags>(0), &match);
  if (found) {
    gchar* first = g_match_info_fetch(match, 1);
    gchar* second = g_match_info_fetch(match, 2);
    gchar* full = g_strdup_printf("Applications/netsetd/%s", first);
    *group = full;
    *name = second;
    g_free(full);
    g_free(first);
    g_free(second);
  }
  g_match_info_free(match);
  return found;
}

std::string json_text(const cJSON* value) {
  char* text = cJSON_PrintUnformatted(value);
  if (text == nullptr) {
    return {};
  }
  std::string out = text;
  cJSON_free(text);
  return out;
}

cJSON* parse_default(const netsetd_setting* entry) {
  return entry == nullptr || entry->default_value == nullptr ? nullptr
                                                             : cJSON_Parse(entry->default_value);
}

int get_setting_not_default(const netsetd_setting* entry, cJSON** value) {
  *value = nullptr;
  std::string group;
  std::string name;
  if (!get_tavik_settings_names(entry->key, &group, &name)) {
    return 0;
  }
  char* text = nullptr;
  const int rc = kestaGetValue(group.c_str(), name.c_str(), &text);
  if (rc < 0 || text == nullptr) {
    netsetd_log(kLogDebug, "%s:%d: Using default value %s=%s", __func__, __LINE__, entry->key,
                entry->default_value != nullptr ? entry->default_value : "NULL");
    kestaFree(text);
    return 0;
  }
  *value = cJSON_Parse(text);
  kestaFree(text);
  if (*value == nullptr) {
    netsetd_log(kLogError, "%s: Invalid JSON for %s", __func__, entry->key);
    return 0;
  }
  return 1;
}

int read_setting(const netsetd_setting* entry, cJSON** value) {
  if (get_setting_not_default(entry, value)) {
    return 1;
  }
  *value = parse_default(entry);
  return *value != nullptr ? 1 : 0;
}

int setting_is_being_changed(const cJSON* item) {
  const netsetd_setting* entry = item != nullptr ? find_setting(item->string) : nullptr;
  cJSON* current = nullptr;
  if (entry == nullptr || entry->read_func == nullptr || !entry->read_func(entry, &current) ||
      current == nullptr) {
    netsetd_log(kLogWarning, "%s: Couldn't read the existing setting for %s", __func__,
                item != nullptr && item->string != nullptr ? item->string : "(null)");
    cJSON_Delete(current);
    return 1;
  }
  const bool changed = json_text(current) != json_text(item);
  cJSON_Delete(current);
  return changed ? 1 : 0;
}

int save_or_hold_setting(const cJSON* item, bool persist, bool force) {
  std::string group;
  std::string name;
  if (item == nullptr || !get_tavik_settings_names(item->string, &group, &name)) {
    return 0;
  }
  if (!force && !setting_is_being_changed(item)) {
    netsetd_log(kLogInfo, "%s: The setting [%s]%s is not being changed", __func__, group.c_str(),
                name.c_str());
    return 0;
  }
  const std::string text = json_text(item);
  const int rc = persist ? kestaSetValue(group.c_str(), name.c_str(), text.c_str())
                         : kestaSetValueNoPersist(group.c_str(), name.c_str(), text.c_str());
  if (rc < 0) {
    netsetd_log(kLogError, "%s: Could not set [%s]%s = %s to tavik-settings", __func__,
                group.c_str(), name.c_str(), text.c_str());
    return 0;
  }
  return 1;
}

int save_setting(cJSON* item) {
  return save_or_hold_setting(item, true, false);
}

int hold_setting(cJSON* item) {
  return save_or_hold_setting(item, false, false);
}

int test_save_setting(cJSON*) {
  return 0;
}

int restore_setting_default(const char* key) {
  const netsetd_setting* entry = find_setting(key);
  if (entry == nullptr || entry->save_func == nullptr) {
    netsetd_log(kLogError, "%s: Could not get setting %s", __func__,
                key != nullptr ? key : "(null)");
    return 0;
  }
  cJSON* value = parse_default(entry);
  if (value == nullptr) {
    netsetd_log(kLogError, "%s: Could not parse default value '%s' of %s", __func__,
                entry->default_value != nullptr ? entry->default_value : "NULL", key);
    return 0;
  }
  NamedItem item(entry->key, value);
  return item.get() != nullptr ? entry->save_func(item.get()) : 0;
}

cJSON* get_json_value(const char* key) {
  const netsetd_setting* entry = find_setting(key);
  if (entry == nullptr) {
    netsetd_log(kLogError, "%s: unrecognized JSON key %s", __func__,
                key != nullptr ? key : "(null)");
    return nullptr;
  }
  if (entry->read_func == nullptr) {
    netsetd_log(kLogError, "%s: JSON key %s has no read_func", __func__, key);
    return nullptr;
  }
  cJSON* value = nullptr;
  if (!entry->read_func(entry, &value) || value == nullptr) {
    netsetd_log(kLogError, "%s: JSON key %s fails read_func", __func__, key);
    cJSON_Delete(value);
    return nullptr;
  }
  return value;
}

int set_json_value(cJSON* item) {
  if (item == nullptr || item->string == nullptr) {
    netsetd_log(kLogError, "%s:%d: Unable to set json value because of null pointer", __func__,
                __LINE__);
    return 0;
  }
  const netsetd_setting* entry = find_setting(item->string);
  if (entry == nullptr) {
    netsetd_log(kLogError, "%s: unrecognized JSON key %s", __func__, item->string);
    return 0;
  }
  if (entry->save_func == nullptr) {
    netsetd_log(kLogError, "%s: JSON key %s has no save_func", __func__, item->string);
    return 0;
  }
  const int result = entry->save_func(item);
  if (!result) {
    netsetd_log(kLogError, "%s: JSON key %s fails ave_func", __func__, item->string);
  }
  return result;
}

bool get_bool(const char* key) {
  std::unique_ptr<cJSON, JsonDeleter> value(get_json_value(key));
  if (value == nullptr) {
    return false;
  }
  if (cJSON_IsTrue(value.get())) {
    return true;
  }
  if (!cJSON_IsFalse(value.get())) {
    netsetd_log(kLogError, "%s: %s value is not a JSON boolean; returning FALSE", __func__, key);
  }
  return false;
}

int get_int(const char* key) {
  std::unique_ptr<cJSON, JsonDeleter> value(get_json_value(key));
  if (value == nullptr) {
    return 0;
  }
  if (cJSON_IsNumber(value.get())) {
    return value->valueint;
  }
  if (cJSON_IsNull(value.get())) {
    netsetd_log(kLogNotice, "%s: %s value is JSON NULL, returning 0", __func__, key);
  } else {
    netsetd_log(kLogError, "%s: %s value is not a JSON number; returning 0", __func__, key);
  }
  return 0;
}

std::optional<std::string> get_string(const char* key) {
  std::unique_ptr<cJSON, JsonDeleter> value(get_json_value(key));
  if (value == nullptr || cJSON_IsNull(value.get())) {
    return std::nullopt;
  }
  if (!cJSON_IsString(value.get())) {
    netsetd_log(kLogError, "%s: %s value is not a JSON string or NULL", __func__, key);
    return std::nullopt;
  }
  return std::string(value->valuestring);
}

std::vector<std::string> get_string_array(const char* key) {
  std::unique_ptr<cJSON, JsonDeleter> value(get_json_value(key));
  std::vector<std::string> out;
  if (value == nullptr) {
    return out;
  }
  bool strings = cJSON_IsArray(value.get());
  const cJSON* element = nullptr;
  if (strings) {
    cJSON_ArrayForEach(element, value.get()) {
      if (!cJSON_IsString(element)) {
        strings = false;
        break;
      }
    }
  }
  if (!strings) {
    netsetd_log(kLogError, "%s: %s value is not a JSON string array", __func__, key);
    return out;
  }
  cJSON_ArrayForEach(element, value.get()) {
    out.emplace_back(element->valuestring);
  }
  return out;
}

std::vector<std::string> get_enabled_list(const char* enabled_key, const char* list_key) {
  if (!get_bool(enabled_key)) {
    return {};
  }
  return get_string_array(list_key);
}

int read_manual_v4_gws(const netsetd_setting* entry, cJSON** value) {
  *value = nullptr;
  std::unique_ptr<cJSON, JsonDeleter> result(cJSON_CreateArray());
  if (result == nullptr) {
    return 0;
  }
  std::unique_ptr<cJSON, JsonDeleter> primary(get_json_value("[IPv4/Manual]DefaultGateway"));
  if (primary == nullptr) {
    netsetd_log(kLogError, "%s: Getting manual default gateway gave us null pointer", __func__);
    return 0;
  }
  if (cJSON_IsString(primary.get())) {
    cJSON_AddItemToArray(result.get(), cJSON_CreateString(primary->valuestring));
  } else if (cJSON_IsNull(primary.get())) {
    netsetd_log(kLogInfo, "%s: No primary default gateway found", __func__);
  } else {
    netsetd_log(kLogError, "%s: Default gateway wasn't string or null. Was type=%d", __func__,
                primary->type);
  }
  cJSON* stored = nullptr;
  if (!read_setting(entry, &stored) || stored == nullptr) {
    netsetd_log(kLogError, "%s: Could not read setting object", __func__);
    return 0;
  }
  std::unique_ptr<cJSON, JsonDeleter> others(stored);
  if (!cJSON_IsArray(others.get())) {
    netsetd_log(kLogError,
                "%s: Attempt to get additional gateways didn't yield an array.  cJSON_Type=%d",
                __func__, others->type);
    return 0;
  }
  const cJSON* element = nullptr;
  cJSON_ArrayForEach(element, others.get()) {
    if (cJSON_IsString(element)) {
      cJSON_AddItemToArray(result.get(), cJSON_CreateString(element->valuestring));
    } else {
      netsetd_log(kLogWarning, "%s: Unexpected element in %s array", __func__, entry->key);
    }
  }
  *value = result.release();
  return 1;
}

int save_manual_v4_gws(cJSON* item) {
  if (!cJSON_IsArray(item)) {
    netsetd_log(kLogError, "%s: Provided JSON object wasn't valid", __func__);
    return 0;
  }
  const cJSON* first = item->child;
  if (first == nullptr) {
    netsetd_log(kLogInfo, "%s: No manual IPv4 gateways were provided", __func__);
    return 0;
  }
  cJSON* primary_value;
  if (cJSON_IsString(first)) {
    primary_value = cJSON_CreateString(first->valuestring);
  } else {
    netsetd_log(kLogWarning,
                "%s: The first element of the manual IPv4 gateways array was not a string. It "
                "has cJSON type=%d",
                __func__, first->type);
    primary_value = cJSON_CreateNull();
  }
  NamedItem primary("[IPv4/Manual]DefaultGateway", primary_value);
  const int primary_changed = primary.get() != nullptr ? set_json_value(primary.get()) : 0;

  cJSON* list_value = cJSON_CreateArray();
  if (list_value == nullptr) {
    netsetd_log(kLogCritical, "%s:%d: Could not create JSON array (memory failure?)", __func__,
                __LINE__);
    return primary_changed;
  }
  for (const cJSON* e = first->next; e != nullptr; e = e->next) {
    cJSON_AddItemToArray(list_value, cJSON_Duplicate(e, true));
  }
  NamedItem list("[IPv4/Manual]Gateways", list_value);
  const int list_changed = list.get() != nullptr ? save_or_hold_setting(list.get(), true, true) : 0;
  return primary_changed || list_changed ? 1 : 0;
}

}  // namespace netsetd
