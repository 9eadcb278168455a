// GetNetworkProtocols, SetNetworkProtocols, GetNetworkDefaultGateway and
// SetNetworkDefaultGateway: the web server's HTTP and HTTPS listeners, the
// RTSP server and the default gateways, kept by the network configuration
// daemon.

#include <set>
#include <string>
#include <vector>

#include "NetworkSettings.h"
#include "NetworkWrite.h"
#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/onvif/DeviceOperation.h"
#include "tavik/vorlan/onvif/ProtocolFollowUps.h"

namespace tavik::vorlan::onvif {

namespace {

const char* const kProtocolPermission = "{6138ed72-3613-458a-b1a8-79cba62ae49c}";

const char* const kHttpEnabled = "[Webserver/HTTP]Enabled";
const char* const kHttpPort = "[Webserver/HTTP]Port";
const char* const kHttpsEnabled = "[Webserver/HTTPS]Enabled";
const char* const kHttpsPort = "[Webserver/HTTPS]Port";
const char* const kRtspEnabled = "[RTSP]Enabled";
const char* const kRtspPort = "[RTSP]Port";

struct Protocol {
  bool enabled = false;
  int port = 0;
  bool operator==(const Protocol&) const = default;
};

// HTTP, HTTPS and RTSP, indexed by tt__NetworkProtocolType.
struct ProtocolSettings {
  Protocol protocols[3];
};

ProtocolSettings ReadProtocolSettings() {
  try {
    json::Object reply = ReadNetworkSettings(
        {kHttpEnabled, kHttpPort, kHttpsEnabled, kHttpsPort, kRtspEnabled, kRtspPort});
    if (!ReadList(reply, "errors").Empty() || !ReadBool(reply, "success"))
      throw Fault::Generate(Fault::ActionFailed);
    ProtocolSettings settings;
    settings.protocols[0] = {ReadBool(reply, kHttpEnabled), ReadInt(reply, kHttpPort)};
    settings.protocols[1] = {ReadBool(reply, kHttpsEnabled), ReadInt(reply, kHttpsPort)};
    settings.protocols[2] = {ReadBool(reply, kRtspEnabled), ReadInt(reply, kRtspPort)};
    return settings;
  } catch (...) {
    throw Fault::Generate(Fault::ActionFailed);
  }
}

template <class T>
T* NewArray(const SoapContext& context, std::size_t n) {
  return static_cast<T*>(context.AllocInit(static_cast<unsigned>(n * sizeof(T))));
}

// The distinct texts of the lists, in byte order.
void AddTexts(std::set<std::string>& texts, json::Object& reply, const char* key) {
  const json::Array& entries = ReadList(reply, key);
  for (std::size_t i = 0; i < entries.Size(); ++i) {
    const json::String& text = entries[i];
    texts.insert(text.Value());
  }
}

void ToList(const SoapContext& context, const std::set<std::string>& texts, char**& list,
            int& count) {
  count = static_cast<int>(texts.size());
  if (texts.empty())
    return;
  list = NewArray<char*>(context, texts.size());
  char** out = list;
  for (const std::string& text : texts)
    *out++ = context.new_string(text);
}

// The manual gateway entries of one family: each non-empty address with its
// kind prefix; a list given while the family is off is refused.
std::vector<std::string> GatewayEntries(char** addresses, int count, bool enabled,
                                        const char* family, const char* prefix) {
  std::vector<std::string> entries;
  if (count <= 0)
    return entries;
  if (!enabled)
    throw Fault::Generate(Fault::InvalidArgValText, std::string(family) + " is not enabled");
  for (int i = 0; addresses && i < count; ++i) {
    if (addresses[i] && *addresses[i])
      entries.push_back(std::string(prefix) + addresses[i]);
  }
  return entries;
}

}  // namespace

}  // namespace tavik::vorlan::onvif

