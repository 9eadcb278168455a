// GetDiscoveryMode, SetDiscoveryMode, GetScopes, SetScopes, AddScopes and
// RemoveScopes: what the camera announces over WS-Discovery, kept by the
// WS-Discovery manager, whose change listener announces every stored change
// before the operation answers. The remote discovery operations and
// GetEndpointReference only refuse.

#include <set>
#include <string>

#include "DeviceOperation.h"
#include "NetworkSettings.h"
#include "soapH.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/StringSet.h"
#include "tavik/vorlan/onvif/WSDiscoveryMgr.h"

namespace tavik::vorlan::onvif {
namespace {

// The manager's exceptions as the faults a client sees; their own texts stay
// in the camera.
template <class Change>
void ChangeScopes(Change&& change) {
  try {
    change(WSDiscoveryMgr::Get());
  } catch (const ScopeOverwriteException&) {
    throw Fault::Generate(Fault::ScopeOverwrite);
  } catch (const FixedScopeException&) {
    throw Fault::Generate(Fault::FixedScope);
  } catch (const NoScopeException&) {
    throw Fault::Generate(Fault::NoScope);
  }
}

void AppendScopes(const SoapContext& context, tt__Scope*& out, const std::set<std::string>& scopes,
                  tt__ScopeDefinition definition) {
  for (const std::string& scope : scopes) {
    out->ScopeDef = definition;
    out->ScopeItem = context.new_string(scope);
    ++out;
  }
}

enum Check { kRequest = 1, kResponse = 2 };

int Refuse(struct soap* soap, const char* name, const char* permission, const void* record,
           Check check) {
  return RunDeviceOperation(soap, name, [&]() -> int {
    if (permission)
      OnvifSoapContext context(soap, "Device", permission);
    else
      OnvifSoapContext context(soap, "Device");
    if (check == kRequest)
      RequireRequest(record);
    else
      RequireResponse(record);
    throw Fault::Generate(Fault::ActionNotImplemented);
  });
}

}  // namespace
}  // namespace tavik::vorlan::onvif

