// Dynamic DNS, zero configuration and wireless: the camera has none of them.
// Each operation checks its permission and elements, then answers that the
// optional action is not implemented.

#include "NetworkSettings.h"
#include "soapH.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/onvif/DeviceOperation.h"

namespace tavik::vorlan::onvif {
namespace {

enum Check { kNone = 0, kRequest = 1, kResponse = 2 };

int Refuse(struct soap* soap, const char* name, const char* permission, const void* request,
           const void* response, int checks) {
  return RunDeviceOperation(soap, name, [&]() -> int {
    if (permission)
      OnvifSoapContext context(soap, "Device", permission);
    else
      OnvifSoapContext context(soap, "Device");
    if (checks & kRequest)
      RequireRequest(request);
    if (checks & kResponse)
      RequireResponse(response);
    throw Fault::Generate(Fault::ActionNotImplemented);
  });
}

}  // namespace
}  // namespace tavik::vorlan::onvif

using namespace tavik::vorlan;
using namespace tavik::vorlan::onvif;

SOAP_FMAC5 int SOAP_FMAC6 __Device__GetDynamicDNS(struct soap* soap,
                                                  struct _Device__GetDynamicDNS* request,
                                                  struct _Device__GetDynamicDNSResponse* response) {
  return Refuse(soap, "GetDynamicDNS", nullptr, request, response, kResponse);
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__SetDynamicDNS(struct soap* soap,
                                                  struct _Device__SetDynamicDNS* request,
                                                  struct _Device__SetDynamicDNSResponse* response) {
  return Refuse(soap, "SetDynamicDNS", kNetworkPermission, request, response, kRequest);
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetZeroConfiguration(struct soap* soap, struct _Device__GetZeroConfiguration* request,
                               struct _Device__GetZeroConfigurationResponse* response) {
  return Refuse(soap, "GetZeroConfiguration", nullptr, request, response, kResponse);
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__SetZeroConfiguration(struct soap* soap, struct _Device__SetZeroConfiguration* request,
                               struct _Device__SetZeroConfigurationResponse* response) {
  return Refuse(soap, "SetZeroConfiguration", kNetworkPermission, request, response, kResponse);
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetDot11Capabilities(struct soap* soap, struct _Device__GetDot11Capabilities* request,
                               struct _Device__GetDot11CapabilitiesResponse* response) {
  return Refuse(soap, "GetDot11Capabilities", nullptr, request, response, kResponse);
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__ScanAvailableDot11Networks(
    struct soap* soap, struct _Device__ScanAvailableDot11Networks* request,
    struct _Device__ScanAvailableDot11NetworksResponse* response) {
  return Refuse(soap, "ScanAvailableDot11Networks", kNetworkPermission, request, response,
                kRequest | kResponse);
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetDot11Status(struct soap* soap, struct _Device__GetDot11Status* request,
                         struct _Device__GetDot11StatusResponse* response) {
  return Refuse(soap, "GetDot11Status", nullptr, request, response, kRequest | kResponse);
}

namespace {
const bool kRegistered =
    RegisterSoapOperation("Device", "GetDynamicDNS", &soap_serve___Device__GetDynamicDNS) &&
    RegisterSoapOperation("Device", "SetDynamicDNS", &soap_serve___Device__SetDynamicDNS) &&
    RegisterSoapOperation("Device", "GetZeroConfiguration",
                          &soap_serve___Device__GetZeroConfiguration) &&
    RegisterSoapOperation("Device", "SetZeroConfiguration",
                          &soap_serve___Device__SetZeroConfiguration) &&
    RegisterSoapOperation("Device", "GetDot11Capabilities",
                          &soap_serve___Device__GetDot11Capabilities) &&
    RegisterSoapOperation("Device", "ScanAvailableDot11Networks",
                          &soap_serve___Device__ScanAvailableDot11Networks) &&
    RegisterSoapOperation("Device", "GetDot11Status", &soap_serve___Device__GetDot11Status);
}  // namespace
