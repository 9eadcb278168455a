// The RekstorRegistration service: a recorder takes the camera over in one
// call (new device name, NTP server, auxiliary SSDP port, then registration
// with its system manager). The settings are merged before the registration
// is asked for, and stay when it fails.
#include <string>

#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/interfaces/ISmRegistrationProvider.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/DeviceDescription.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapCommand.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/ProviderImp.h"

namespace tavik::vorlan {

namespace {

constexpr const char* kService = "RekstorRegistration";

using Registration = imp::ProviderImp<interfaces::ISmRegistrationProvider>;

void Require(const char* value, const char* name) {
  if (value == nullptr)
    throw ClientFaultException(std::string("Missing: ") + name);
}

[[maybe_unused]] const bool registered =
    RegisterSoapOperation(kService, "Register", &soap_serve___RekstorRegistration__Register);

}  // namespace
}  // namespace tavik::vorlan

using namespace tavik::vorlan;

int __RekstorRegistration__Register(struct soap* soap, RekstorRegistration__Register* request,
                                    RekstorRegistration__RegisterResponse*) {
  return RunSoapCommand(kService, "Register", soap, [request](const SoapContext& context) {
    if (request == nullptr)
      throw ClientFaultException("Missing: newCameraUdn");
    // Present but empty passes.
    Require(request->newCameraUdn, "newCameraUdn");
    Require(request->ntpAddress, "ntpAddress");
    Require(request->smIpAddress, "smIpAddress");

    tavik::core::IniFile settings;
    settings.SetValue("Device/ReadOnly/Udn", "Camera",
                      std::string("uuid:") + request->newCameraUdn);
    settings.SetValue("Networking", "NtpServer", request->ntpAddress);
    if (request->ssdpNotifyPort != nullptr)
      settings.SetValue("Applications/castrel-events/upnp", "AuxNotifyPort",
                        std::to_string(*request->ssdpNotifyPort));
    context.getTavikSettingsClient()->MergeSettings(settings);
    // The new name is read anew by the next request that asks for it.
    context.getDeviceDescription().ClearCache();

    tavik::interfaces::ISmRegistrationProvider* registration =
        context.getEnv()->SummonImpAs<Registration>().GetProvider();
    if (registration == nullptr)
      throw tavik::osa::Exception("provider is NULL");
    registration->ForceRegister(request->smIpAddress);
  });
}
