// The device service's GetCapabilities: the services of the device by
// category, at addresses built from the address the client used, with the
// service's fixed feature flags. Only the relay count is asked of the system.

#include <string>
#include <vector>

#include "DeviceOperation.h"
#include "DeviceServices.h"
#include "soapH.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/dc/CapabilitiesImp.h"
#include "tavik/vorlan/onvif/PtzManager.h"
#include "tavik/vorlan/onvif/eventing/SubscriptionManagerImp.h"

namespace tavik::vorlan::onvif {
namespace {

// The Recording capabilities' longest string the recording service takes.
constexpr int kMaxStringLength = 42;
// A category value outside the enumeration.
constexpr int kUnknownCategory = -1;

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

// A tt:CapabilityCategory name or number, surrounding white space dropped
// (the schema type is a token); kUnknownCategory for any other text.
int CategoryOf(struct soap* soap, const char* text) {
  if (text == nullptr)
    return kUnknownCategory;
  std::string value(text);
  const auto first = value.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return kUnknownCategory;
  value = value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
  tt__CapabilityCategory category{};
  const int saved = soap->error;
  if (soap_s2tt__CapabilityCategory(soap, value.c_str(), &category) != SOAP_OK) {
    soap->error = saved;
    return kUnknownCategory;
  }
  return category;
}

tt__DeviceCapabilities* DeviceCapabilities(const SoapContext& context, const std::string& base) {
  auto b = [&](bool v) { return Value(context, v); };
  auto* device = New<tt__DeviceCapabilities>(context);
  device->XAddr = context.new_string(base + ServicePath("Device"));

  auto* network = New<tt__NetworkCapabilities>(context);
  network->IPFilter = b(true);
  network->ZeroConfiguration = b(false);
  network->IPVersion6 = b(true);
  network->DynDNS = b(false);
  network->Extension = New<tt__NetworkCapabilitiesExtension>(context);
  network->Extension->Dot11Configuration = b(true);
  device->Network = network;

  auto* system = New<tt__SystemCapabilities>(context);
  system->DiscoveryResolve = true;
  system->DiscoveryBye = true;
  system->RemoteDiscovery = false;
  system->SystemBackup = true;
  system->SystemLogging = true;
  system->FirmwareUpgrade = true;
  const ServiceVersion version = VersionOfService("Device");
  system->__sizeSupportedVersions = 1;
  system->SupportedVersions = New<tt__OnvifVersion>(context);
  system->SupportedVersions->Major = version.major;
  system->SupportedVersions->Minor = version.minor;
  device->System = system;

  auto* io = New<tt__IOCapabilities>(context);
  io->InputConnectors = Value(context, 0);
  io->RelayOutputs =
      Value(context, dc::CapabilitiesImp::SummonFrom(context.getEnv()).GetHardwareRelayCount());
  device->IO = io;

  auto* security = New<tt__SecurityCapabilities>(context);
  security->TLS1_x002e1 = true;
  security->TLS1_x002e2 = false;
  security->OnboardKeyGeneration = true;
  security->AccessPolicyConfig = false;
  security->X_x002e509Token = false;
  security->SAMLToken = false;
  security->KerberosToken = false;
  security->RELToken = false;
  device->Security = security;
  return device;
}

tt__EventCapabilities* EventCapabilities(SoapContext& context) {
  auto* events = New<tt__EventCapabilities>(context);
  events->XAddr = context.new_string(eventing::SubscriptionManagerImp::SummonFrom(context.getEnv())
                                         .GetEventingServicesEndpoint(context));
  events->WSSubscriptionPolicySupport = false;
  events->WSPullPointSupport = true;
  events->WSPausableSubscriptionManagerInterfaceSupport = false;
  return events;
}

tt__ImagingCapabilities* ImagingCapabilities(const SoapContext& context, const std::string& base) {
  auto* imaging = New<tt__ImagingCapabilities>(context);
  imaging->XAddr = context.new_string(base + ServicePath("Imaging"));
  return imaging;
}

tt__MediaCapabilities* MediaCapabilities(const SoapContext& context, const std::string& base) {
  auto* media = New<tt__MediaCapabilities>(context);
  media->XAddr = context.new_string(base + ServicePath("Media"));
  auto* streaming = New<tt__RealTimeStreamingCapabilities>(context);
  streaming->RTPMulticast = Value(context, true);
  streaming->RTP_USCORETCP = Value(context, false);
  streaming->RTP_USCORERTSP_USCORETCP = Value(context, true);
  media->StreamingCapabilities = streaming;
  return media;
}

tt__PTZCapabilities* PtzCapabilities(const SoapContext& context) {
  auto* ptz = New<tt__PTZCapabilities>(context);
  ptz->XAddr = context.new_string(
      PtzManager::SummonFrom(context.getEnv())->GetServiceEndpoint(context.getSoap()));
  return ptz;
}

tt__CapabilitiesExtension* ExtensionCapabilities(const SoapContext& context,
                                                 const std::string& base) {
  auto* extension = New<tt__CapabilitiesExtension>(context);
  auto* recording = New<tt__RecordingCapabilities>(context);
  recording->XAddr = context.new_string(base + ServicePath("Recording"));
  recording->ReceiverSource = false;
  recording->MediaProfileSource = true;
  recording->DynamicRecordings = false;
  recording->DynamicTracks = false;
  recording->MaxStringLength = kMaxStringLength;
  extension->Recording = recording;
  auto* search = New<tt__SearchCapabilities>(context);
  search->XAddr = context.new_string(base + ServicePath("Search"));
  search->MetadataSearch = false;
  extension->Search = search;
  auto* replay = New<tt__ReplayCapabilities>(context);
  replay->XAddr = context.new_string(base + ServicePath("Replay"));
  extension->Replay = replay;
  return extension;
}

}  // namespace
}  // namespace tavik::vorlan::onvif

