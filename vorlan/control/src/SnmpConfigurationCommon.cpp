#include "SnmpConfigurationCommon.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/StringUtil.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/CheckGuid.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapContext.h"

namespace tavik::vorlan::snmp {

namespace {

constexpr std::size_t kMinPassword = 8;
constexpr std::size_t kMaxPassword = 64;

std::string Lower(std::string s) {
  core::StringUtil::ToLower(s);
  return s;
}

std::string Upper(std::string s) {
  core::StringUtil::ToUpper(s);
  return s;
}

// The enterprise-specific engine id format: the private enterprise number
// with its top bit set, then format 3 (a MAC address follows).
std::string EngineIdHeader() {
  char text[16];
  std::snprintf(text, sizeof text, "%08X03",
                static_cast<unsigned>(VANTREL_SNMP_ENTERPRISE) | 0x80000000u);
  return text;
}

}  // namespace

settings::TavikSettingsClient& Settings(const SoapContext& context) {
  settings::TavikSettingsClient* client = context.getTavikSettingsClient();
  if (client == nullptr)
    throw std::runtime_error("No settings client");
  return *client;
}

void ThrowMissing(const char* what) {
  throw ClientFaultException(std::string("Missing: ") + what);
}

void ValidateText(const char* field, std::size_t max, const char* value) {
  if (value == nullptr || *value == '\0')
    throw ClientFaultException(std::string("empty ") + field);
  if (std::strlen(value) > max)
    throw ClientFaultException(std::string(field) + " too long");
}

std::string GetSecurityType(const std::string& authentication, const std::string& privacy) {
  const bool auth = authentication != "NONE";
  const bool priv = privacy != "NONE";
  if (auth)
    return priv ? "AuthPriv" : "AuthNoPriv";
  if (priv)
    throw ClientFaultException("invalid security type NoAuthPriv");
  return "NoAuthNoPriv";
}

MethodAndPassword ResolveMethodAndPassword(const SnmpConfiguration__Password* element,
                                           const settings::TavikSettingsClient& settings,
                                           const std::string& group, const std::string& kind) {
  MethodAndPassword result;
  result.method = element && element->type ? Upper(element->type) : "NONE";
  if (result.method == "UNCHANGED") {
    result.method = "NONE";
    const std::string stored = settings.GetValue("[" + group + "]" + kind + "Method");
    if (!stored.empty()) {
      result.method = stored;
      result.password = settings.GetValue("[" + group + "]" + kind + "Password");
    }
    return result;
  }
  if (result.method == "NONE")
    return result;
  const std::string word = Lower(kind);
  const bool known = kind == "Authentication" ? result.method == "MD5" || result.method == "SHA"
                                              : result.method == "DES" || result.method == "AES";
  if (!known)
    throw ClientFaultException("invalid " + word + " method");
  result.password = element->value ? element->value : "";
  if (result.password.empty())
    throw ClientFaultException("missing " + word + " password");
  if (result.password.size() < kMinPassword)
    throw ClientFaultException(word + " password too short");
  if (result.password.size() > kMaxPassword)
    throw ClientFaultException(word + " password too long");
  return result;
}

std::string GetLocalEngineId(const SoapContext& context) {
  static std::mutex mutex;
  static std::string engine_id;  // Guarded by mutex.
  const std::lock_guard<std::mutex> lock(mutex);
  if (engine_id.empty()) {
    core::IniFile ini;
    Settings(context).GetSettings("Device/ReadOnly", ini);
    // An empty setting counts as none: the id keeps its six address octets.
    std::string mac = ini.GetValueOrDefault("Device/ReadOnly", "MacAddress");
    if (mac.empty())
      mac = "00:00:00:00:00:00";
    mac.erase(std::remove(mac.begin(), mac.end(), ':'), mac.end());
    engine_id = Upper(EngineIdHeader() + mac);
  }
  return engine_id;
}

std::string NormalizeNotificationType(const char* text) {
  const std::string type = Lower(text ? text : "");
  if (type != "trap" && type != "inform")
    throw ClientFaultException("invalid notificationType");
  return type;
}

SnmpConfiguration__GuidList* GetGuidList(const SoapContext& context, const std::string& prefix) {
  core::IniFile ini;
  Settings(context).GetSettings(settings::GroupNameCollection{prefix + "*"}, ini);
  std::vector<std::string> guids;
  for (const auto& [name, group] : ini) {
    // Only the items themselves: a sub-group ("/SnmpAuth" or any other)
    // would list its item's GUID a second time.
    if (name.size() != prefix.size() + CheckGuid::kGuidLength ||
        name.compare(0, prefix.size(), prefix) != 0)
      continue;
    guids.push_back(name.substr(prefix.size()));
  }
  auto* list = soap_new_SnmpConfiguration__GuidList(context.getSoap());
  if (list == nullptr)
    throw std::bad_alloc();
  context.CopyArray(&list->guid, &list->__sizeguid, guids);
  return list;
}

std::string NamedGuid(const settings::TavikSettingsClient& settings, const std::string& prefix,
                      const char* guid) {
  std::string text = guid ? guid : "";
  if (text.empty())
    throw ClientFaultException("invalid guid");
  // A given GUID is only read and canonicalised: no key, nothing generated.
  const CheckGuid check(settings, prefix, nullptr, nullptr, text);
  if (!check.error.empty())
    throw ClientFaultException(check.error);
  return text;
}

std::string DecideGuid(const settings::TavikSettingsClient& settings, const std::string& prefix,
                       const char* key_name, const char* key_value, const char* given) {
  std::string guid = given ? given : "";
  const CheckGuid check(settings, prefix, key_name, key_value, guid);
  if (!check.error.empty())
    throw ClientFaultException(check.error);
  return guid;
}

}  // namespace tavik::vorlan::snmp
