#include "netsetd/Validation.h"

#include <arpa/inet.h>
#include <glib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "netsetd/Link.h"
#include "netsetd/Log.h"
#include "netsetd/Response.h"
#include "netsetd/Settings.h"

namespace netsetd {
namespace {

constexpr const char* kDottedPattern =
    "^(25[0-5]|2[0-4][0-9]|(10|1?[1-9]?)[0-9])\\.(25[0-5]|2[0-4][0-9]|(10|1?[1-9]?)[0-9])\\."
    "(25[0-5]|2[0-4][0-9]|(10|1?[1-9]?)[0-9])\\.(25[0-5]|2[0-4][0-9]|(10|1?[1-9]?)[0-9])$";
constexpr const char* kHostnamePattern =
    "^(([a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9\\-_]{0,61}[a-zA-Z0-9])\\.)*"
    "([a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9\\-_]{0,61}[a-zA-Z0-9])$";
constexpr int kMaxPrefixElements = 16;
constexpr int kMaxNtpServers = 7;
constexpr int kMaxDnsServers = 3;
constexpr std::size_t kMaxDnsServerLength = 244;
constexpr int kMaxSearchDomains = 6;
constexpr std::size_t kMaxSearchLength = 256;

constexpr const char* kHttpEnabled = "[Webserver/HTTP]Enabled";
constexpr const char* kHttpsEnabled = "[Webserver/HTTPS]Enabled";
constexpr const char* kHttpPort = "[Webserver/HTTP]Port";
constexpr const char* kHttpsPort = "[Webserver/HTTPS]Port";
constexpr const char* kRtspPort = "[RTSP]Port";
constexpr const char* kCertificate = "[Webserver/HTTPS]Certificate";
constexpr const char* kFullDuplex = "[NIC/eth0/Manual]FullDuplex";
constexpr const char* kLinkSpeed = "[NIC/eth0/Manual]LinkSpeed";
constexpr const char* kStatefulEnabled = "[IPv6/Stateful]Enabled";
constexpr const char* kAcceptRa = "[IPv6/Stateless]AcceptRA";

// Matches a compiled-once pattern; texts that are not UTF-8 never match.
bool Matches(const char* pattern, const char* text) {
  if (text == nullptr || !g_utf8_validate(text, -1, nullptr)) {
    return false;
  }
  static GRegex* dotted = g_regex_new(kDottedPattern, static_cast<GRegexCompileFlags>(0),
                                      static_cast<GRegexMatchFlags>(0), nullptr);
  static GRegex* hostname = g_regex_new(kHostnamePattern, static_cast<GRegexCompileFlags>(0),
                                        static_cast<GRegexMatchFlags>(0), nullptr);
  GRegex* regex = pattern == kDottedPattern ? dotted : hostname;
  return regex != nullptr && g_regex_match(regex, text, static_cast<GRegexMatchFlags>(0), nullptr);
}

std::optional<std::uint32_t> DottedValue(const char* text) {
  if (!Matches(kDottedPattern, text)) {
    return std::nullopt;
  }
  in_addr address{};
  if (::inet_pton(AF_INET, text, &address) != 1) {
    return std::nullopt;
  }
  return ntohl(address.s_addr);
}

const char* Key(const cJSON* item) {
  return item->string;
}

bool IsValidPort(const cJSON* item) {
  return cJSON_IsNumber(item) && item->valueint >= 1 && item->valueint <= 65535;
}

int ArraySize(const cJSON* item) {
  return cJSON_IsArray(item) ? cJSON_GetArraySize(item) : 0;
}

// Removes the first n characters of a string item in place.
void DropPrefix(cJSON* element, std::size_t n) {
  char* s = element->valuestring;
  std::memmove(s, s + n, std::strlen(s + n) + 1);
}

bool DigitsOnly(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The firewall prefix rule: address "/" length.
int VerifyPrefixList(cJSON* item, cJSON* response, bool ipv6, int min_length, int max_length) {
  if (!verify_arr_strs(item, response)) {
    return 0;
  }
  const int code = ipv6 ? 6 : 5;
  int result = 1;
  int index = 0;
  cJSON* element = nullptr;
  cJSON_ArrayForEach(element, item) {
    if (index++ == kMaxPrefixElements) {
      json_response_add_error(response, 14, Key(item),
                              "There are too many elements in the provided array.");
      return 0;
    }
    const std::string text = element->valuestring;
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) {
      json_response_add_errorf(response, code, Key(item), "'%s' doesn't include a prefix length",
                               text.c_str());
      result = 0;
      continue;
    }
    const std::string address = text.substr(0, slash);
    const std::string length = text.substr(slash + 1);
    const bool address_ok = ipv6 ? is_valid_ipv6(address.c_str())
                                 : (text == "0.0.0.0/0" || is_valid_ipv4(address.c_str()));
    if (!address_ok) {
      json_response_add_errorf(response, code, Key(item),
                               ipv6 ? "'%s' doesn't contain a valid ipv6 address"
                                    : "'%s' doesn't contain a valid ipv4 address",
                               text.c_str());
      result = 0;
    }
    const bool length_ok = DigitsOnly(length) && length.size() <= 3 &&
                           std::stoi(length) >= min_length && std::stoi(length) <= max_length;
    if (!length_ok) {
      json_response_add_errorf(response, code, Key(item),
                               "'%s' doesn't contain a valid prefix length", text.c_str());
      result = 0;
    }
  }
  return result;
}

struct ServerKinds {
  bool host;
  bool ipv4;
  bool ipv6;
};

int VerifyServerList(cJSON* item, cJSON* response, ServerKinds kinds) {
  if (!verify_arr_strs(item, response)) {
    return 0;
  }
  int result = 1;
  cJSON* element = nullptr;
  cJSON_ArrayForEach(element, item) {
    const char* text = element->valuestring;
    if (kinds.ipv4 && std::strncmp(text, "ipv4:", 5) == 0) {
      DropPrefix(element, 5);
      if (!is_valid_ipv4(element->valuestring)) {
        json_response_add_errorf(response, 5, Key(item), "'%s' isn't a valid ipv4 address",
                                 element->valuestring);
        result = 0;
      }
    } else if (kinds.ipv6 && std::strncmp(text, "ipv6:", 5) == 0) {
      DropPrefix(element, 5);
      if (!is_valid_ipv6(element->valuestring)) {
        json_response_add_errorf(response, 6, Key(item), "'%s' isn't a valid ipv6 address",
                                 element->valuestring);
        result = 0;
      }
    } else if (kinds.host && std::strncmp(text, "host:", 5) == 0) {
      DropPrefix(element, 5);
      if (!is_valid_hostname(element->valuestring)) {
        json_response_add_errorf(response, 3, Key(item), "'%s' isn't a valid server name",
                                 element->valuestring);
        result = 0;
      }
    } else if (!((kinds.host && is_valid_hostname(text)) || (kinds.ipv4 && is_valid_ipv4(text)) ||
                 (kinds.ipv6 && is_valid_ipv6(text)))) {
      json_response_add_errorf(response, 3, Key(item), "'%s' isn't a valid server name or ip",
                               text);
      result = 0;
    }
  }
  return result;
}

int VerifyNtpServers(cJSON* item, cJSON* response, ServerKinds kinds) {
  int result = VerifyServerList(item, response, kinds);
  if (ArraySize(item) > kMaxNtpServers) {
    json_response_add_error(response, 14, Key(item), "Too many NTP servers provided in array");
    result = 0;
  }
  return result;
}

int VerifyDnsServers(cJSON* item, cJSON* response, ServerKinds kinds) {
  int result = VerifyServerList(item, response, kinds);
  if (!cJSON_IsArray(item)) {
    return 0;
  }
  if (ArraySize(item) > kMaxDnsServers) {
    json_response_add_error(response, 14, Key(item), "Too many DNS servers provided in array");
    result = 0;
  }
  const cJSON* element = nullptr;
  cJSON_ArrayForEach(element, item) {
    if (cJSON_IsString(element) && std::strlen(element->valuestring) > kMaxDnsServerLength) {
      json_response_add_error(response, 14, Key(item), "DNS server name too long");
      return 0;
    }
  }
  return result;
}

// The value a boolean member of the request gives, or the current setting.
bool RequestOrCurrentBool(cJSON* request, const char* key) {
  const cJSON* member = cJSON_GetObjectItem(request, key);
  if (member != nullptr) {
    return cJSON_IsTrue(member);
  }
  return get_bool(key);
}

bool IsRegularFile(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool is_valid_ipv4(const char* text) {
  const std::optional<std::uint32_t> value = DottedValue(text);
  if (!value) {
    return false;
  }
  const std::uint32_t first = *value >> 24;
  return *value != 0 && *value <= 0xEFFFFFFFu && first != 0 && first != 127;
}

std::optional<int> netmask_length(const char* text) {
  const std::optional<std::uint32_t> value = DottedValue(text);
  if (!value) {
    return std::nullopt;
  }
  const std::uint32_t inverted = ~*value;
  if ((inverted & (inverted + 1u)) != 0) {
    return std::nullopt;
  }
  return __builtin_popcount(*value);
}

bool is_valid_hostname(const char* text) {
  if (text == nullptr || std::strlen(text) > 63 || !Matches(kHostnamePattern, text)) {
    return false;
  }
  for (const char* p = text; *p != '\0'; ++p) {
    if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) {
      return true;
    }
  }
  return false;
}

bool is_valid_ipv6(const char* text) {
  in6_addr address{};
  return text != nullptr && ::inet_pton(AF_INET6, text, &address) == 1;
}

bool is_safe_config_path(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
    if (*p == '"' || *p == '\\' || *p < 0x20 || *p == 0x7f) {
      return false;
    }
  }
  return true;
}

bool is_tcp_port_in_use(unsigned short port) {
  FILE* tcp = std::fopen("/proc/net/tcp", "r");
  if (tcp == nullptr) {
    netsetd_log(kLogCritical, "%s:%d: unable to retrieve network ports", __func__, __LINE__);
    return true;
  }
  char line[512];
  unsigned short local_port = 0;
  unsigned short state = 0;
  bool found = false;
  while (!found && std::fgets(line, sizeof line, tcp) != nullptr) {
    if (std::sscanf(line, "%*d:%*x:%hx %*x:%*x %hx", &local_port, &state) == 2 && state == 10 &&
        local_port == port) {
      found = true;
    }
  }
  std::fclose(tcp);
  if (found) {
    return true;
  }
  FILE* tcp6 = std::fopen("/proc/net/tcp6", "r");
  if (tcp6 == nullptr) {
    return false;
  }
  while (!found && std::fgets(line, sizeof line, tcp6) != nullptr) {
    if (std::sscanf(line, "%*d:%*8x%*8x%*8x%*8x:%hx %*8x%*8x%*8x%*8x:%*x %hx", &local_port,
                    &state) == 2 &&
        state == 10 && local_port == port) {
      found = true;
    }
  }
  std::fclose(tcp6);
  return found;
}

int verify_is_bool(cJSON* item, cJSON* response) {
  if (cJSON_IsBool(item)) {
    return 1;
  }
  json_response_add_error(response, 3, Key(item), "Value wasn't a boolean");
  return 0;
}

int verify_is_number(cJSON* item, cJSON* response) {
  if (cJSON_IsNumber(item)) {
    return 1;
  }
  json_response_add_error(response, 3, Key(item), "Value wasn't a number");
  return 0;
}

int verify_is_string(cJSON* item, cJSON* response) {
  if (cJSON_IsString(item) || cJSON_IsNull(item)) {
    return 1;
  }
  json_response_add_error(response, 3, Key(item), "Value wasn't a string");
  return 0;
}

int verify_arr_strs(cJSON* item, cJSON* response) {
  if (!cJSON_IsArray(item)) {
    json_response_add_error(response, 3, Key(item), "Value wasn't a JSON array");
    return 0;
  }
  const cJSON* element = nullptr;
  cJSON_ArrayForEach(element, item) {
    if (!cJSON_IsString(element)) {
      json_response_add_error(response, 3, Key(item), "Found unexpected non-string in JSON array");
      return 0;
    }
  }
  return 1;
}

int verify_is_file(cJSON* item, cJSON* response) {
  if (cJSON_IsNull(item)) {
    return 1;
  }
  if (!cJSON_IsString(item)) {
    json_response_add_error(response, 3, Key(item), "Value isn't a string");
    return 0;
  }
  // The name goes into the web server's configuration between double quotes:
  // a quote, backslash or line break there would add configuration of its own.
  if (is_safe_config_path(item->valuestring) && IsRegularFile(item->valuestring)) {
    return 1;
  }
  json_response_add_error(response, 4, Key(item), "Not a file");
  return 0;
}

int verify_ipv4_or_null(cJSON* item, cJSON* response) {
  if (!verify_is_string(item, response)) {
    return 0;
  }
  if (cJSON_IsNull(item) || is_valid_ipv4(item->valuestring)) {
    return 1;
  }
  json_response_add_errorf(response, 3, Key(item), "String '%s' wasn't a valid IPv4 address",
                           item->valuestring);
  return 0;
}

int verify_netmask(cJSON* item, cJSON* response) {
  if (cJSON_IsString(item)) {
    const std::optional<int> length = netmask_length(item->valuestring);
    if (length) {
      // The request now carries the length, which is what gets saved.
      cJSON_free(item->valuestring);
      item->valuestring = nullptr;
      item->type = cJSON_Number | (item->type & cJSON_StringIsConst);
      cJSON_SetNumberValue(item, *length);
    }
  }
  if (!cJSON_IsNumber(item)) {
    json_response_add_error(response, 3, Key(item),
                            "Value was neither an IPv4 netmask nor a length of such");
    return 0;
  }
  if (item->valueint < 1 || item->valueint > 31) {
    json_response_add_error(response, 3, Key(item), "Value wasn't a valid ipv4 netmask length");
    return 0;
  }
  return 1;
}

int verify_mtu(cJSON* item, cJSON* response) {
  constexpr int kMin = 1200;
  constexpr int kMax = 1500;
  int result = verify_is_number(item, response);
  const int value = cJSON_IsNumber(item) ? item->valueint : 0;
  if (!result || value < kMin || value > kMax) {
    json_response_add_errorf(response, 4, Key(item), "Invalid MTU (%d) (must be %d to %d)", value,
                             kMin, kMax);
    result = 0;
  }
  return result;
}

int verify_port(cJSON* item, cJSON* response) {
  if (IsValidPort(item)) {
    return 1;
  }
  json_response_add_error(response, 4, Key(item), "Port out of range");
  return 0;
}

int verify_port_not_in_use(cJSON* item, cJSON* response) {
  if (!verify_is_number(item, response)) {
    return 0;
  }
  if (item->valueint >= 0 && item->valueint <= 65535 &&
      is_tcp_port_in_use(static_cast<unsigned short>(item->valueint))) {
    json_response_add_error(response, 4, Key(item), "Port is in use");
    return 0;
  }
  return 1;
}

int verify_hostname(cJSON* item, cJSON* response) {
  if (!verify_is_string(item, response)) {
    return 0;
  }
  if (cJSON_IsNull(item)) {
    json_response_add_error(response, 3, Key(item), "Hostname value was NULL");
    return 0;
  }
  if (!is_valid_hostname(item->valuestring)) {
    json_response_add_error(response, 3, Key(item), "Value wasn't a valid hostname");
    return 0;
  }
  return 1;
}

int verify_domain(cJSON* item, cJSON* response) {
  return verify_hostname(item, response);
}

int verify_port_list(cJSON* item, cJSON* response) {
  if (!cJSON_IsArray(item)) {
    json_response_add_error(response, 3, Key(item), "Value wasn't a JSON array");
    return 0;
  }
  const cJSON* element = nullptr;
  cJSON_ArrayForEach(element, item) {
    if (cJSON_IsNumber(element)) {
      if (!IsValidPort(element)) {
        json_response_add_error(response, 4, Key(item),
                                "JSON array had number which is invalid as a port");
        return 0;
      }
    } else if (cJSON_IsArray(element)) {
      const cJSON* low = element->child;
      const cJSON* high = low != nullptr ? low->next : nullptr;
      if (cJSON_GetArraySize(element) != 2 || !IsValidPort(low) || !IsValidPort(high) ||
          low->valueint >= high->valueint) {
        json_response_add_error(response, 4, Key(item),
                                "JSON array had a value which wasn't a port range");
        return 0;
      }
    } else {
      json_response_add_error(response, 3, Key(item),
                              "JSON array had a non-numeric (or range) value");
      return 0;
    }
  }
  return 1;
}

int verify_ipv4_prefixes(cJSON* item, cJSON* response) {
  return VerifyPrefixList(item, response, false, 0, 32);
}

int verify_ipv6_prefixes(cJSON* item, cJSON* response) {
  return VerifyPrefixList(item, response, true, 0, 128);
}

int verify_unicast6_arr(cJSON* item, cJSON* response) {
  int result = VerifyPrefixList(item, response, true, 1, 128);
  if (!cJSON_IsArray(item)) {
    return 0;
  }
  const cJSON* element = nullptr;
  cJSON_ArrayForEach(element, item) {
    if (!cJSON_IsString(element)) {
      return 0;
    }
    std::string text = element->valuestring;
    text = text.substr(0, text.find('/'));
    in6_addr address{};
    if (::inet_pton(AF_INET6, text.c_str(), &address) != 1) {
      json_response_add_error(response, 1, Key(item), "Couldn't convert an address for evaluation");
      result = 0;
    } else if (IN6_IS_ADDR_LOOPBACK(&address)) {
      json_response_add_error(response, 6, Key(item), "Cannot use localhost address ::1 for eth0");
      result = 0;
    } else if (IN6_IS_ADDR_UNSPECIFIED(&address)) {
      json_response_add_error(response, 6, Key(item), "Cannot use undefined address ::0 for eth0");
      result = 0;
    } else if (address.s6_addr[0] == 0xff) {
      json_response_add_error(response, 6, Key(item), "Cannot use multicast addresses for eth0");
      result = 0;
    }
  }
  return result;
}

int verify_servers_host_ipv4(cJSON* item, cJSON* response) {
  return VerifyServerList(item, response, {true, true, false});
}

int verify_servers_host_ipv6(cJSON* item, cJSON* response) {
  return VerifyServerList(item, response, {true, false, true});
}

int verify_ntp_servers_host_ipv4(cJSON* item, cJSON* response) {
  return VerifyNtpServers(item, response, {true, true, false});
}

int verify_ntp_servers_host_ipv6(cJSON* item, cJSON* response) {
  return VerifyNtpServers(item, response, {true, false, true});
}

int verify_ntp_servers_any(cJSON* item, cJSON* response) {
  return VerifyNtpServers(item, response, {true, true, true});
}

int verify_dns_servers_ipv4(cJSON* item, cJSON* response) {
  return VerifyDnsServers(item, response, {false, true, false});
}

int verify_dns_servers_ipv6(cJSON* item, cJSON* response) {
  return VerifyDnsServers(item, response, {false, false, true});
}

int verify_dns_servers_any(cJSON* item, cJSON* response) {
  return VerifyDnsServers(item, response, {false, true, true});
}

int verify_search_domains(cJSON* item, cJSON* response) {
  int result = VerifyServerList(item, response, {true, false, false});
  if (!cJSON_IsArray(item)) {
    return 0;
  }
  if (ArraySize(item) > kMaxSearchDomains) {
    json_response_add_error(response, 14, Key(item), "Too many DNS servers provided in array");
    result = 0;
  }
  std::size_t total = 8;
  const cJSON* element = nullptr;
  cJSON_ArrayForEach(element, item) {
    if (cJSON_IsString(element)) {
      total += std::strlen(element->valuestring);
    }
  }
  if (total > kMaxSearchLength) {
    json_response_add_error(response, 14, Key(item), "Search domains are too long");
    return 0;
  }
  return result;
}

int verify_settings(cJSON* request, cJSON* response) {
  int result = 1;
  cJSON* member = nullptr;
  cJSON_ArrayForEach(member, request) {
    if (member->string == nullptr) {
      json_response_add_error(response, 1, nullptr, "Error while iterating through setting list");
      result = 0;
      break;
    }
    const netsetd_setting* entry = find_setting(member->string);
    if (entry == nullptr) {
      json_response_add_error(response, 7, member->string, "Could not set unknown setting");
      continue;
    }
    if (entry->validate_func == nullptr) {
      netsetd_log(kLogWarning, "%s: No validate action performed for %s", __func__, member->string);
      result = 0;
      continue;
    }
    if (!entry->validate_func(member, response)) {
      result = 0;
    }
    if (entry->save_func == nullptr) {
      netsetd_log(kLogWarning, "%s: No save function defined for %s. Failing validation", __func__,
                  member->string);
      result = 0;
    }
  }
  result &= verify_group_http_or_https(request, response);
  result &= verify_group_network_ports(request, response);
  result &= verify_group_https_certificate(request, response);
  result &= verify_group_eth0_mode(request, response);
  result &= verify_group_accept_ra(request, response);
  return result;
}

int verify_group_http_or_https(cJSON* request, cJSON* response) {
  const cJSON* http = cJSON_GetObjectItem(request, kHttpEnabled);
  const cJSON* https = cJSON_GetObjectItem(request, kHttpsEnabled);
  if (http == nullptr && https == nullptr) {
    return 1;
  }
  const struct {
    const cJSON* member;
    const char* key;
    const char* message;
  } kFlags[] = {{http, kHttpEnabled, "Can't read HTTP enable flag"},
                {https, kHttpsEnabled, "Can't read HTTPS enable flag"}};
  bool enabled[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    if (kFlags[i].member != nullptr) {
      enabled[i] = cJSON_IsTrue(kFlags[i].member);
      continue;
    }
    std::unique_ptr<cJSON, JsonDeleter> current(get_json_value(kFlags[i].key));
    if (current == nullptr) {
      json_response_add_error(response, 1, kFlags[i].key, kFlags[i].message);
      return 0;
    }
    enabled[i] = cJSON_IsTrue(current.get());
  }
  if (!enabled[0] && !enabled[1]) {
    json_response_add_error(response, 10, kHttpEnabled, "HTTP and HTTPS cannot both be disabled");
    json_response_add_error(response, 10, kHttpsEnabled, "HTTP and HTTPS cannot both be disabled");
    return 0;
  }
  return 1;
}

int verify_group_network_ports(cJSON* request, cJSON* response) {
  const char* keys[3] = {kHttpPort, kHttpsPort, kRtspPort};
  const cJSON* members[3];
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    members[i] = cJSON_GetObjectItem(request, keys[i]);
    any = any || members[i] != nullptr;
  }
  if (!any) {
    return 1;
  }
  auto value = [](const cJSON* m) { return cJSON_IsNumber(m) ? m->valueint : -1; };
  const struct {
    int a;
    int b;
    const char* message;
  } kPairs[] = {{0, 1, "HTTP and HTTPS cannot share a port"},
                {0, 2, "HTTP and RTSP cannot share a port"},
                {1, 2, "HTTPS and RTSP cannot share a port"}};
  bool shared = false;
  for (const auto& pair : kPairs) {
    if (members[pair.a] != nullptr && members[pair.b] != nullptr &&
        value(members[pair.a]) == value(members[pair.b])) {
      json_response_add_error(response, 4, keys[pair.a], pair.message);
      json_response_add_error(response, 4, keys[pair.b], pair.message);
      shared = true;
    }
  }
  if (shared) {
    return 0;
  }
  const char* read_messages[3] = {"Can't read existing HTTP port", "Can't read existing HTTPS port",
                                  "Can't read existing RTSP port"};
  int current[3];
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<cJSON, JsonDeleter> v(get_json_value(keys[i]));
    if (v == nullptr) {
      json_response_add_error(response, 1, keys[i], read_messages[i]);
      return 0;
    }
    current[i] = cJSON_IsNumber(v.get()) ? v->valueint : -1;
  }
  bool requested[3];
  int proposed[3];
  for (int i = 0; i < 3; ++i) {
    proposed[i] = value(members[i]);
    requested[i] = members[i] != nullptr && proposed[i] != current[i];
  }
  int result = 1;
  for (int i = 0; i < 3; ++i) {
    if (!requested[i] || proposed[i] < 0 || proposed[i] > 65535 ||
        !is_tcp_port_in_use(static_cast<unsigned short>(proposed[i]))) {
      continue;
    }
    bool swapped = false;
    for (int j = 0; j < 3; ++j) {
      if (j != i && proposed[i] == current[j] && requested[j]) {
        swapped = true;
      }
    }
    if (!swapped) {
      json_response_add_error(response, 11, keys[i], "Proposed port is in use");
      result = 0;
    }
  }
  return result;
}

