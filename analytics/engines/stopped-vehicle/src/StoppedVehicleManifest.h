#pragma once

#include <string>

#include "analytics/Manifest.h"

namespace stoppedvehicle_engine {

inline constexpr const char* kDefaultConfigPath = "DefaultConfig.xml";
inline constexpr const char* kParametersPath = "StoppedVehicleParameters.xml";

class StoppedVehicleManifest {
 public:
  static const analytics::Manifest TheManifest;
  // The id or the alias, exact and case-sensitive; "" is not supported.
  static bool Supports(const std::string& id);
  static std::string DefaultConfigPath();
  static std::string ParametersTablePath();
};

}  // namespace stoppedvehicle_engine
