// The DeviceCapability service: what the camera offers the VMS (its SOAP
// services, hardware, compression formats, stream configurations and what
// the streams could reach), each answer computed by the device capability
// helper of the request.
#include <functional>
#include <list>
#include <set>
#include <string>
#include <utility>

#include "soapH.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/SoapCommand.h"
#include "tavik/vorlan/dc/DeviceCapabilitiesHelper.h"

namespace tavik::vorlan {

namespace {

using dc::DeviceCapabilitiesHelper;

constexpr const char* kService = "DeviceCapability";
// The namespace of the faults' detail, which every answer declares as well.
constexpr const char* kFaultNamespace = "faultExt";

// One operation, logged as "DeviceCapability:<operation>": `work` runs with
// the helper of the request's context.
class DeviceCapabilityCommand : public SoapCommand {
 public:
  using Work = std::function<void(const DeviceCapabilitiesHelper&)>;

  DeviceCapabilityCommand(const char* operation, struct soap* soap, Work work)
      : SoapCommand((std::string(kService) + ":" + operation).c_str(), soap, kService),
        work_(std::move(work)) {
    context.SetNamespace(kFaultNamespace);
  }

 protected:
  int DoExecute() override {
    const DeviceCapabilitiesHelper helper(&context);
    work_(helper);
    return SOAP_OK;
  }

 private:
  Work work_;
};

int Run(const char* operation, struct soap* soap, DeviceCapabilityCommand::Work work) {
  return DeviceCapabilityCommand(operation, soap, std::move(work)).Execute();
}

// The request's compression format as the helper's encoding type; none
// without one.
StreamDescription::tEncodingType EncodingOf(const DeviceCapability__CompressionFormat* format) {
  return format != nullptr ? DeviceCapabilitiesHelper::ToEncodingType(*format)
                           : StreamDescription::kEncodingNone;
}

// The services in the request's memory as one array.
DeviceCapability__Services* ToServices(struct soap* soap,
                                       const std::list<DeviceCapability__Service*>& list) {
  auto* services = soap_new_DeviceCapability__Services(soap);
  services->__sizeService = static_cast<int>(list.size());
  if (!list.empty()) {
    services->Service = soap_new_DeviceCapability__Service(soap, static_cast<int>(list.size()));
    int i = 0;
    for (const DeviceCapability__Service* s : list)
      services->Service[i++] = *s;
  }
  return services;
}

[[maybe_unused]] const bool registered = [] {
  const struct {
    const char* operation;
    SoapHandler handler;
  } kOperations[] = {
      {"GetServices", &soap_serve___DeviceCapability__GetServices},
      {"GetDeviceCapability", &soap_serve___DeviceCapability__GetDeviceCapability},
      {"GetStreamConfigurations", &soap_serve___DeviceCapability__GetStreamConfigurations},
      {"GetPrimaryStreamCapabilities",
       &soap_serve___DeviceCapability__GetPrimaryStreamCapabilities},
      {"GetSecondaryStreamCapabilities",
       &soap_serve___DeviceCapability__GetSecondaryStreamCapabilities},
      {"GetRecommendedStreamConfiguration",
       &soap_serve___DeviceCapability__GetRecommendedStreamConfiguration},
  };
  bool all = true;
  for (const auto& o : kOperations)
    all = RegisterSoapOperation(kService, o.operation, o.handler) && all;
  return all;
}();

}  // namespace
}  // namespace tavik::vorlan

using namespace tavik::vorlan;

int __DeviceCapability__GetServices(struct soap* soap, DeviceCapability__GetServices*,
                                    DeviceCapability__GetServicesResponse* response) {
  return Run("GetServices", soap, [soap, response](const dc::DeviceCapabilitiesHelper& helper) {
    response->Services = ToServices(soap, helper.GetServices());
  });
}

int __DeviceCapability__GetDeviceCapability(
    struct soap* soap, DeviceCapability__GetDeviceCapability*,
    DeviceCapability__GetDeviceCapabilityResponse* response) {
  return Run("GetDeviceCapability", soap, [response](const dc::DeviceCapabilitiesHelper& helper) {
    response->Capability = helper.GetDeviceCapabilities();
  });
}

int __DeviceCapability__GetStreamConfigurations(
    struct soap* soap, DeviceCapability__GetStreamConfigurations*,
    DeviceCapability__GetStreamConfigurationsResponse* response) {
  return Run("GetStreamConfigurations", soap,
             [response](const dc::DeviceCapabilitiesHelper& helper) {
               response->StreamConfiguration = helper.GetCurrentStreamConfiguration();
             });
}

int __DeviceCapability__GetPrimaryStreamCapabilities(
    struct soap* soap, DeviceCapability__GetPrimaryStreamCapabilities* request,
    DeviceCapability__GetPrimaryStreamCapabilitiesResponse* response) {
  return Run("GetPrimaryStreamCapabilities", soap,
             [request, response](const dc::DeviceCapabilitiesHelper& helper) {
               response->StreamConfiguration = helper.GetPrimaryStreamCapabilities(
                   EncodingOf(request != nullptr ? request->CompressionFormat : nullptr));
             });
}

int __DeviceCapability__GetSecondaryStreamCapabilities(
    struct soap* soap, DeviceCapability__GetSecondaryStreamCapabilities* request,
    DeviceCapability__GetSecondaryStreamCapabilitiesResponse* response) {
  return Run("GetSecondaryStreamCapabilities", soap,
             [request, response](const dc::DeviceCapabilitiesHelper& helper) {
               response->StreamSetting = helper.GetSecondaryStreamCapabilities(
                   EncodingOf(request != nullptr ? request->CompressionFormat : nullptr));
             });
}

int __DeviceCapability__GetRecommendedStreamConfiguration(
    struct soap* soap, DeviceCapability__GetRecommendedStreamConfiguration* request,
    DeviceCapability__GetRecommendedStreamConfigurationResponse* response) {
  return Run("GetRecommendedStreamConfiguration", soap,
             [request, response](const dc::DeviceCapabilitiesHelper& helper) {
               std::set<std::string> namespaces;
               const DeviceCapability__ServiceNamespaces* list =
                   request != nullptr ? request->ServiceNamespaces : nullptr;
               for (int i = 0; list != nullptr && i < list->__sizeServiceNamespace; ++i) {
                 if (list->ServiceNamespace[i] != nullptr)
                   namespaces.insert(list->ServiceNamespace[i]);
               }
               response->StreamConfiguration = helper.GetRecommendedStreamConfiguration(namespaces);
             });
}