using namespace tavik::vorlan;
using namespace tavik::vorlan::onvif;

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetDiscoveryMode(struct soap* soap, struct _Device__GetDiscoveryMode*,
                           struct _Device__GetDiscoveryModeResponse* response) {
  return RunDeviceOperation(soap, "GetDiscoveryMode", [&] {
    OnvifSoapContext context(soap, "Device");
    RequireResponse(response);
    WSDiscoveryMgr* manager = WSDiscoveryMgr::TryGet();
    response->DiscoveryMode = manager != nullptr && manager->IsEnabled()
                                  ? tt__DiscoveryMode__Discoverable
                                  : tt__DiscoveryMode__NonDiscoverable;
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__SetDiscoveryMode(struct soap* soap,
                                                     struct _Device__SetDiscoveryMode* request,
                                                     struct _Device__SetDiscoveryModeResponse*) {
  return RunDeviceOperation(soap, "SetDiscoveryMode", [&] {
    OnvifSoapContext context(soap, "Device", kNetworkPermission);
    RequireRequest(request);
    if (WSDiscoveryMgr* manager = WSDiscoveryMgr::TryGet())
      manager->SetEnabled(request->DiscoveryMode == tt__DiscoveryMode__Discoverable);
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__GetScopes(struct soap* soap, struct _Device__GetScopes*,
                                              struct _Device__GetScopesResponse* response) {
  return RunDeviceOperation(soap, "GetScopes", [&] {
    OnvifSoapContext context(soap, "Device");
    RequireResponse(response);
    // Without a manager the list is empty.
    WSDiscoveryMgr* manager = WSDiscoveryMgr::TryGet();
    if (manager == nullptr)
      return SOAP_OK;
    const std::set<std::string> fixed = manager->GetFixedScopes();
    const std::set<std::string> configurable = manager->GetConfigurableScopes();
    const std::size_t count = fixed.size() + configurable.size();
    if (count == 0)
      return SOAP_OK;
    auto* scopes = static_cast<tt__Scope*>(
        context.AllocInit(static_cast<unsigned>(count * sizeof(tt__Scope))));
    tt__Scope* out = scopes;
    AppendScopes(context, out, fixed, tt__ScopeDefinition__Fixed);
    AppendScopes(context, out, configurable, tt__ScopeDefinition__Configurable);
    response->Scopes = scopes;
    response->__sizeScopes = static_cast<int>(count);
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__SetScopes(struct soap* soap, struct _Device__SetScopes* request,
                                              struct _Device__SetScopesResponse*) {
  return RunDeviceOperation(soap, "SetScopes", [&] {
    OnvifSoapContext context(soap, "Device", kNetworkPermission);
    RequireRequest(request);
    const auto scopes = MakeStringSet(request->Scopes, request->__sizeScopes);
    ChangeScopes([&](WSDiscoveryMgr& manager) { manager.SetConfigurableScopes(scopes); });
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__AddScopes(struct soap* soap, struct _Device__AddScopes* request,
                                              struct _Device__AddScopesResponse*) {
  return RunDeviceOperation(soap, "AddScopes", [&] {
    OnvifSoapContext context(soap, "Device", kNetworkPermission);
    RequireRequest(request);
    const auto scopes = MakeStringSet(request->ScopeItem, request->__sizeScopeItem);
    ChangeScopes([&](WSDiscoveryMgr& manager) { manager.AddConfigurableScopes(scopes); });
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__RemoveScopes(struct soap* soap,
                                                 struct _Device__RemoveScopes* request,
                                                 struct _Device__RemoveScopesResponse*) {
  return RunDeviceOperation(soap, "RemoveScopes", [&] {
    OnvifSoapContext context(soap, "Device", kNetworkPermission);
    RequireRequest(request);
    const auto scopes = MakeStringSet(request->ScopeItem, request->__sizeScopeItem);
    ChangeScopes([&](WSDiscoveryMgr& manager) { manager.RemoveConfigurableScopes(scopes); });
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetRemoteDiscoveryMode(struct soap* soap, struct _Device__GetRemoteDiscoveryMode*,
                                 struct _Device__GetRemoteDiscoveryModeResponse* response) {
  return Refuse(soap, "GetRemoteDiscoveryMode", nullptr, response, kResponse);
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__SetRemoteDiscoveryMode(struct soap* soap, struct _Device__SetRemoteDiscoveryMode* request,
                                 struct _Device__SetRemoteDiscoveryModeResponse*) {
  return Refuse(soap, "SetRemoteDiscoveryMode", kNetworkPermission, request, kRequest);
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetDPAddresses(struct soap* soap, struct _Device__GetDPAddresses*,
                         struct _Device__GetDPAddressesResponse* response) {
  return Refuse(soap, "GetDPAddresses", nullptr, response, kResponse);
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__SetDPAddresses(struct soap* soap,
                                                   struct _Device__SetDPAddresses* request,
                                                   struct _Device__SetDPAddressesResponse*) {
  return Refuse(soap, "SetDPAddresses", kNetworkPermission, request, kRequest);
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetEndpointReference(struct soap* soap, struct _Device__GetEndpointReference*,
                               struct _Device__GetEndpointReferenceResponse* response) {
  return Refuse(soap, "GetEndpointReference", nullptr, response, kResponse);
}

namespace {
const bool kRegistered =
    RegisterSoapOperation("Device", "GetDiscoveryMode", &soap_serve___Device__GetDiscoveryMode) &&
    RegisterSoapOperation("Device", "SetDiscoveryMode", &soap_serve___Device__SetDiscoveryMode) &&
    RegisterSoapOperation("Device", "GetScopes", &soap_serve___Device__GetScopes) &&
    RegisterSoapOperation("Device", "SetScopes", &soap_serve___Device__SetScopes) &&
    RegisterSoapOperation("Device", "AddScopes", &soap_serve___Device__AddScopes) &&
    RegisterSoapOperation("Device", "RemoveScopes", &soap_serve___Device__RemoveScopes) &&
    RegisterSoapOperation("Device", "GetRemoteDiscoveryMode",
                          &soap_serve___Device__GetRemoteDiscoveryMode) &&
    RegisterSoapOperation("Device", "SetRemoteDiscoveryMode",
                          &soap_serve___Device__SetRemoteDiscoveryMode) &&
    RegisterSoapOperation("Device", "GetDPAddresses", &soap_serve___Device__GetDPAddresses) &&
    RegisterSoapOperation("Device", "SetDPAddresses", &soap_serve___Device__SetDPAddresses) &&
    RegisterSoapOperation("Device", "GetEndpointReference",
                          &soap_serve___Device__GetEndpointReference);
}  // namespace
