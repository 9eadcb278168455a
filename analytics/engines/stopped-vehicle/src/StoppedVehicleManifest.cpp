#include "StoppedVehicleManifest.h"

#include "analytics/engines/EngineEntry.h"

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

std::string StoppedVehicleManifest::DefaultConfigPath() {
  return analytics::engines::PluginHomeFile(TheManifest, kDefaultConfigPath);
}

std::string StoppedVehicleManifest::ParametersTablePath() {
  return analytics::engines::PluginHomeFile(TheManifest, kParametersPath);
}

}  // namespace stoppedvehicle_engine
