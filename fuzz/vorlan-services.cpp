// Reads arbitrary text as the web service reads its service descriptions
// file: the registry registers every "service" element, then answers the bus
// methods and the namespace lookup from what it registered.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/VantrelServiceRegistryManager.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace {

volatile std::size_t g_sink;

struct Changes {
  void On() { g_sink = g_sink + 1; }
};

tavik::vorlan::VorlanEnv& Env() {
  static tavik::vorlan::VorlanEnv* env = [] {
    tavik::core::Logger::SetLevelDefault(tavik::core::Logger::kFatal, true);
    tavik::core::IniFile settings;
    settings.SetValue("Analytics/Vantrel", "Enabled", "true");
    return new tavik::vorlan::VorlanEnv(settings, nullptr);
  }();
  return *env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static Changes changes;
  tavik::vorlan::VantrelServiceRegistryManager registry(
      &Env(), tavik::core::CreateDelegate(&changes, &Changes::On));
  try {
    registry.Init(text);
  } catch (const std::exception&) {
    // A missing attribute ends loading; what was registered stays usable.
  }
  g_sink = g_sink + registry.SerializeServices().size();
  for (const auto& [type, services] : registry.GetServices()) {
    g_sink = g_sink + registry.SerializeServicesByDeviceType(type).size();
    for (const auto& service : services) {
      const tavik::vorlan::VantrelService* found =
          registry.TryGetServiceByNamespace(service.GetNamespace());
      g_sink = g_sink + (found != nullptr ? 1 : 0) + (service.IsEnabled() ? 1 : 0);
    }
  }
  return 0;
}
