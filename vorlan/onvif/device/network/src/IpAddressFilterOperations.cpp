// GetIPAddressFilter, SetIPAddressFilter, AddIPAddressFilter and
// RemoveIPAddressFilter. The firewall keeps four address lists in the network
// configuration daemon; clients see them as one filter, of type Deny when
// both allow lists are empty and of type Allow otherwise (its deny lists then
// hold everything else).

#include <sys/socket.h>

#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "NetworkSettings.h"
#include "NetworkWrite.h"
#include "json/writer.h"
#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/onvif/DeviceOperation.h"

namespace tavik::vorlan::onvif {

namespace {

const char* const kAllow4 = "[IPTables/Allow]IPv4List";
const char* const kAllow6 = "[IPTables/Allow]IPv6List";
const char* const kDeny4 = "[IPTables/Deny]IPv4List";
const char* const kDeny6 = "[IPTables/Deny]IPv6List";

enum class IpFilterChange { Replace = 0, Add = 1, Remove = 2 };

json::Object ReadIpFilterSettings() {
  try {
    return ReadNetworkSettings(
        {"[IPv4]Enabled", "[IPv6]Enabled", kAllow4, kDeny4, kAllow6, kDeny6});
  } catch (...) {
    throw Fault::Generate(Fault::ActionFailed);
  }
}

bool AllowListsEmpty(json::Object& settings) {
  return ReadList(settings, kAllow4).Empty() && ReadList(settings, kAllow6).Empty();
}

void CheckWrite(const SetError& error) {
  if (!error.failed)
    return;
  if (error.present && error.code == 5)
    throw Fault::Generate(Fault::InvalidIPv4Address);
  if (error.present && error.code == 6)
    throw Fault::Generate(Fault::InvalidIPv6Address);
  throw Fault::Generate(Fault::ActionFailed);
}

void WriteIpFilterSettings(const SetRequest& request) {
  CheckWrite(Written(request));
}

// The entries of a current list as texts; an entry of another type fails
// with the JSON library's message, or, for a removal, reads as "".
std::vector<std::string> Entries(const json::Array& list, bool lenient) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < list.Size(); ++i) {
    const json::UnknownElement& entry = list[i];
    if (lenient && entry.GetKind() != json::UnknownElement::Kind::kString) {
      texts.emplace_back();
      continue;
    }
    const json::String& text = entry;
    texts.push_back(text.Value());
  }
  return texts;
}

template <class Prefixed>
std::string PrefixedText(const Prefixed& entry) {
  return std::string(entry.Address ? entry.Address : "") + "/" + std::to_string(entry.PrefixLength);
}

// Removes the request's entries from `list`, each checked first; faults when
// an entry is invalid or when none of them was found.
template <class Prefixed>
void RemoveEntries(std::vector<std::string>& list, const Prefixed* entries, int count, int family,
                   int minLength, int maxLength, Fault::FaultType invalid,
                   Fault::FaultType missing) {
  if (count <= 0 || !entries)
    return;
  std::size_t removed = 0;
  for (int i = 0; i < count; ++i) {
    const Prefixed& entry = entries[i];
    if (!entry.Address || osa::NetworkUtils::IpAddressFamily(entry.Address) != family ||
        entry.PrefixLength < minLength || entry.PrefixLength > maxLength)
      throw Fault::Generate(invalid);
    const std::string text = PrefixedText(entry);
    const std::size_t before = list.size();
    std::erase(list, text);
    removed += before - list.size();
  }
  if (removed == 0)
    throw Fault::Generate(missing);
}

template <class Prefixed>
void Append(std::vector<std::string>& list, const Prefixed* entries, int count) {
  for (int i = 0; entries && i < count; ++i)
    list.push_back(PrefixedText(entries[i]));
}

void ApplyIpFilterChange(const tt__IPAddressFilter& filter, IpFilterChange mode) {
  json::Object current;
  bool allow;
  if (mode == IpFilterChange::Replace) {
    allow = filter.Type == tt__IPAddressFilterType__Allow;
  } else {
    current = ReadIpFilterSettings();
    allow = !AllowListsEmpty(current);
  }
  const char* key4 = allow ? kAllow4 : kDeny4;
  const char* key6 = allow ? kAllow6 : kDeny6;
  const bool remove = mode == IpFilterChange::Remove;
  std::vector<std::string> v4 = Entries(ReadList(current, key4), remove);
  std::vector<std::string> v6 = Entries(ReadList(current, key6), remove);
  if (remove) {
    RemoveEntries(v4, filter.IPv4Address, filter.__sizeIPv4Address, AF_INET, 1, 32,
                  Fault::InvalidIPv4Address, Fault::NoIPv4Address);
    RemoveEntries(v6, filter.IPv6Address, filter.__sizeIPv6Address, AF_INET6, 8, 128,
                  Fault::InvalidIPv6Address, Fault::NoIPv6Address);
    if (allow && v4.empty() && v6.empty())
      throw Fault::Generate(Fault::InvalidArgs);
  } else {
    Append(v4, filter.IPv4Address, filter.__sizeIPv4Address);
    Append(v6, filter.IPv6Address, filter.__sizeIPv6Address);
  }
  SetRequest change;
  change.List(key4, v4);
  change.List(key6, v6);
  WriteIpFilterSettings(change);
}

