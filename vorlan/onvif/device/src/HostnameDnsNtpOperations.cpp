// GetHostname, SetHostname, GetDNS, SetDNS, GetNTP and SetNTP: the host name
// and the name and time servers, kept by the network configuration daemon.
// Server and search lists written to it carry the kind of each entry
// ("ipv4:", "ipv6:", "host:").

#include <string>
#include <vector>

#include "NetworkSettings.h"
#include "soapH.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/onvif/DeviceOperation.h"

namespace tavik::vorlan::onvif {

namespace {

const char* const kHostnamePermission = "{51510980-768b-4b26-a44a-2ae49f308184}";

template <class T>
T* New(const SoapContext& context) {
  return static_cast<T*>(context.AllocInit(sizeof(T)));
}

// An exchange whose daemon cannot be reached fails the action; other errors
// (a reply that cannot be read) reach the operation's frame as they are.
template <class Exchange>
auto Exchanged(Exchange&& exchange) -> decltype(exchange()) {
  try {
    return exchange();
  } catch (const NetworkProviderFailure&) {
    throw Fault::Generate(Fault::ActionFailed);
  }
}

// Evaluates a set reply: the fault of the first error's code, else
// "Action Failed"; nothing when the reply succeeded.
void CheckSetReply(json::Object& reply, bool addressCodes, bool tooManyCode) {
  const SetError error = ReadSetError(reply, false);
  if (!error.failed)
    return;
  if (error.present) {
    if (error.code == 3)
      throw Fault::Generate(Fault::InvalidHostname);
    if (addressCodes && error.code == 5)
      throw Fault::Generate(Fault::InvalidIPv4Address);
    if (addressCodes && error.code == 6)
      throw Fault::Generate(Fault::InvalidIPv6Address);
    if (tooManyCode && error.code == 14)
      throw Fault::Generate(Fault::TooManyIPv6Addresses);
  }
  throw Fault::Generate(Fault::ActionFailed);
}

void Send(const SetRequest& request, bool addressCodes, bool tooManyCode) {
  json::Object reply = Exchanged([&] { return WriteNetworkSettings(request); });
  CheckSetReply(reply, addressCodes, tooManyCode);
}

// The list entry of an IPv4 or IPv6 address, refused while its version is off.
std::string AddressEntry(bool v6, const char* address, const IpVersionFlags& flags) {
  RequireElement(address, v6 ? "ter:IPv6Address" : "ter:IPv4Address");
  if (!(v6 ? flags.ipv6 : flags.ipv4)) {
    throw Fault::Generate(Fault::InvalidArgValText,
                          std::string(v6 ? "IPv6" : "IPv4") + " is not enabled for " + address);
  }
  return std::string(v6 ? "ipv6:" : "ipv4:") + address;
}

// A non-empty "[Hostname]Domain" that is a text.
bool HasDomain(json::Object& reply) {
  const auto domain = reply.Find("[Hostname]Domain");
  return domain != reply.end() &&
         domain->element.GetKind() == json::UnknownElement::Kind::kString &&
         !ReadString(reply, "[Hostname]Domain").empty();
}

void FillDns(const SoapContext& context, tt__DNSInformation& dns, json::Object& reply) {
  dns.FromDHCP = !ReadBool(reply, "[DNS/Manual]Enabled");
  if (!ReadBool(reply, "[DNS]Enabled"))
    return;
  if (HasDomain(reply)) {
    dns.SearchDomain = New<char*>(context);
    dns.SearchDomain[0] = context.new_string(ReadString(reply, "[Hostname]Domain"));
    dns.__sizeSearchDomain = 1;
  }
  auto learned = [&](const char* servers, const char* search) {
    ToIPAddressList(context, dns.DNSFromDHCP, dns.__sizeDNSFromDHCP, ReadList(reply, servers));
    ToStringList(context, dns.SearchDomain, dns.__sizeSearchDomain, ReadList(reply, search));
  };
  if (dns.FromDHCP) {
    if (ReadBool(reply, "[IPv4]Enabled") && ReadBool(reply, "[DNS/IPv4/DHCP]Enabled"))
      learned("[DNS/IPv4/DHCP]Servers", "[DNS/IPv4/DHCP]Search");
    if (ReadBool(reply, "[IPv6]Enabled")) {
      if (ReadBool(reply, "[DNS/IPv6/DHCP]Enabled"))
        learned("[DNS/IPv6/DHCP]Servers", "[DNS/IPv6/DHCP]Search");
      if (ReadBool(reply, "[DNS/IPv6/Discovery]Enabled"))
        learned("[DNS/IPv6/Discovery]Servers", "[DNS/IPv6/Discovery]Search");
    }
  } else {
    ToIPAddressList(context, dns.DNSManual, dns.__sizeDNSManual,
                    ReadList(reply, "[DNS/Manual]Servers"));
    ToStringList(context, dns.SearchDomain, dns.__sizeSearchDomain,
                 ReadList(reply, "[DNS/Manual]Search"));
  }
}

void FillNtp(const SoapContext& context, tt__NTPInformation& ntp, json::Object& reply) {
  ntp.FromDHCP = !ReadBool(reply, "[NTP/Manual]Enabled");
  if (!ReadBool(reply, "[NTP]Enabled"))
    return;
  auto learned = [&](const char* servers) {
    ToNetworkHostList(context, ntp.NTPFromDHCP, ntp.__sizeNTPFromDHCP, ReadList(reply, servers));
  };
  if (ntp.FromDHCP) {
    if (ReadBool(reply, "[IPv4]Enabled") && ReadBool(reply, "[NTP/IPv4/DHCP]Enabled"))
      learned("[NTP/IPv4/DHCP]Servers");
    if (ReadBool(reply, "[IPv6]Enabled")) {
      if (ReadBool(reply, "[NTP/IPv6/DHCP]Enabled"))
        learned("[NTP/IPv6/DHCP]Servers");
      if (ReadBool(reply, "[NTP/IPv6/Discovery]Enabled"))
        learned("[NTP/IPv6/Discovery]Servers");
    }
  } else {
    ToNetworkHostList(context, ntp.NTPManual, ntp.__sizeNTPManual,
                      ReadList(reply, "[NTP/Manual]Servers"));
  }
}

}  // namespace

}  // namespace tavik::vorlan::onvif

