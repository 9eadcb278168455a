#pragma once

#include <cstddef>
#include <string>

struct soap;
struct SnmpConfiguration__Password;
struct SnmpConfiguration__GuidList;

namespace tavik::settings {
class TavikSettingsClient;
}

namespace tavik::vorlan {
class SoapContext;
}

// What the operations of the SnmpConfiguration service share: the settings
// groups they write, the checks of request texts and the engine id. Every
// check throws ClientFaultException with the client's reason; settings client
// failures pass through. Used on the SOAP connection thread.
namespace tavik::vorlan::snmp {

inline constexpr const char* kServiceNamespace = "SnmpConfiguration";
inline constexpr const char* kV2Group = "Networking/Snmp/V2c";
inline constexpr const char* kV3Group = "Networking/Snmp/V3";
inline constexpr const char* kUserPrefix = "Networking/Snmp/V3/UserV3#";
inline constexpr const char* kV2ReceiverPrefix = "Networking/Snmp/V2c/ReceiverV2c#";
inline constexpr const char* kV3ReceiverPrefix = "Networking/Snmp/V3/ReceiverV3#";
inline constexpr const char* kAuthSuffix = "/SnmpAuth";
// Where the camera's shipped configuration keeps the default communities.
inline constexpr const char* kDefaultsGroup = "Castrel/Compatibility/SnmpConfiguration";
inline constexpr std::size_t kMaxName = 32;

// The settings client of the request's environment; throws when there is none.
settings::TavikSettingsClient& Settings(const SoapContext& context);

// Throws the client fault "Missing: <what>".
[[noreturn]] void ThrowMissing(const char* what);

// Absent or empty: "empty <field>"; longer than `max` characters:
// "<field> too long".
void ValidateText(const char* field, std::size_t max, const char* value);

// "AuthPriv", "AuthNoPriv" or "NoAuthNoPriv"; authentication "NONE" with a
// privacy method: "invalid security type NoAuthPriv".
std::string GetSecurityType(const std::string& authentication, const std::string& privacy);

struct MethodAndPassword {
  std::string method;
  std::string password;
};

// The method and password to store for `kind` ("Authentication" or
// "Privacy") of the item in `group`: the request's method upper-cased and
// checked with its password (8 to 64 characters), "NONE" without password,
// or for "UNCHANGED" what the group holds (unchecked; "NONE" when nothing).
MethodAndPassword ResolveMethodAndPassword(const SnmpConfiguration__Password* element,
                                           const settings::TavikSettingsClient& settings,
                                           const std::string& group, const std::string& kind);

// The agent's engine id: the enterprise header and the camera's MAC address
// ("[Device/ReadOnly]MacAddress", all zeros when missing or empty) in upper-case
// hexadecimal. Computed at the first call that succeeds, then kept for the
// life of the process.
std::string GetLocalEngineId(const SoapContext& context);

// "trap" or "inform" from any case; anything else (absent too):
// "invalid notificationType".
std::string NormalizeNotificationType(const char* text);

// The GUIDs of the items of `prefix` in ascending group order, each once
// (groups named by the prefix and exactly a GUID text; sub-groups such as
// "/SnmpAuth" left out), in the request's memory.
SnmpConfiguration__GuidList* GetGuidList(const SoapContext& context, const std::string& prefix);

// The canonical (lower-case, 38 characters) form of a GUID named by a
// request; absent, empty or unreadable: "invalid guid".
std::string NamedGuid(const settings::TavikSettingsClient& settings, const std::string& prefix,
                      const char* guid);

// The GUID of an item that a request sets: `given` checked (an empty one
// replaced by the GUID of the item holding `key_value` under `key_name`, or
// a new one) as CheckGuid decides it; its error as the client fault.
std::string DecideGuid(const settings::TavikSettingsClient& settings, const std::string& prefix,
                       const char* key_name, const char* key_value, const char* given);

}  // namespace tavik::vorlan::snmp
