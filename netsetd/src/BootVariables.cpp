#include "netsetd/BootVariables.h"

#include <arpa/inet.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "netsetd/Command.h"
#include "netsetd/Log.h"
#include "netsetd/Response.h"
#include "netsetd/Settings.h"

namespace netsetd {
namespace {

constexpr std::size_t kMaxLine = 127;

using ToValue = cJSON* (*)(const std::string& text);
using ToText = std::optional<std::string> (*)(const cJSON* value);

struct uboot_var {
  const char* key;
  const char* variable;
  ToValue to_value;
  ToText to_text;
};

cJSON* DhcpToValue(const std::string& text) {
  if (text.rfind("dhcp", 0) == 0) {
    return cJSON_CreateTrue();
  }
  if (text.rfind("off", 0) == 0) {
    return cJSON_CreateFalse();
  }
  return nullptr;
}

std::optional<std::string> DhcpToText(const cJSON* value) {
  if (cJSON_IsTrue(value)) {
    return "dhcp";
  }
  if (cJSON_IsFalse(value)) {
    return "off";
  }
  return std::nullopt;
}

cJSON* StringToValue(const std::string& text) {
  return cJSON_CreateString(text.c_str());
}

std::optional<std::string> StringToText(const cJSON* value) {
  if (cJSON_IsString(value)) {
    return std::string(value->valuestring);
  }
  return std::nullopt;
}

cJSON* MaskToValue(const std::string& text) {
  in_addr address{};
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) {
    return nullptr;
  }
  std::uint32_t mask = ntohl(address.s_addr);
  int length = 0;
  while ((mask & 0x80000000u) != 0) {
    ++length;
    mask <<= 1;
  }
  return length == 0 ? nullptr : cJSON_CreateNumber(length);
}

std::optional<std::string> MaskToText(const cJSON* value) {
  if (!cJSON_IsNumber(value)) {
    return std::nullopt;
  }
  const int length = value->valueint;
  const std::uint32_t mask =
      length <= 0 ? 0u : (length >= 32 ? 0xFFFFFFFFu : ~((1u << (32 - length)) - 1u));
  in_addr address{};
  address.s_addr = htonl(mask);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, text, sizeof text);
  return std::string(text);
}

cJSON* Ipv6OffToValue(const std::string& text) {
  if (!text.empty() && text[0] == '0') {
    return cJSON_CreateTrue();
  }
  if (!text.empty() && text[0] == '1') {
    return cJSON_CreateFalse();
  }
  return nullptr;
}

std::optional<std::string> Ipv6OffToText(const cJSON* value) {
  if (cJSON_IsTrue(value)) {
    return "0";
  }
  if (cJSON_IsFalse(value)) {
    return "1";
  }
  return std::nullopt;
}

cJSON* ListToValue(const std::string& text) {
  cJSON* array = cJSON_CreateArray();
  if (text.empty()) {
    return array;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = text.find(' ', start);
    const std::string part = text.substr(start, blank - start);
    cJSON_AddItemToArray(array, cJSON_CreateString(part.c_str()));
    if (blank == std::string::npos) {
      break;
    }
    start = blank + 1;
  }
  return array;
}

std::optional<std::string> ListToText(const cJSON* value) {
  if (!cJSON_IsArray(value)) {
    return std::nullopt;
  }
  std::string text;
  const cJSON* element = nullptr;
  cJSON_ArrayForEach(element, value) {
    if (!cJSON_IsString(element)) {
      continue;
    }
    if (!text.empty()) {
      text += ' ';
    }
    text += element->valuestring;
  }
  return text;
}

const uboot_var kUbootVars[] = {
    {"[IPv4/DHCP]Enabled", "ipv4_dhcp", DhcpToValue, DhcpToText},
    {"[IPv4/Manual]Address", "ipv4_addr", StringToValue, StringToText},
    {"[IPv4/Manual]Netmask", "ipv4_mask", MaskToValue, MaskToText},
    {"[IPv4/Manual]DefaultGateway", "ipv4_gate", StringToValue, StringToText},
    {"[IPv6]Enabled", "ipv6_off", Ipv6OffToValue, Ipv6OffToText},
    {"[Hostname]Name", "host_name", StringToValue, StringToText},
    {"[IPv6/Manual]Addresses", "ipv6_addrs", ListToValue, ListToText},
};

