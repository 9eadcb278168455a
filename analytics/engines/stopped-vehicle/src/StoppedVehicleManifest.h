#pragma once

#include <string>

#include "analytics/Manifest.h"

namespace stoppedvehicle_engine {

// The stopped vehicle engine's manifest and the names of its files in its
// plug-in home folder. Constant after library load; thread-safe.
class StoppedVehicleManifest {
 public:
  static const analytics::Manifest TheManifest;
  static constexpr const char* kFactoryName = "stoppedvehicle engine";
  static constexpr const char* kDefaultConfigPath = "DefaultConfig.xml";
  static constexpr const char* kParametersPath = "StoppedVehicleParameters.xml";

  // True when `id` is the manifest's id or alias (exact, case-sensitive).
  static bool Supports(const std::string& id);
  // The plug-in home, the path separator and the file name; the home is
  // empty when the repository has no such plug-in.
  static std::string DefaultConfigPath();
  static std::string ParametersTablePath();
};

}  // namespace stoppedvehicle_engine
