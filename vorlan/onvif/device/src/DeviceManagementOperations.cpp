// The device management operations: the services and capabilities of the
// device, its identity, reboot, factory default and the firmware upload.
// What must not happen before the answer has left (the restart request, the
// factory default, the downloader) is queued as a job that the SOAP server
// runs after the connection. UpgradeSystemFirmware, SendAuxiliaryCommand, the
// access policy and SetHostnameFromDHCP only refuse; the relay operations are
// the device I/O service's.

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "DeviceOperation.h"
#include "DeviceServices.h"
#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/inet/Url.h"
#include "tavik/osa/Process.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/FactoryDefaultsJob.h"
#include "tavik/vorlan/imp/IJob.h"
#include "tavik/vorlan/imp/JobQueueManager.h"
#include "tavik/vorlan/imp/RestartImp.h"

namespace tavik::vorlan::imp {

// The soft factory default, beside FactoryDefaultsJob.
class SoftFactoryDefaultsJob : public IJob {
 public:
  bool Execute() override {
    osa::Process("fctrydflt").AddArgument("Soft").Run();
    return true;
  }
  std::string ToString() override { return "fctrydflt Soft"; }
};

}  // namespace tavik::vorlan::imp

namespace tavik::vorlan::onvif {
namespace {

const char* const kRebootPermission = "{8eada0c2-7dc9-4d40-944d-8c389278029a}";
const char* const kMaintenancePermission = "{f520d9af-ab36-440b-a536-94cae3c0c2ff}";

class PushDownloaderJob : public imp::IJob {
 public:
  bool Execute() override {
    osa::Process("push-downloader-ctrl").Run();
    return false;
  }
  std::string ToString() override { return "push-downloader-ctrl"; }
};

class RequestRestartJob : public imp::IJob {
 public:
  explicit RequestRestartJob(VorlanEnv* env) : env_(env) {}
  bool Execute() override {
    imp::RestartImp::SummonFrom(env_).RequestRestart();
    return false;
  }
  std::string ToString() override { return "request restart from RestartImp"; }