using namespace tavik::vorlan;
using namespace tavik::vorlan::onvif;

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetCapabilities(struct soap* soap, struct _Device__GetCapabilities* request,
                          struct _Device__GetCapabilitiesResponse* response) {
  return RunDeviceOperation(soap, "GetCapabilities", [&] {
    OnvifSoapContext context(soap, "Device");
    RequireRequest(request);
    RequireResponse(response);
    std::vector<int> categories;
    for (int i = 0; i < request->__sizeCategory; ++i)
      categories.push_back(CategoryOf(soap, request->Category[i]));
    if (categories.empty())
      categories.push_back(tt__CapabilityCategory__All);

    // Members are filled once, in the order the categories ask for them; an
    // All entry asks for everything, so later entries change nothing.
    const std::string base = context.getSchemeAndHost() + "/onvif/";
    auto* capabilities = New<tt__Capabilities>(context);
    const auto fill = [&](int category) {
      const bool all = category == tt__CapabilityCategory__All;
      if ((all || category == tt__CapabilityCategory__Device) && !capabilities->Device)
        capabilities->Device = DeviceCapabilities(context, base);
      if ((all || category == tt__CapabilityCategory__Events) && !capabilities->Events)
        capabilities->Events = EventCapabilities(context);
      if ((all || category == tt__CapabilityCategory__Imaging) && !capabilities->Imaging)
        capabilities->Imaging = ImagingCapabilities(context, base);
      if ((all || category == tt__CapabilityCategory__Media) && !capabilities->Media)
        capabilities->Media = MediaCapabilities(context, base);
      if ((all || category == tt__CapabilityCategory__PTZ) && !capabilities->PTZ)
        capabilities->PTZ = PtzCapabilities(context);
      if (all && !capabilities->Extension)
        capabilities->Extension = ExtensionCapabilities(context, base);
    };
    for (const int category : categories) {
      if (category == tt__CapabilityCategory__Analytics)
        throw Fault::Generate(Fault::NoSuchService);
      fill(category);
      if (category == tt__CapabilityCategory__All)
        break;
    }
    response->Capabilities = capabilities;
    return SOAP_OK;
  });
}

namespace {
const bool kRegistered =
    RegisterSoapOperation("Device", "GetCapabilities", &soap_serve___Device__GetCapabilities);
}  // namespace