int verify_group_https_certificate(cJSON* request, cJSON* response) {
  const cJSON* enabled = cJSON_GetObjectItem(request, kHttpsEnabled);
  if (!cJSON_IsTrue(enabled)) {
    return 1;
  }
  const cJSON* requested = cJSON_GetObjectItem(request, kCertificate);
  if (requested != nullptr && !cJSON_IsNull(requested)) {
    return 1;
  }
  std::unique_ptr<cJSON, JsonDeleter> current(get_json_value(kCertificate));
  if (current == nullptr) {
    json_response_add_error(response, 1, kCertificate, "Can't read HTTPS certificate value");
    return 0;
  }
  if (!cJSON_IsString(current.get()) || !IsRegularFile(current->valuestring)) {
    json_response_add_error(response, 10, kHttpsEnabled, "Missing HTTPS certificate");
    return 0;
  }
  return 1;
}

int verify_group_eth0_mode(cJSON* request, cJSON* response) {
  const cJSON* duplex_member = cJSON_GetObjectItem(request, kFullDuplex);
  const cJSON* speed_member = cJSON_GetObjectItem(request, kLinkSpeed);
  if (duplex_member == nullptr && speed_member == nullptr) {
    return 1;
  }
  ethtool_data_t data{};
  ethtool_get_data(&data);
  const bool full = duplex_member != nullptr ? cJSON_IsTrue(duplex_member) : data.full_duplex != 0;
  const int speed = speed_member != nullptr
                        ? (cJSON_IsNumber(speed_member) ? speed_member->valueint : 0)
                        : data.speed;
  const std::int32_t* speeds = full ? data.full_duplex_speeds : data.half_duplex_speeds;
  for (int i = 0; i < 5 && speeds[i] != 0; ++i) {
    if (speeds[i] == speed) {
      return 1;
    }
  }
  json_response_add_error(response, 10, kFullDuplex,
                          "The duplex mode and link speed for eth0 are unsupported");
  json_response_add_error(response, 10, kLinkSpeed,
                          "The duplex mode and link speed for eth0 are unsupported");
  return 0;
}

int verify_group_accept_ra(cJSON* request, cJSON* response) {
  const cJSON* stateful_member = cJSON_GetObjectItem(request, kStatefulEnabled);
  const cJSON* ra_member = cJSON_GetObjectItem(request, kAcceptRa);
  if (stateful_member == nullptr && ra_member == nullptr) {
    return 1;
  }
  const bool stateful = RequestOrCurrentBool(request, kStatefulEnabled);
  const bool accept_ra = RequestOrCurrentBool(request, kAcceptRa);
  if (!stateful || accept_ra) {
    return 1;
  }
  if (stateful_member != nullptr) {
    json_response_add_error(response, 13, kStatefulEnabled,
                            "Stateless configuration requires accepting RA");
  }
  if (ra_member != nullptr) {
    json_response_add_error(response, 13, kAcceptRa,
                            "Accepting RA is required to support stateless configuration");
  }
  return 0;
}

}  // namespace netsetd