// The lists read before a replace, to write them back when it fails. Only
// the four lists go back: the daemon refuses a write that holds the reply's
// other members ("[IPv4]Enabled" cannot be written), which would leave the
// type switch in force.
std::string RestoreText(const json::Object& backup) {
  json::Object lists;
  for (const char* key : {kAllow4, kDeny4, kAllow6, kDeny6}) {
    const auto member = backup.Find(key);
    if (member != backup.end())
      lists[key] = member->element;
  }
  std::ostringstream text;
  json::Writer::Write(lists, text);
  return text.str();
}

template <class Request>
const tt__IPAddressFilter& FilterOf(const Request* request, const char* name) {
  RequireRequest(request);
  RequireElement(request->IPAddressFilter, name);
  return *request->IPAddressFilter;
}

template <class Request>
int Change(struct soap* soap, const char* operation, const Request* request, IpFilterChange mode) {
  return RunDeviceOperation(soap, operation, [&] {
    OnvifSoapContext context(soap, "Device", kNetworkPermission);
    ApplyIpFilterChange(FilterOf(request, "IPAddressFilter"), mode);
    return SOAP_OK;
  });
}

}  // namespace

}  // namespace tavik::vorlan::onvif

using namespace tavik::vorlan;
using namespace tavik::vorlan::onvif;

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetIPAddressFilter(struct soap* soap, struct _Device__GetIPAddressFilter*,
                             struct _Device__GetIPAddressFilterResponse* response) {
  return RunDeviceOperation(soap, "GetIPAddressFilter", [&] {
    OnvifSoapContext context(soap, "Device");
    RequireResponse(response);
    json::Object settings = ReadIpFilterSettings();
    auto* filter =
        static_cast<tt__IPAddressFilter*>(context.AllocInit(sizeof(tt__IPAddressFilter)));
    const bool deny = AllowListsEmpty(settings);
    filter->Type = deny ? tt__IPAddressFilterType__Deny : tt__IPAddressFilterType__Allow;
    tavik::core::Logger::GetLogger("Networking")
        ->Debug(deny ? "Returning deny list" : "Returning allow list");
    try {
      ToPrefixedIPv4List(context, filter->IPv4Address, filter->__sizeIPv4Address,
                         ReadList(settings, deny ? kDeny4 : kAllow4));
      if (ReadBool(settings, "[IPv6]Enabled")) {
        ToPrefixedIPv6List(context, filter->IPv6Address, filter->__sizeIPv6Address,
                           ReadList(settings, deny ? kDeny6 : kAllow6));
      }
    } catch (...) {
      throw Fault::Generate(Fault::ActionFailed);
    }
    response->IPAddressFilter = filter;
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__SetIPAddressFilter(struct soap* soap, struct _Device__SetIPAddressFilter* request,
                             struct _Device__SetIPAddressFilterResponse*) {
  return RunDeviceOperation(soap, "SetIPAddressFilter", [&] {
    OnvifSoapContext context(soap, "Device", kNetworkPermission);
    const tt__IPAddressFilter& filter = FilterOf(request, "ter:IPAddressFilter");
    const json::Object backup = ReadIpFilterSettings();
    SetRequest typeSwitch;
    if (filter.Type != tt__IPAddressFilterType__Allow) {
      typeSwitch.List(kAllow4, {});
      typeSwitch.List(kAllow6, {});
    } else {
      const IpVersionFlags flags = ReadIpVersionFlags();
      if (filter.__sizeIPv4Address <= 0 && (!flags.ipv6 || filter.__sizeIPv6Address <= 0))
        throw Fault::Generate(Fault::InvalidArgs);
      typeSwitch.List(kDeny4, {"0.0.0.0/0"});
      typeSwitch.List(kDeny6, {"::/0"});
    }
    WriteIpFilterSettings(typeSwitch);
    try {
      ApplyIpFilterChange(filter, IpFilterChange::Replace);
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      CheckWrite(WrittenText(RestoreText(backup)));
      std::rethrow_exception(failure);
    }
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__AddIPAddressFilter(struct soap* soap, struct _Device__AddIPAddressFilter* request,
                             struct _Device__AddIPAddressFilterResponse*) {
  return Change(soap, "AddIPAddressFilter", request, IpFilterChange::Add);
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__RemoveIPAddressFilter(struct soap* soap, struct _Device__RemoveIPAddressFilter* request,
                                struct _Device__RemoveIPAddressFilterResponse*) {
  return Change(soap, "RemoveIPAddressFilter", request, IpFilterChange::Remove);
}

namespace {
const bool kRegistered = RegisterSoapOperation("Device", "GetIPAddressFilter",
                                               &soap_serve___Device__GetIPAddressFilter) &&
                         RegisterSoapOperation("Device", "SetIPAddressFilter",
                                               &soap_serve___Device__SetIPAddressFilter) &&
                         RegisterSoapOperation("Device", "AddIPAddressFilter",
                                               &soap_serve___Device__AddIPAddressFilter) &&
                         RegisterSoapOperation("Device", "RemoveIPAddressFilter",
                                               &soap_serve___Device__RemoveIPAddressFilter);
}  // namespace
