// GetNetworkInterfaces and SetNetworkInterfaces: the camera's one wired
// interface "eth0", read from and stored in the network configuration daemon.
// A change is stored without being applied; the reply asks for a restart.

#include <string>
#include <vector>

#include "NetworkSettings.h"
#include "soapH.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/onvif/DeviceOperation.h"

namespace tavik::vorlan::onvif {

namespace {

const char* const kInterfaceToken = "eth0";
constexpr int kEthernetCsmacd = 6;  // IANA interface type of Ethernet

template <class T>
T* New(const SoapContext& context) {
  return static_cast<T*>(context.AllocInit(sizeof(T)));
}

tt__NetworkInterfaceConnectionSetting* LinkSettings(const SoapContext& context,
                                                    json::Object& reply) {
  auto* s = New<tt__NetworkInterfaceConnectionSetting>(context);
  s->AutoNegotiation = ReadBool(reply, "[NIC/eth0/AutoNegotiated]Enabled");
  s->Speed = ReadInt(reply, "[NIC/eth0/Manual]LinkSpeed");
  s->Duplex = ReadBool(reply, "[NIC/eth0/Manual]FullDuplex") ? tt__Duplex__Full : tt__Duplex__Half;
  return s;
}

tt__PrefixedIPv4Address* Prefixed4(const SoapContext& context, const std::string& address,
                                   int length) {
  auto* a = New<tt__PrefixedIPv4Address>(context);
  a->Address = context.new_string(address);
  a->PrefixLength = length;
  return a;
}

tt__IPv4NetworkInterface* IPv4(const SoapContext& context, json::Object& reply) {
  auto* v4 = New<tt__IPv4NetworkInterface>(context);
  v4->Enabled = true;
  auto* config = New<tt__IPv4Configuration>(context);
  v4->Config = config;
  config->LinkLocal = Prefixed4(context, "127.0.0.1", 8);
  const auto manual = reply.Find("[IPv4/Manual]Address");
  const bool noManual =
      manual == reply.end() || manual->element.GetKind() == json::UnknownElement::Kind::kNull;
  if (ReadBool(reply, "[IPv4/DHCP]Enabled") || noManual) {
    config->DHCP = true;
    config->FromDHCP = Prefixed4(context, ReadString(reply, "[IPv4/DHCP]Address"),
                                 ReadInt(reply, "[IPv4/DHCP]Netmask"));
  } else {
    config->DHCP = false;
    config->__sizeManual = 1;
    config->Manual = Prefixed4(context, ReadString(reply, "[IPv4/Manual]Address"),
                               ReadInt(reply, "[IPv4/Manual]Netmask"));
  }
  return v4;
}

tt__IPv6NetworkInterface* IPv6(const SoapContext& context, json::Object& reply) {
  auto* v6 = New<tt__IPv6NetworkInterface>(context);
  v6->Enabled = ReadBool(reply, "[IPv6]Enabled");
  auto* config = New<tt__IPv6Configuration>(context);
  v6->Config = config;
  ToPrefixedIPv6List(context, config->Manual, config->__sizeManual,
                     ReadList(reply, "[IPv6/Manual]Addresses"));
  config->AcceptRouterAdvert = New<bool>(context);
  *config->AcceptRouterAdvert = ReadBool(reply, "[IPv6/Stateless]AcceptRA");
  if (*config->AcceptRouterAdvert) {
    ToPrefixedIPv6List(context, config->FromRA, config->__sizeFromRA,
                       ReadList(reply, "[IPv6/Stateless]Addresses"));
  }
  auto* linkLocal = New<tt__PrefixedIPv6Address>(context);
  linkLocal->Address = context.new_string("fe80::" + ReadString(reply, "[NIC/eth0]EUI64"));
  linkLocal->PrefixLength = 64;
  config->LinkLocal = linkLocal;
  config->__sizeLinkLocal = 1;
  if (!ReadBool(reply, "[IPv6/Stateful]Enabled")) {
    config->DHCP = tt__IPv6DHCPConfiguration__Off;
  } else if (ReadBool(reply, "[IPv6/Stateful]UseAddress")) {
    config->DHCP = tt__IPv6DHCPConfiguration__Stateful;
    ToPrefixedIPv6List(context, config->FromDHCP, config->__sizeFromDHCP,
                       ReadList(reply, "[IPv6/Stateful]Addresses"));
  } else {
    config->DHCP = tt__IPv6DHCPConfiguration__Stateless;
  }
  return v6;
}

tt__NetworkInterface* ReadInterface(const SoapContext& context) {
  json::Object reply;
  reply = ReadNetworkSettings(
      {"[NIC/eth0]MAC", "[NIC/eth0]MTU", "[NIC/eth0/AutoNegotiated]Enabled",
       "[NIC/eth0/Manual]LinkSpeed", "[NIC/eth0/Manual]FullDuplex", "[IPv4]Enabled",
       "[IPv4/Manual]Address", "[IPv4/Manual]Netmask", "[IPv4/DHCP]Enabled", "[IPv4/DHCP]Address",
       "[IPv4/DHCP]Netmask", "[IPv6]Enabled", "[IPv6/Stateless]AcceptRA", "[IPv6/Stateful]Enabled",
       "[IPv6/Stateful]UseAddress", "[IPv6/Manual]Addresses", "[IPv6/Stateless]Addresses",
       "[IPv6/Stateful]Addresses", "[NIC/eth0]EUI64"});
  auto* nic = New<tt__NetworkInterface>(context);
  nic->token = context.new_string(kInterfaceToken);
  nic->Enabled = true;

  auto* info = New<tt__NetworkInterfaceInfo>(context);
  info->Name = context.new_string(kInterfaceToken);
  info->HwAddress = context.new_string(ReadString(reply, "[NIC/eth0]MAC"));
  info->MTU = New<int>(context);
  *info->MTU = ReadInt(reply, "[NIC/eth0]MTU");
  nic->Info = info;

  auto* link = New<tt__NetworkInterfaceLink>(context);
  link->AdminSettings = LinkSettings(context, reply);
  link->OperSettings = LinkSettings(context, reply);
  link->InterfaceType = kEthernetCsmacd;
  nic->Link = link;

  // Absent once IPv4 is off; the IPv6 element is always there.
  if (ReadBool(reply, "[IPv4]Enabled"))
    nic->IPv4 = IPv4(context, reply);
  nic->IPv6 = IPv6(context, reply);
  return nic;
}

// The set request of a change, in the order the daemon takes the members.
SetRequest InterfaceRequest(const tt__NetworkInterfaceSetConfiguration& in) {
  SetRequest request;
  if (in.Link) {
    request.Bool("[NIC/eth0/AutoNegotiated]Enabled", in.Link->AutoNegotiation);
    request.Int("[NIC/eth0/Manual]LinkSpeed", in.Link->Speed);
    request.Bool("[NIC/eth0/Manual]FullDuplex", in.Link->Duplex == tt__Duplex__Full);
  }
  if (in.MTU)
    request.Int("[NIC/eth0]MTU", *in.MTU);
  if (in.IPv4) {
    if (in.IPv4->DHCP)
      request.Bool("[IPv4/DHCP]Enabled", *in.IPv4->DHCP);
    if (in.IPv4->__sizeManual > 0 && in.IPv4->Manual) {
      const tt__PrefixedIPv4Address& first = in.IPv4->Manual[0];
      request.Text("[IPv4/Manual]Address", first.Address ? first.Address : "");
      request.Int("[IPv4/Manual]Netmask", first.PrefixLength);
    }
  }
  if (in.IPv6) {
    const tt__IPv6NetworkInterfaceSetConfiguration& v6 = *in.IPv6;
    if (v6.Enabled)
      request.Bool("[IPv6]Enabled", *v6.Enabled);
    if (v6.AcceptRouterAdvert)
      request.Bool("[IPv6/Stateless]AcceptRA", *v6.AcceptRouterAdvert);
    if (v6.__sizeManual > 0) {
      RequireElement(v6.Manual, "ter:Manual");
      std::vector<std::string> addresses;
      for (int i = 0; i < v6.__sizeManual; ++i) {
        const tt__PrefixedIPv6Address& a = v6.Manual[i];
        if (a.Address && *a.Address)
          addresses.push_back(std::string(a.Address) + "/" + std::to_string(a.PrefixLength));
      }
      request.List("[IPv6/Manual]Addresses", addresses);
    }
    if (v6.DHCP) {
      request.Bool("[IPv6/Stateful]Enabled", *v6.DHCP != tt__IPv6DHCPConfiguration__Off);
      request.Bool("[IPv6/Stateful]UseAddress", *v6.DHCP != tt__IPv6DHCPConfiguration__Stateless);
    }
  }
  if (!request.Empty())
    request.Bool("[Settings]Apply", false);
  return request;
}

// The fault of the daemon's first error, by its key.
IFaultException KeyFault(const SetError& error) {
  if (error.key == "[NIC/eth0]MTU")
    return Fault::Generate(Fault::InvalidMtuValue);
  if (error.key == "[NIC/eth0/Manual]FullDuplex" || error.key == "[NIC/eth0/Manual]LinkSpeed")
    return Fault::Generate(Fault::InvalidInterfaceSpeed);
  if (error.key == "[IPv4/Manual]Address" || error.key == "[IPv4/Manual]Netmask")
    return Fault::Generate(Fault::InvalidIPv4Address);
  if (error.key == "[IPv6/Manual]Addresses") {
    return Fault::Generate(error.code == 14 ? Fault::TooManyIPv6Addresses
                                            : Fault::InvalidIPv6Address);
  }
  return Fault::Generate(Fault::ActionFailed);
}

}  // namespace

}  // namespace tavik::vorlan::onvif