const uboot_var* get_uboot_var_obj(const char* key) {
  if (key == nullptr) {
    netsetd_log(kLogError, "%s: NULL netsetd setting name", __func__);
    return nullptr;
  }
  for (const uboot_var& var : kUbootVars) {
    if (std::strcmp(var.key, key) == 0) {
      return &var;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> get_uboot_value(const char* name) {
  if (name == nullptr) {
    netsetd_log(kLogError, "%s: Null uboot var name", __func__);
    return std::nullopt;
  }
  std::string output;
  CommandOptions options;
  options.output = &output;
  options.discard_stderr = true;
  const int code = run_command({"fw_printenv", name}, options);
  if (code != 0) {
    netsetd_log(kLogInfo, "%s: %s wasn't in uboot vars.  Will use defaults.", __func__, name);
    return std::nullopt;
  }
  std::string line = output.substr(0, output.find('\n'));
  if (line.size() > kMaxLine) {
    line.resize(kMaxLine);
  }
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos) {
    if (!line.empty()) {
      netsetd_log(kLogError, "%s: Couldn't parse string from fw_printenv: %s", __func__,
                  line.c_str());
    }
    return std::nullopt;
  }
  std::string text = line.substr(equals + 1);
  const std::size_t end = text.find_last_not_of(" \t\r\n\v\f");
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

int read_uboot_var(const netsetd_setting* entry, cJSON** value) {
  *value = nullptr;
  if (entry == nullptr) {
    netsetd_log(kLogError, "%s: Wasn't provided setting object", __func__);
    return 0;
  }
  if (get_setting_not_default(entry, value)) {
    return 1;
  }
  const uboot_var* var = get_uboot_var_obj(entry->key);
  if (var == nullptr) {
    netsetd_log(kLogWarning, "%s: Couldn't find uboot var object for %s", __func__, entry->key);
    return read_setting(entry, value);
  }
  std::unique_ptr<cJSON, JsonDeleter> holder(cJSON_CreateObject());
  if (holder == nullptr) {
    return 0;
  }
  cJSON* found = nullptr;
  const std::optional<std::string> text = get_uboot_value(var->variable);
  if (!text) {
    netsetd_log(kLogDebug, "%s:%d: Couldn't get %s value from uboot (%s).", __func__, __LINE__,
                entry->key, var->variable);
  } else {
    found = var->to_value(*text);
    if (found == nullptr) {
      netsetd_log(kLogWarning, "%s: Couldn't convert %s=%s to JSON", __func__, var->variable,
                  text->c_str());
    } else {
      cJSON_AddItemToObject(holder.get(), entry->key, found);
      std::unique_ptr<cJSON, JsonDeleter> scratch(json_response_new());
      if (entry->validate_func != nullptr && !entry->validate_func(found, scratch.get())) {
        netsetd_log(kLogWarning, "%s: We got %s=%s from uboot vars, which didn't validate for %s",
                    __func__, var->variable, text->c_str(), entry->key);
        cJSON_DeleteItemFromObjectCaseSensitive(holder.get(), entry->key);
        found = nullptr;
      }
    }
  }
  if (found == nullptr) {
    netsetd_log(kLogDebug, "%s:%d: Using default value %s=%s", __func__, __LINE__, entry->key,
                entry->default_value);
    found = parse_default(entry);
    if (found == nullptr) {
      return 0;
    }
    cJSON_AddItemToObject(holder.get(), entry->key, found);
  }
  if (!save_or_hold_setting(found, false, true)) {
    netsetd_log(kLogWarning, "%s: Wasn't able to save cache of %s", __func__, entry->key);
  }
  *value = cJSON_DetachItemViaPointer(holder.get(), found);
  if (*value != nullptr) {
    cJSON_free((*value)->string);
    (*value)->string = nullptr;
  }
  return *value != nullptr ? 1 : 0;
}

int save_uboot_var(cJSON* value) {
  if (value == nullptr) {
    netsetd_log(kLogError, "%s: JSON object wasn't provided", __func__);
    return 0;
  }
  if (!setting_is_being_changed(value)) {
    netsetd_log(kLogDebug, "%s:%d: %s is not being changed", __func__, __LINE__, value->string);
    return 1;
  }
  if (!save_or_hold_setting(value, false, false)) {
    netsetd_log(kLogWarning, "%s: Wasn't able to save cache of %s", __func__, value->string);
  }
  const uboot_var* var = get_uboot_var_obj(value->string);
  if (var == nullptr) {
    netsetd_log(kLogError, "%s: Couldn't get uboot var object for %s", __func__, value->string);
    return save_or_hold_setting(value, true, false);
  }
  const std::optional<std::string> text = var->to_text(value);
  if (!text) {
    netsetd_log(kLogError, "%s: Couldn't convert %s JSON to string for uboot var", __func__,
                value->string);
    return 0;
  }
  const int code = run_command({"fw_setenv", var->variable, *text});
  if (code == 0) {
    netsetd_log(kLogDebug, "%s:%d: Saved uboot var %s = %s", __func__, __LINE__, var->variable,
                text->c_str());
    return 1;
  }
  netsetd_log(kLogError, "%s: Could not set uboot var %s=%s", __func__, var->variable,
              text->c_str());
  return 0;
}

}  // namespace netsetd