using namespace tavik::vorlan;
using namespace tavik::vorlan::onvif;

SOAP_FMAC5 int SOAP_FMAC6 __Device__GetHostname(struct soap* soap, struct _Device__GetHostname*,
                                                struct _Device__GetHostnameResponse* response) {
  return RunDeviceOperation(soap, "GetHostname", [&] {
    OnvifSoapContext context(soap, "Device");
    RequireResponse(response);
    std::string name;
    try {
      json::Object reply = ReadNetworkSettings({"[Hostname]Name"});
      name = ReadString(reply, "[Hostname]Name");
    } catch (...) {
      throw Fault::Generate(Fault::ActionFailed);
    }
    auto* info = New<tt__HostnameInformation>(context);
    info->FromDHCP = false;
    info->Name = context.new_string(name);
    response->HostnameInformation = info;
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__SetHostname(struct soap* soap,
                                                struct _Device__SetHostname* request,
                                                struct _Device__SetHostnameResponse*) {
  return RunDeviceOperation(soap, "SetHostname", [&] {
    OnvifSoapContext context(soap, "Device", kHostnamePermission);
    RequireRequest(request);
    RequireElement(request->Name, "Name");
    const std::string name = request->Name;
    if (name.find('_') != std::string::npos)
      throw Fault::Generate(Fault::InvalidHostname);
    SetRequest change;
    change.Text("[Hostname]Name", name);
    Send(change, false, false);
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__GetDNS(struct soap* soap, struct _Device__GetDNS*,
                                           struct _Device__GetDNSResponse* response) {
  return RunDeviceOperation(soap, "GetDNS", [&] {
    OnvifSoapContext context(soap, "Device");
    RequireResponse(response);
    json::Object reply = Exchanged([] {
      return ReadNetworkSettings(
          {"[IPv4]Enabled", "[IPv6]Enabled", "[DNS]Enabled", "[DNS/IPv4/DHCP]Enabled",
           "[DNS/IPv4/DHCP]Servers", "[DNS/IPv4/DHCP]Search", "[DNS/IPv6/DHCP]Enabled",
           "[DNS/IPv6/DHCP]Servers", "[DNS/IPv6/DHCP]Search", "[DNS/IPv6/Discovery]Enabled",
           "[DNS/IPv6/Discovery]Servers", "[DNS/IPv6/Discovery]Search", "[DNS/Manual]Enabled",
           "[DNS/Manual]Servers", "[DNS/Manual]Search", "[Hostname]Domain"});
    });
    auto* dns = New<tt__DNSInformation>(context);
    FillDns(context, *dns, reply);
    response->DNSInformation = dns;
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__SetDNS(struct soap* soap, struct _Device__SetDNS* request,
                                           struct _Device__SetDNSResponse*) {
  return RunDeviceOperation(soap, "SetDNS", [&] {
    OnvifSoapContext context(soap, "Device", kNetworkPermission);
    RequireRequest(request);
    const IpVersionFlags flags = ReadIpVersionFlags();
    if (request->__sizeSearchDomain > 0)
      RequireElement(request->SearchDomain, "ter:SearchDomain");
    if (request->__sizeDNSManual > 0)
      RequireElement(request->DNSManual, "ter:DNSManual");
    std::vector<std::string> search;
    for (int i = 0; i < request->__sizeSearchDomain; ++i) {
      const char* domain = request->SearchDomain[i];
      search.push_back(std::string("host:") + (domain ? domain : ""));
    }
    std::vector<std::string> servers;
    for (int i = 0; i < request->__sizeDNSManual; ++i) {
      const tt__IPAddress& a = request->DNSManual[i];
      if (a.Type == tt__IPType__IPv4)
        servers.push_back(AddressEntry(false, a.IPv4Address, flags));
      else if (a.Type == tt__IPType__IPv6)
        servers.push_back(AddressEntry(true, a.IPv6Address, flags));
      else
        throw Fault::Generate(Fault::InvalidArgVal);
    }
    SetRequest change;
    change.Bool("[DNS]Enabled", true);
    change.Bool("[DNS/Manual]Enabled", !request->FromDHCP);
    change.Bool("[DNS/IPv4/DHCP]Enabled", request->FromDHCP);
    change.Bool("[DNS/IPv6/DHCP]Enabled", request->FromDHCP);
    change.Bool("[DNS/IPv6/Discovery]Enabled", request->FromDHCP);
    change.List("[DNS/Manual]Search", search);
    change.List("[DNS/Manual]Servers", servers);
    Send(change, true, true);
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__GetNTP(struct soap* soap, struct _Device__GetNTP*,
                                           struct _Device__GetNTPResponse* response) {
  return RunDeviceOperation(soap, "GetNTP", [&] {
    OnvifSoapContext context(soap, "Device");
    RequireResponse(response);
    json::Object reply = Exchanged([] {
      return ReadNetworkSettings({"[IPv4]Enabled", "[IPv6]Enabled", "[NTP]Enabled",
                                  "[NTP/IPv4/DHCP]Enabled", "[NTP/IPv4/DHCP]Servers",
                                  "[NTP/IPv6/DHCP]Enabled", "[NTP/IPv6/DHCP]Servers",
                                  "[NTP/IPv6/Discovery]Enabled", "[NTP/IPv6/Discovery]Servers",
                                  "[NTP/Manual]Enabled", "[NTP/Manual]Servers"});
    });
    auto* ntp = New<tt__NTPInformation>(context);
    FillNtp(context, *ntp, reply);
    response->NTPInformation = ntp;
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__SetNTP(struct soap* soap, struct _Device__SetNTP* request,
                                           struct _Device__SetNTPResponse*) {
  return RunDeviceOperation(soap, "SetNTP", [&] {
    OnvifSoapContext context(soap, "Device", kNetworkPermission);
    RequireRequest(request);
    const IpVersionFlags flags = ReadIpVersionFlags();
    if (request->__sizeNTPManual > 0)
      RequireElement(request->NTPManual, "ter:NTPManual");
    std::vector<std::string> servers;
    for (int i = 0; i < request->__sizeNTPManual; ++i) {
      const tt__NetworkHost& h = request->NTPManual[i];
      if (h.Type == tt__NetworkHostType__IPv4) {
        servers.push_back(AddressEntry(false, h.IPv4Address, flags));
      } else if (h.Type == tt__NetworkHostType__IPv6) {
        servers.push_back(AddressEntry(true, h.IPv6Address, flags));
      } else if (h.Type == tt__NetworkHostType__DNS) {
        RequireElement(h.DNSname, "ter:DNSname");
        servers.push_back(std::string("host:") + h.DNSname);
      } else {
        throw Fault::Generate(Fault::InvalidArgVal);
      }
    }
    SetRequest change;
    change.Bool("[NTP]Enabled", true);
    change.Bool("[NTP/Manual]Enabled", !request->FromDHCP);
    change.Bool("[NTP/IPv4/DHCP]Enabled", request->FromDHCP);
    change.Bool("[NTP/IPv6/DHCP]Enabled", request->FromDHCP);
    change.Bool("[NTP/IPv6/Discovery]Enabled", request->FromDHCP);
    change.List("[NTP/Manual]Servers", servers);
    Send(change, true, false);
    return SOAP_OK;
  });
}

namespace {
const bool kRegistered =
    RegisterSoapOperation("Device", "GetHostname", &soap_serve___Device__GetHostname) &&
    RegisterSoapOperation("Device", "SetHostname", &soap_serve___Device__SetHostname) &&
    RegisterSoapOperation("Device", "GetDNS", &soap_serve___Device__GetDNS) &&
    RegisterSoapOperation("Device", "SetDNS", &soap_serve___Device__SetDNS) &&
    RegisterSoapOperation("Device", "GetNTP", &soap_serve___Device__GetNTP) &&
    RegisterSoapOperation("Device", "SetNTP", &soap_serve___Device__SetNTP);
}  // namespace
