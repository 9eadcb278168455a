#include "StoppedVehicleManifest.h"

#include "analytics/PluginManager.h"
#include "analytics/SharedLibrary.h"

namespace stoppedvehicle_engine {

const analytics::Manifest StoppedVehicleManifest::TheManifest(
    "com.vantrel.engine.stoppedvehicle", "Stopped Vehicle Engine by Vantrel",
    "Detect vehicle stopped longer than a specific time.", "Video", true, 20000,
    "urn:vantrel-com:AlgorithmId:StoppedVehicle:1", false);

bool StoppedVehicleManifest::Supports(const std::string& id) {
  if (id.empty()) {
    return false;
  }
  return id == TheManifest.Id() || id == TheManifest.Alias();
}

namespace {

std::string HomeFile(const char* name) {
  analytics::PluginManager manager;
  return manager.PluginHome(StoppedVehicleManifest::TheManifest.Id()) +
         analytics::SharedLibrary::PathSeparator() + name;
}

}  // namespace

std::string StoppedVehicleManifest::DefaultConfigPath() { return HomeFile(kDefaultConfigPath); }

std::string StoppedVehicleManifest::ParametersTablePath() { return HomeFile(kParametersPath); }

}  // namespace stoppedvehicle_engine
