// The CameraConfiguration service: the VMS reads, sets and resets the camera
// configuration record over the objects of the web service that own its
// parts.
#include <memory>

#include "CameraConfigurationCommand.h"
#include "soapH.h"
#include "tavik/vorlan/Dispatcher.h"

namespace tavik::vorlan {
namespace {

[[maybe_unused]] const bool registered = [] {
  const struct {
    const char* operation;
    SoapHandler handler;
  } kOperations[] = {
      {"GetConfiguration", &soap_serve___CameraConfiguration__GetConfiguration},
      {"SetConfiguration", &soap_serve___CameraConfiguration__SetConfiguration},
      {"ResetConfiguration", &soap_serve___CameraConfiguration__ResetConfiguration},
  };
  bool all = true;
  for (const auto& o : kOperations)
    all = RegisterSoapOperation("CameraConfiguration", o.operation, o.handler) && all;
  return all;
}();

}  // namespace
}  // namespace tavik::vorlan

using namespace tavik::vorlan;

int __CameraConfiguration__GetConfiguration(
    struct soap* soap, CameraConfiguration__GetConfiguration*,
    CameraConfiguration__GetConfigurationResponse* response) {
  const std::unique_ptr<ICameraConfigurationOwners> owners = EnvironmentOwners(nullptr);
  return CameraConfigurationGetCommand(soap, *owners, response).Execute();
}

int __CameraConfiguration__SetConfiguration(struct soap* soap,
                                            CameraConfiguration__SetConfiguration* request,
                                            CameraConfiguration__SetConfigurationResponse*) {
  const std::unique_ptr<ICameraConfigurationOwners> owners = EnvironmentOwners(nullptr);
  return CameraConfigurationSetCommand(soap, *owners, request).Execute();
}

int __CameraConfiguration__ResetConfiguration(struct soap* soap,
                                              CameraConfiguration__ResetConfiguration*,
                                              CameraConfiguration__ResetConfigurationResponse*) {
  const std::unique_ptr<ICameraConfigurationOwners> owners = EnvironmentOwners(nullptr);
  return CameraConfigurationResetCommand(soap, *owners).Execute();
}