using namespace tavik::vorlan;
using namespace tavik::vorlan::onvif;

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetNetworkInterfaces(struct soap* soap, struct _Device__GetNetworkInterfaces*,
                               struct _Device__GetNetworkInterfacesResponse* response) {
  return RunDeviceOperation(soap, "GetNetworkInterfaces", [&] {
    OnvifSoapContext context(soap, "Device", kNetworkPermission);
    RequireResponse(response);
    tt__NetworkInterface* nic = nullptr;
    try {
      nic = ReadInterface(context);
    } catch (const json::Exception&) {
      throw Fault::Generate(Fault::ActionFailed);
    }
    response->NetworkInterfaces = nic;
    response->__sizeNetworkInterfaces = 1;
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__SetNetworkInterfaces(struct soap* soap, struct _Device__SetNetworkInterfaces* request,
                               struct _Device__SetNetworkInterfacesResponse* response) {
  return RunDeviceOperation(soap, "SetNetworkInterfaces", [&] {
    OnvifSoapContext context(soap, "Device", kNetworkPermission);
    RequireRequest(request);
    RequireResponse(response);
    if (!request->InterfaceToken || std::string(request->InterfaceToken) != kInterfaceToken)
      throw Fault::Generate(Fault::InvalidNetworkInterface);
    if (!request->NetworkInterface)
      throw Fault::Generate(Fault::InvalidArgValText, "No network interfaces provided.");
    const SetRequest change = InterfaceRequest(*request->NetworkInterface);
    if (change.Empty()) {
      response->RebootNeeded = false;
      return SOAP_OK;
    }
    SetError error;
    try {
      json::Object reply = WriteNetworkSettings(change);
      error = ReadSetError(reply, true);
    } catch (const NetworkProviderFailure&) {
      tavik::core::Logger::GetLogger("Networking")
          ->Warning("SetNetworkInterfaces unable to connect to INetworkingV2Provider");
      throw Fault::Generate(Fault::ActionFailed);
    } catch (const json::Exception&) {
      throw Fault::Generate(Fault::ActionFailed);
    }
    if (!error.failed) {
      response->RebootNeeded = true;
      return SOAP_OK;
    }
    if (!error.present)
      throw Fault::Generate(Fault::ActionFailed);
    throw KeyFault(error);
  });
}

namespace {
const bool kRegistered = RegisterSoapOperation("Device", "GetNetworkInterfaces",
                                               &soap_serve___Device__GetNetworkInterfaces) &&
                         RegisterSoapOperation("Device", "SetNetworkInterfaces",
                                               &soap_serve___Device__SetNetworkInterfaces);
}  // namespace
