#include "StoppedVehicleManifest.h"

#include "analytics/PluginManager.h"
#include "analytics/SharedLibrary.h"

namespace stoppedvehicle_engine {

const analytics::Manifest StoppedVehicleManifest::TheManifest(
    "com.vantrel.engine.stoppedvehicle", "Stopped Vehicle Engine by Vantrel",
    "Detect vehicle stopped longer than a specific time.", "Video", true, 20000,
    "urn:vantrel-com:AlgorithmId:StoppedVehicle:1", false);

bool StoppedVehicleManifest::Supports(const std::string& id) {
  return !id.empty() && (id == TheManifest.Id() || id == TheManifest.Alias());
}

std::string StoppedVehicleManifest::DefaultConfigPath() {
  analytics::PluginManager manager;
  return manager.PluginHome(TheManifest.Id()) + analytics::SharedLibrary::PathSeparator() +
         kDefaultConfigPath;
}

std::string StoppedVehicleManifest::ParametersTablePath() {
  analytics::PluginManager manager;
  return manager.PluginHome(TheManifest.Id()) + analytics::SharedLibrary::PathSeparator() +
         kParametersPath;
}

}  // namespace stoppedvehicle_engine
