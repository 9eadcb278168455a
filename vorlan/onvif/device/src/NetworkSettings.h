#pragma once

// The exchange of the device network operations with the network
// configuration daemon (bus interface com.vantrel.networkingV2): get and set
// requests written as JSON texts, replies read into JSON objects, and the
// conversions of reply lists into the ONVIF lists of a reply.

#include <stdexcept>
#include <string>
#include <vector>

#include "json/elements.h"

struct soap;
struct tt__NetworkHost;
struct tt__IPAddress;
struct tt__PrefixedIPv4Address;
struct tt__PrefixedIPv6Address;

namespace tavik::vorlan {
class SoapContext;
}

namespace tavik::vorlan::onvif {

// The permission of the network changes.
extern const char* const kNetworkPermission;

// A failure to reach the daemon: no networking provider, a provider of
// another type, or a failing bus call. Its text is the failure's own.
class NetworkProviderFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The set request of one operation, its members in the order written.
class SetRequest {
 public:
  void Bool(const char* key, bool value);
  void Int(const char* key, int value);
  void Text(const char* key, const std::string& value);
  void List(const char* key, const std::vector<std::string>& entries);
  bool Empty() const { return count_ == 0; }
  std::string ToString() const { return text_ + "}"; }

 private:
  void Key(const char* key);

  std::string text_ = "{";
  int count_ = 0;
};

// A text as a JSON string (RFC 8259 escapes).
std::string JsonText(const std::string& text);

// The get request of `keys`, in their order: {"settings":[...]}.
std::string GetRequestText(const std::vector<std::string>& keys);

// Asks the daemon for `keys` and reads the reply. Throws
// NetworkProviderFailure when the daemon cannot be reached, json::Exception
// when the reply is no JSON object.
json::Object ReadNetworkSettings(const std::vector<std::string>& keys);

// Sends a set request and reads the reply; throws as ReadNetworkSettings.
json::Object WriteNetworkSettings(const SetRequest& request);
// The same for a request text written elsewhere.
json::Object WriteNetworkSettingsText(const std::string& request);

// [IPv4]Enabled and [IPv6]Enabled; any failure is the fault "Action Failed".
struct IpVersionFlags {
  bool ipv4;
  bool ipv6;
};
IpVersionFlags ReadIpVersionFlags();

// Members through the converting access: absent or of another type they
// read as false, 0, "" or an empty list (and are then held as such).
bool ReadBool(json::Object& reply, const char* key);
int ReadInt(json::Object& reply, const char* key);
std::string ReadString(json::Object& reply, const char* key);
const json::Array& ReadList(json::Object& reply, const char* key);

// The first error entry of a failed set reply, read strictly; null when the
// reply succeeded. Throws json::Exception for an entry that is no object or
// lacks a numeric "code" (and, with `withKey`, a textual "key").
struct SetError {
  bool failed = false;   // "success" false
  bool present = false;  // an error entry is present
  int code = 0;
  std::string key;
};
SetError ReadSetError(json::Object& reply, bool withKey);

// Appenders of reply lists to ONVIF lists in the request's memory. Each entry
// is read strictly as a text (json::Exception otherwise).
void ToNetworkHostList(const SoapContext& context, tt__NetworkHost*& list, int& count,
                       const json::Array& entries);
void ToIPAddressList(const SoapContext& context, tt__IPAddress*& list, int& count,
                     const json::Array& entries);
void ToStringList(const SoapContext& context, char**& list, int& count, const json::Array& entries);
void ToPrefixedIPv4List(const SoapContext& context, tt__PrefixedIPv4Address*& list, int& count,
                        const json::Array& entries);
void ToPrefixedIPv6List(const SoapContext& context, tt__PrefixedIPv6Address*& list, int& count,
                        const json::Array& entries);

}  // namespace tavik::vorlan::onvif
