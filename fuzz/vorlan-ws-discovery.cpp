// Datagrams as the WS-Discovery receive thread hands them to the manager's
// probe parser, with the destination and source records a receive can
// report. The first byte chooses the records; the rest is the datagram.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/interfaces/IAudioProvider.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/onvif/WSDiscoveryMgr.h"

namespace {

using tavik::vorlan::onvif::WSDiscoveryMgr;

// No bus: the manager falls back to its loopback addresses and default
// ports, and an audio provider that is never asked anything.
WSDiscoveryMgr* MakeManager() {
  using namespace tavik::vorlan;
  tavik::core::IniFile settings;
  settings.SetValue("Device/ReadOnly", "ModelName", "TV-1");
  settings.SetValue("Applications/vorlan/onvif/ws-discovery", "ConfigurableScopes",
                    "onvif://www.onvif.org/name/a onvif://www.onvif.org/location/b");
  auto* env = new VorlanEnv(settings, nullptr);
  using Audio = imp::ProviderImp<tavik::interfaces::IAudioProvider>;
  env->AddImp(TypeInfo::Of<Audio>(), new Audio(new tavik::interfaces::IAudioProvider()));
  auto* manager = new WSDiscoveryMgr(env);
  env->AddImp(TypeInfo::Of<WSDiscoveryMgr>(), manager);
  return manager;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static WSDiscoveryMgr* manager = MakeManager();
  if (size == 0)
    return 0;
  static const char* const kDestinations[] = {"192.0.2.7", "239.255.255.250", "[2001:db8::5]",
                                              "[ff02::c]", nullptr};
  static const char* const kSources[] = {"192.0.2.20/50000", "[fe80::9]:3702", nullptr};
  tavik::osa::UdpSocket::Info info;
  if (const char* destination = kDestinations[data[0] % 5])
    info.destination.SetAddr(destination);
  if (const char* source = kSources[(data[0] / 5) % 3])
    info.source.SetAddr(source);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  manager->ParseForProbe(text, info);
  return 0;
}