 private:
  VorlanEnv* env_;
};

template <class T>
T* New(const SoapContext& context) {
  return static_cast<T*>(context.AllocInit(sizeof(T)));
}

template <class T>
T* Value(const SoapContext& context, T value) {
  T* out = New<T>(context);
  *out = value;
  return out;
}

// The URI the process's namespace table binds to a prefix.
const char* NamespaceOf(const char* prefix) {
  for (const Namespace* row = namespaces; row->id != nullptr; ++row) {
    if (std::strcmp(row->id, prefix) == 0)
      return row->ns;
  }
  return "";
}

// A DOM element holding `record` of gSOAP type `type` as its one child
// element `name`.
soap_dom_element* Holding(struct soap* soap, void* record, int type, const char* name) {
  soap_dom_element* outer = soap_elt_new(soap, nullptr, nullptr);
  soap_dom_element* inner = soap_elt_new(soap, nullptr, name);
  if (outer == nullptr || inner == nullptr)
    throw std::bad_alloc();
  inner->node = record;
  inner->type = type;
  inner->prnt = outer;
  outer->elts = inner;
  return outer;
}

// The capabilities record a service's own GetServiceCapabilities answers,
// as the DOM element "<prefix>:Capabilities" of GetServices.
template <class Request, class Response>
soap_dom_element* CapabilitiesOf(struct soap* soap,
                                 int (*operation)(struct soap*, Request*, Response*), int type,
                                 const char* name) {
  Request request{};
  auto* answer = static_cast<Response*>(soap_malloc(soap, sizeof(Response)));
  if (answer == nullptr)
    throw std::bad_alloc();
  std::memset(static_cast<void*>(answer), 0, sizeof(Response));
  if (operation(soap, &request, answer) != SOAP_OK || answer->Capabilities == nullptr)
    throw std::runtime_error(std::string("No capabilities of ") + name);
  return Holding(soap, answer->Capabilities, type, name);
}

soap_dom_element* DeviceCapabilities(struct soap* soap) {
  return CapabilitiesOf(soap, &__Device__GetServiceCapabilities,
                        SOAP_TYPE_Device__DeviceServiceCapabilities, "Device:Capabilities");
}
soap_dom_element* MediaCapabilities(struct soap* soap) {
  return CapabilitiesOf(soap, &__Media__GetServiceCapabilities, SOAP_TYPE_Media__Capabilities,
                        "Media:Capabilities");
}
soap_dom_element* ImagingCapabilities(struct soap* soap) {
  return CapabilitiesOf(soap, &__Imaging__GetServiceCapabilities, SOAP_TYPE_Imaging__Capabilities,
                        "Imaging:Capabilities");
}
soap_dom_element* PtzCapabilities(struct soap* soap) {
  return CapabilitiesOf(soap, &__PTZ__GetServiceCapabilities, SOAP_TYPE_PTZ__Capabilities,
                        "PTZ:Capabilities");
}
soap_dom_element* EventCapabilities(struct soap* soap) {
  return CapabilitiesOf(soap, &__Event__GetServiceCapabilities, SOAP_TYPE_Event__Capabilities,
                        "Event:Capabilities");
}
soap_dom_element* RecordingCapabilities(struct soap* soap) {
  return CapabilitiesOf(soap, &__Recording__GetServiceCapabilities,
                        SOAP_TYPE_Recording__Capabilities, "Recording:Capabilities");
}
soap_dom_element* SearchCapabilities(struct soap* soap) {
  return CapabilitiesOf(soap, &__Search__GetServiceCapabilities, SOAP_TYPE_Search__Capabilities,
                        "Search:Capabilities");
}
soap_dom_element* ReplayCapabilities(struct soap* soap) {
  return CapabilitiesOf(soap, &__Replay__GetServiceCapabilities, SOAP_TYPE_Replay__Capabilities,
                        "Replay:Capabilities");
}

// The services GetServices lists, in order, with the capabilities of those
// that answer them.
struct ServiceRow {
  const char* prefix;
  const char* path;
  int major;
  int minor;
  soap_dom_element* (*capabilities)(struct soap*);
};

const ServiceRow kServices[] = {
    {"Device", "device_service", 2, 42, &DeviceCapabilities},
    {"Media", "media_service", 2, 41, &MediaCapabilities},
    {"Imaging", "imaging_service", 2, 30, &ImagingCapabilities},
    {"PTZ", "ptz_service", 2, 41, &PtzCapabilities},
    {"Event", "eventing_service", 2, 40, &EventCapabilities},
    {"tas", "security_service", 1, 2, nullptr},
    {"Recording", "recording_control_service", 2, 42, &RecordingCapabilities},
    {"Replay", "replay_service", 2, 21, &ReplayCapabilities},
    {"Search", "recording_search_service", 2, 42, &SearchCapabilities},
};

const ServiceRow& ListedService(const char* prefix) {
  for (const ServiceRow& row : kServices) {
    if (std::strcmp(row.prefix, prefix) == 0)
      return row;
  }
  throw std::invalid_argument(std::string("No listed service ") + prefix);
}

void JobAfterReply(imp::IJob* job, imp::JobQueueManager::QueueType queue, bool enable) {
  imp::JobQueueManager& jobs = imp::JobQueueManager::SummonFrom(VorlanEnv::Get());
  jobs.RegisterJob(job, queue);
  if (enable)
    jobs.EnableQueue(queue);
}

enum Check { kRequest = 1, kResponse = 2 };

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

const char* ServicePath(const char* prefix) {
  return ListedService(prefix).path;
}

ServiceVersion VersionOfService(const char* prefix) {
  const ServiceRow& row = ListedService(prefix);
  return {row.major, row.minor};
}

}  // namespace tavik::vorlan::onvif

using namespace tavik::vorlan;
using namespace tavik::vorlan::onvif;

SOAP_FMAC5 int SOAP_FMAC6 __Device__GetServices(struct soap* soap,
                                                struct _Device__GetServices* request,
                                                struct _Device__GetServicesResponse* response) {
  return RunDeviceOperation(soap, "GetServices", [&] {
    OnvifSoapContext context(soap, "Device");
    RequireRequest(request);
    RequireResponse(response);
    const bool withCapabilities = request->IncludeCapability;
    const std::string base = context.getSchemeAndHost() + "/onvif/";
    const int count = static_cast<int>(sizeof(kServices) / sizeof(kServices[0]));
    auto* services = static_cast<Device__Service*>(
        context.AllocInit(static_cast<unsigned>(count) * sizeof(Device__Service)));
    response->Service = services;
    response->__sizeService = count;
    for (int i = 0; i < count; ++i) {
      const ServiceRow& row = kServices[i];
      Device__Service& service = services[i];
      context.SetNamespace(row.prefix);
      service.Namespace = context.new_string(NamespaceOf(row.prefix));
      service.XAddr = context.new_string(base + row.path);
      service.Version = New<tt__OnvifVersion>(context);
      service.Version->Major = row.major;
      service.Version->Minor = row.minor;
      if (withCapabilities && row.capabilities != nullptr)
        service.Capabilities = row.capabilities(soap);
    }
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetServiceCapabilities(struct soap* soap, struct _Device__GetServiceCapabilities*,
                                 struct _Device__GetServiceCapabilitiesResponse* response) {
  return RunDeviceOperation(soap, "GetServiceCapabilities", [&] {
    OnvifSoapContext context(soap, "Device");
    RequireResponse(response);
    auto* capabilities = New<Device__DeviceServiceCapabilities>(context);
    auto b = [&](bool v) { return Value(context, v); };
    auto n = [&](int v) { return Value(context, v); };

    auto* network = New<Device__NetworkCapabilities>(context);
    network->IPFilter = b(true);
    network->ZeroConfiguration = b(false);
    network->IPVersion6 = b(true);
    network->DynDNS = b(false);
    network->Dot11Configuration = b(true);
    network->Dot1XConfigurations = n(1);
    network->HostnameFromDHCP = b(false);
    network->NTP = n(6);
    network->DHCPv6 = b(true);

    auto* security = New<Device__SecurityCapabilities>(context);
    security->TLS1_x002e0 = b(true);
    security->TLS1_x002e1 = b(false);
    security->TLS1_x002e2 = b(false);
    security->OnboardKeyGeneration = b(true);
    security->AccessPolicyConfig = b(false);
    security->DefaultAccessPolicy = b(false);
    security->Dot1X = b(true);
    security->RemoteUserHandling = b(false);
    security->X_x002e509Token = b(false);
    security->SAMLToken = b(false);
    security->KerberosToken = b(false);
    security->UsernameToken = b(true);
    security->HttpDigest = b(true);
    security->RELToken = b(false);
    security->MaxUsers = n(1024);

    auto* system = New<Device__SystemCapabilities>(context);
    system->DiscoveryResolve = b(true);
    system->DiscoveryBye = b(true);
    system->RemoteDiscovery = b(false);
    system->SystemBackup = b(true);
    system->SystemLogging = b(true);
    system->FirmwareUpgrade = b(true);
    system->HttpFirmwareUpgrade = b(false);
    system->HttpSystemBackup = b(false);
    system->HttpSystemLogging = b(false);
    system->HttpSupportInformation = b(false);

    capabilities->Network = network;
    capabilities->Security = security;
    capabilities->System = system;
    response->Capabilities = capabilities;
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetDeviceInformation(struct soap* soap, struct _Device__GetDeviceInformation*,
                               struct _Device__GetDeviceInformationResponse* response) {
  return RunDeviceOperation(soap, "GetDeviceInformation", [&] {
    OnvifSoapContext context(soap, "Device");
    RequireResponse(response);
    tavik::core::IniFile ini;
    context.getTavikSettingsClient()->GetSettings("Device/ReadOnly", ini);
    auto text = [&](const char* key) {
      return context.new_string(ini.GetValueOrDefault("Device/ReadOnly", key));
    };
    response->Manufacturer = text("Manufacturer");
    response->Model = text("ModelNumber");
    response->FirmwareVersion = text("FirmwareVersion");
    response->SerialNumber = text("SerialNumber");
    response->HardwareId = text("MacAddress");
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__SystemReboot(struct soap* soap, struct _Device__SystemReboot*,
                                                 struct _Device__SystemRebootResponse* response) {
  return RunDeviceOperation(soap, "SystemReboot", [&] {
    OnvifSoapContext context(soap, "Device", kRebootPermission);
    RequireResponse(response);
    // Queue 1 runs in the same pass as queue 0, after the reply has left.
    JobAfterReply(new RequestRestartJob(VorlanEnv::Get()), imp::JobQueueManager::Restart, true);
    response->Message = context.new_string("Rebooting now");
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__SetSystemFactoryDefault(
    struct soap* soap, struct _Device__SetSystemFactoryDefault* request,
    struct _Device__SetSystemFactoryDefaultResponse*) {
  return RunDeviceOperation(soap, "SetSystemFactoryDefault", [&] {
    OnvifSoapContext context(soap, "Device", kMaintenancePermission);
    RequireRequest(request);
    imp::IJob* job = request->FactoryDefault == tt__FactoryDefaultType__Soft
                         ? static_cast<imp::IJob*>(new imp::SoftFactoryDefaultsJob())
                         : new imp::FactoryDefaultsJob();
    JobAfterReply(job, imp::JobQueueManager::PostRequest, false);
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__StartFirmwareUpgrade(struct soap* soap, struct _Device__StartFirmwareUpgrade*,
                               struct _Device__StartFirmwareUpgradeResponse* response) {
  return RunDeviceOperation(soap, "StartFirmwareUpgrade", [&] {
    OnvifSoapContext context(soap, "Device", kMaintenancePermission);
    RequireResponse(response);
    const tavik::inet::Url upload(context.getSchemeAndHost() + "/filepost");
    response->UploadUri = context.new_string(upload.ToString());
    response->UploadDelay = context.new_string("PT30S");
    response->ExpectedDownTime = context.new_string("PT10M");
    JobAfterReply(new PushDownloaderJob(), imp::JobQueueManager::PostRequest, false);
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__GetWsdlUrl(struct soap* soap, struct _Device__GetWsdlUrl*,
                                               struct _Device__GetWsdlUrlResponse* response) {
  return RunDeviceOperation(soap, "GetWsdlUrl", [&] {
    OnvifSoapContext context(soap, "Device");
    RequireResponse(response);
    response->WsdlUrl = context.new_string(NamespaceOf("Device"));
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__UpgradeSystemFirmware(struct soap* soap, struct _Device__UpgradeSystemFirmware* request,
                                struct _Device__UpgradeSystemFirmwareResponse* response) {
  return Refuse(soap, "UpgradeSystemFirmware", kMaintenancePermission, request, response,
                kRequest | kResponse);
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__SendAuxiliaryCommand(struct soap* soap, struct _Device__SendAuxiliaryCommand* request,
                               struct _Device__SendAuxiliaryCommandResponse* response) {
  return Refuse(soap, "SendAuxiliaryCommand", kMaintenancePermission, request, response,
                kRequest | kResponse);
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetAccessPolicy(struct soap* soap, struct _Device__GetAccessPolicy* request,
                          struct _Device__GetAccessPolicyResponse* response) {
  return Refuse(soap, "GetAccessPolicy", nullptr, request, response, kResponse);
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__SetAccessPolicy(struct soap* soap, struct _Device__SetAccessPolicy* request,
                          struct _Device__SetAccessPolicyResponse* response) {
  return Refuse(soap, "SetAccessPolicy", kMaintenancePermission, request, response, kRequest);
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__SetHostnameFromDHCP(struct soap* soap, struct _Device__SetHostnameFromDHCP* request,
                              struct _Device__SetHostnameFromDHCPResponse* response) {
  return Refuse(soap, "SetHostnameFromDHCP", nullptr, request, response, kRequest);
}

// The device I/O service's records have the same members as the device
// service's.
SOAP_FMAC5 int SOAP_FMAC6
__Device__GetRelayOutputs(struct soap* soap, struct _Device__GetRelayOutputs* request,
                          struct _Device__GetRelayOutputsResponse* response) {
  _DeviceIO__GetRelayOutputs forwarded_request{};
  _DeviceIO__GetRelayOutputsResponse forwarded_response{};
  const int status = __DeviceIO__GetRelayOutputs(soap, request ? &forwarded_request : nullptr,
                                                 response ? &forwarded_response : nullptr);
  if (response) {
    response->__sizeRelayOutputs = forwarded_response.__sizeRelayOutputs;
    response->RelayOutputs = forwarded_response.RelayOutputs;
  }
  // The reply element is the device service's.
  SoapContext(soap).SetNamespace("Device");
  return status;
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__SetRelayOutputState(struct soap* soap, struct _Device__SetRelayOutputState* request,
                              struct _Device__SetRelayOutputStateResponse* response) {
  _DeviceIO__SetRelayOutputState forwarded_request{};
  _DeviceIO__SetRelayOutputStateResponse forwarded_response{};
  if (request) {
    forwarded_request.RelayOutputToken = request->RelayOutputToken;
    forwarded_request.LogicalState = request->LogicalState;
  }
  const int status = __DeviceIO__SetRelayOutputState(soap, request ? &forwarded_request : nullptr,
                                                     response ? &forwarded_response : nullptr);
  SoapContext(soap).SetNamespace("Device");
  return status;
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__SetRelayOutputSettings(struct soap* soap, struct _Device__SetRelayOutputSettings* request,
                                 struct _Device__SetRelayOutputSettingsResponse*) {
  if (request == nullptr) {
    return RunDeviceOperation(soap, "SetRelayOutputSettings", [&]() -> int {
      OnvifSoapContext context(soap, "Device");
      throw ClientFaultException(std::string("Missing: ") + Fault::kRequest);
    });
  }
  SoapContext context(soap);
  auto* relay = static_cast<tt__RelayOutput*>(context.AllocInit(sizeof(tt__RelayOutput)));
  relay->token = request->RelayOutputToken;
  relay->Properties = request->Properties;
  _DeviceIO__SetRelayOutputSettings forwarded{};
  forwarded.RelayOutput = relay;
  const int status = __DeviceIO__SetRelayOutputSettings(soap, &forwarded, nullptr);
  SoapContext(soap).SetNamespace("Device");
  return status;
}

namespace {
const bool kRegistered =
    RegisterSoapOperation("Device", "GetServices", &soap_serve___Device__GetServices) &&
    RegisterSoapOperation("Device", "GetServiceCapabilities",
                          &soap_serve___Device__GetServiceCapabilities) &&
    RegisterSoapOperation("Device", "GetDeviceInformation",
                          &soap_serve___Device__GetDeviceInformation) &&
    RegisterSoapOperation("Device", "SystemReboot", &soap_serve___Device__SystemReboot) &&
    RegisterSoapOperation("Device", "SetSystemFactoryDefault",
                          &soap_serve___Device__SetSystemFactoryDefault) &&
    RegisterSoapOperation("Device", "StartFirmwareUpgrade",
                          &soap_serve___Device__StartFirmwareUpgrade) &&
    RegisterSoapOperation("Device", "GetWsdlUrl", &soap_serve___Device__GetWsdlUrl) &&
    RegisterSoapOperation("Device", "UpgradeSystemFirmware",
                          &soap_serve___Device__UpgradeSystemFirmware) &&
    RegisterSoapOperation("Device", "SendAuxiliaryCommand",
                          &soap_serve___Device__SendAuxiliaryCommand) &&
    RegisterSoapOperation("Device", "GetAccessPolicy", &soap_serve___Device__GetAccessPolicy) &&
    RegisterSoapOperation("Device", "SetAccessPolicy", &soap_serve___Device__SetAccessPolicy) &&
    RegisterSoapOperation("Device", "SetHostnameFromDHCP",
                          &soap_serve___Device__SetHostnameFromDHCP) &&
    RegisterSoapOperation("Device", "GetRelayOutputs", &soap_serve___Device__GetRelayOutputs) &&
    RegisterSoapOperation("Device", "SetRelayOutputState",
                          &soap_serve___Device__SetRelayOutputState) &&
    RegisterSoapOperation("Device", "SetRelayOutputSettings",
                          &soap_serve___Device__SetRelayOutputSettings);
}  // namespace
