#pragma once

// The network daemon's settings: one fixed table of entries, each with its
// reader, validator, saver, apply flags and default JSON text; the mapping of
// keys onto the settings store (libkesta); and the accessors the apply steps
// read values through.
//
// Single-threaded: the daemon's main loop only.

#include <cjson/cJSON.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace netsetd {

// Apply flags: the steps a changed setting needs.
constexpr std::uint32_t APPLY_INIT = 0x1;
constexpr std::uint32_t APPLY_IPV4_ADDRESSES = 0x2;
constexpr std::uint32_t APPLY_IPV6_ADDRESSES = 0x4;
constexpr std::uint32_t APPLY_RESOLV_CONF = 0x8;
constexpr std::uint32_t APPLY_NTP_CONF = 0x10;
constexpr std::uint32_t APPLY_WEBSERVER = 0x20;
constexpr std::uint32_t APPLY_IPTABLES = 0x40;
constexpr std::uint32_t APPLY_IP6TABLES = 0x80;
constexpr std::uint32_t APPLY_ETHTOOL = 0x100;
constexpr std::uint32_t APPLY_HOSTNAME = 0x200;
constexpr std::uint32_t APPLY_IPV6_KERNEL_FLAG = 0x400;
constexpr std::uint32_t APPLY_ACCEPT_RA = 0x800;
constexpr std::uint32_t APPLY_IPV4_ROUTES = 0x1000;
constexpr std::uint32_t APPLY_IPV6_ROUTES = 0x2000;
constexpr std::uint32_t APPLY_DHCPV4 = 0x4000;
constexpr std::uint32_t APPLY_DHCPV6 = 0x8000;
constexpr std::uint32_t APPLY_MTU = 0x10000;

struct netsetd_setting;

// Makes a new value (owned by the caller, unnamed) into *value; 1 on success.
using read_func_t = int (*)(const netsetd_setting* entry, cJSON** value);
// Checks a proposed value (named by its key) and adds errors to the response
// (which may be null); 1 when it passes. May rewrite the item in place.
using validate_func_t = int (*)(cJSON* item, cJSON* response);
// Stores a value named by its key; 1 when it changed something.
using save_func_t = int (*)(cJSON* item);

struct netsetd_setting {
  const char* key;
  read_func_t read_func;          // null: write-only
  validate_func_t validate_func;  // null: read-only
  save_func_t save_func;          // null: read-only
  std::uint32_t apply_flags;
  const char* default_value;  // JSON text
};

// The table, in its fixed order; ends with an entry whose key is null.
extern const netsetd_setting netsetd_settings[];

// The entry of a key (byte-wise match), or null.
const netsetd_setting* find_setting(const char* key);

// Maps "[A/B]Name" onto the store group "Applications/netsetd/A/B" and the
// name "Name"; false when the key has no store place.
bool get_tavik_settings_names(const char* key, std::string* group, std::string* name);

// The parsed default of an entry, or null.
cJSON* parse_default(const netsetd_setting* entry);

// Store access.
int get_setting_not_default(const netsetd_setting* entry, cJSON** value);
int read_setting(const netsetd_setting* entry, cJSON** value);
int setting_is_being_changed(const cJSON* item);
int save_or_hold_setting(const cJSON* item, bool persist, bool force);
int restore_setting_default(const char* key);

// Savers of the table.
int save_setting(cJSON* item);       // persist
int hold_setting(cJSON* item);       // hold
int test_save_setting(cJSON* item);  // accepts, changes nothing

// Readers and saver of [IPv4/Manual]Gateways.
int read_manual_v4_gws(const netsetd_setting* entry, cJSON** value);
int save_manual_v4_gws(cJSON* item);

// Accessors through the entries' readers.
cJSON* get_json_value(const char* key);  // owned by the caller, or null
int set_json_value(cJSON* item);
bool get_bool(const char* key);
int get_int(const char* key);
std::optional<std::string> get_string(const char* key);
// Empty for none.
std::vector<std::string> get_string_array(const char* key);
std::vector<std::string> get_enabled_list(const char* enabled_key, const char* list_key);

// The unformatted JSON text of a value.
std::string json_text(const cJSON* value);

// Owns a cJSON tree.
struct JsonDeleter {
  void operator()(cJSON* p) const { cJSON_Delete(p); }
};

}  // namespace netsetd