using namespace tavik::vorlan;
using namespace tavik::vorlan::onvif;

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetNetworkProtocols(struct soap* soap, struct _Device__GetNetworkProtocols*,
                              struct _Device__GetNetworkProtocolsResponse* response) {
  return RunDeviceOperation(soap, "GetNetworkProtocols", [&] {
    OnvifSoapContext context(soap, "Device");
    RequireResponse(response);
    const ProtocolSettings settings = ReadProtocolSettings();
    auto* list = NewArray<tt__NetworkProtocol>(context, 3);
    for (int i = 0; i < 3; ++i) {
      list[i].Name = static_cast<tt__NetworkProtocolType>(i);
      list[i].Enabled = settings.protocols[i].enabled;
      list[i].Port = NewArray<int>(context, 1);
      list[i].Port[0] = settings.protocols[i].port;
      list[i].__sizePort = 1;
    }
    response->NetworkProtocols = list;
    response->__sizeNetworkProtocols = 3;
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__SetNetworkProtocols(struct soap* soap, struct _Device__SetNetworkProtocols* request,
                              struct _Device__SetNetworkProtocolsResponse*) {
  return RunDeviceOperation(soap, "SetNetworkProtocols", [&] {
    OnvifSoapContext context(soap, "Device");
    if (!context.HasPermission(kNetworkPermission) && !context.HasPermission(kProtocolPermission))
      throw Fault::Generate(Fault::NotAuthorized);
    RequireRequest(request);
    if (request->__sizeNetworkProtocols <= 0 || !request->NetworkProtocols)
      return SOAP_OK;
    const ProtocolSettings current = ReadProtocolSettings();
    ProtocolSettings wanted = current;
    for (int i = 0; i < request->__sizeNetworkProtocols; ++i) {
      const tt__NetworkProtocol& p = request->NetworkProtocols[i];
      if (p.Name < tt__NetworkProtocolType__HTTP || p.Name > tt__NetworkProtocolType__RTSP)
        throw Fault::Generate(Fault::InvalidArgs);
      Protocol& protocol = wanted.protocols[p.Name];
      protocol.enabled = p.Enabled;
      if (p.__sizePort > 0 && p.Port)
        protocol.port = p.Port[0];
    }
    const Protocol* was = current.protocols;
    const Protocol* now = wanted.protocols;
    SetRequest change;
    if (now[0].enabled != was[0].enabled)
      change.Bool(kHttpEnabled, now[0].enabled);
    if (now[0].port != was[0].port)
      change.Int(kHttpPort, now[0].port);
    bool tls = false;
    std::string tlsPath;
    if (now[1].enabled != was[1].enabled) {
      tls = true;
      if (now[1].enabled) {
        tlsPath = ProtocolFollowUps::Get().LegacyPathId();
        if (tlsPath.empty())
          throw Fault::Generate(Fault::ClientAuth);
      }
      change.Bool(kHttpsEnabled, now[1].enabled);
    }
    if (now[1].port != was[1].port)
      change.Int(kHttpsPort, now[1].port);
    if (now[2].enabled != was[2].enabled)
      change.Bool(kRtspEnabled, now[2].enabled);
    const bool rtsp = now[2].port != was[2].port;
    if (rtsp)
      change.Int(kRtspPort, now[2].port);
    if (change.Empty())
      return SOAP_OK;
    const SetError error = Written(change);
    if (error.failed) {
      if (error.present && error.code == 11)
        throw Fault::Generate(Fault::PortAlreadyInUse);
      if (error.present && error.code == 10)
        throw Fault::Generate(Fault::ServiceNotSupported);
      if (error.present && error.code == 4)
        throw Fault::Generate(Fault::InvalidArgValText, "Port must be in the range [1..65535]");
      throw Fault::Generate(Fault::ActionFailed);
    }
    if (tls && !ProtocolFollowUps::Get().SetTls(tlsPath))
      throw Fault::Generate(Fault::ActionFailed);
    if (rtsp) {
      tavik::core::Logger::GetLogger("Device:SetNetworkProtocols")
          ->Debug("Reconfiguring Pemberk to pick up port change");
      ProtocolFollowUps::Get().UpdateRtspPort();
    }
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetNetworkDefaultGateway(struct soap* soap, struct _Device__GetNetworkDefaultGateway*,
                                   struct _Device__GetNetworkDefaultGatewayResponse* response) {
  return RunDeviceOperation(soap, "GetNetworkDefaultGateway", [&] {
    OnvifSoapContext context(soap, "Device");
    RequireResponse(response);
    std::set<std::string> v4;
    std::set<std::string> v6;
    try {
      json::Object reply =
          ReadNetworkSettings({"[IPv4]Enabled", "[IPv6]Enabled", "[IPv4/Manual]Gateways",
                               "[IPv4/DHCP]Enabled", "[IPv4/DHCP]Gateways", "[IPv6/Manual]Gateways",
                               "[IPv6/Stateless]AcceptRA", "[IPv6/Stateless]Gateways"});
      if (ReadBool(reply, "[IPv4]Enabled")) {
        AddTexts(v4, reply, "[IPv4/Manual]Gateways");
        if (ReadBool(reply, "[IPv4/DHCP]Enabled"))
          AddTexts(v4, reply, "[IPv4/DHCP]Gateways");
      }
      if (ReadBool(reply, "[IPv6]Enabled")) {
        AddTexts(v6, reply, "[IPv6/Manual]Gateways");
        if (ReadBool(reply, "[IPv6/Stateless]AcceptRA"))
          AddTexts(v6, reply, "[IPv6/Stateless]Gateways");
      }
    } catch (...) {
      throw Fault::Generate(Fault::ActionFailed);
    }
    auto* gateway = NewArray<tt__NetworkGateway>(context, 1);
    ToList(context, v4, gateway->IPv4Address, gateway->__sizeIPv4Address);
    ToList(context, v6, gateway->IPv6Address, gateway->__sizeIPv6Address);
    response->NetworkGateway = gateway;
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__SetNetworkDefaultGateway(
    struct soap* soap, struct _Device__SetNetworkDefaultGateway* request,
    struct _Device__SetNetworkDefaultGatewayResponse*) {
  return RunDeviceOperation(soap, "SetNetworkDefaultGateway", [&] {
    OnvifSoapContext context(soap, "Device", kNetworkPermission);
    RequireRequest(request);
    const IpVersionFlags flags = ReadIpVersionFlags();
    SetRequest change;
    change.List("[IPv4/Manual]Gateways",
                GatewayEntries(request->IPv4Address, request->__sizeIPv4Address, flags.ipv4, "IPv4",
                               "ipv4:"));
    change.List("[IPv6/Manual]Gateways",
                GatewayEntries(request->IPv6Address, request->__sizeIPv6Address, flags.ipv6, "IPv6",
                               "ipv6:"));
    const SetError error = Written(change);
    if (!error.failed || !error.present)
      return SOAP_OK;
    switch (error.code) {
      case 5:
        throw Fault::Generate(Fault::InvalidGatewayIPv4Address);
      case 6:
        throw Fault::Generate(Fault::InvalidGatewayIPv6Address);
      case 14:
        throw Fault::Generate(Fault::TooManyGateways);
      default:
        throw Fault::Generate(Fault::InvalidGatewayAddress);
    }
  });
}

namespace {
const bool kRegistered = RegisterSoapOperation("Device", "GetNetworkProtocols",
                                               &soap_serve___Device__GetNetworkProtocols) &&
                         RegisterSoapOperation("Device", "SetNetworkProtocols",
                                               &soap_serve___Device__SetNetworkProtocols) &&
                         RegisterSoapOperation("Device", "GetNetworkDefaultGateway",
                                               &soap_serve___Device__GetNetworkDefaultGateway) &&
                         RegisterSoapOperation("Device", "SetNetworkDefaultGateway",
                                               &soap_serve___Device__SetNetworkDefaultGateway);
}  // namespace
