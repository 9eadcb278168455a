// The library's entry point: CreateFactory of the stopped vehicle engine.

#include "Plugin.h"
#include "StoppedVehicleManifest.h"
#include "analytics/PluginEntry.h"
#include "analytics/ProfileDoc.h"
#include "analytics/engines/EngineShell.h"

namespace stoppedvehicle_engine {

struct EngineTraits {
  using Plugin = stoppedvehicle_engine::Plugin;
  static const analytics::Manifest& TheManifest() { return StoppedVehicleManifest::TheManifest; }
  static bool Supports(const std::string& id) { return StoppedVehicleManifest::Supports(id); }
  static std::string DefaultConfigPath() { return StoppedVehicleManifest::DefaultConfigPath(); }
  static const char* Name() { return "stoppedvehicle engine"; }
  static analytics::RESULT ReadDefaultConfiguration(const std::string& path, std::string& text) {
    analytics::ProfileDoc doc;
    if (!doc.ParseFile(path)) {
      return analytics::F_FAILED;
    }
    text = doc.DumpToString();
    return analytics::A_OK;
  }
};

using FactoryImpl = analytics::engines::EngineFactory<EngineTraits>;

}  // namespace stoppedvehicle_engine

SCENA_EXPORT_FACTORY(stoppedvehicle_engine::FactoryImpl)
