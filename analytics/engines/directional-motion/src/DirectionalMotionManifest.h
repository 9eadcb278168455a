#pragma once

#include <string>

#include "analytics/Manifest.h"

namespace directionalmotion_engine {

class DirectionalMotionManifest {
 public:
  static const analytics::Manifest TheManifest;
  static constexpr const char* kFactoryName = "directionalmotion engine";
  // The id, or the alias (which is empty, so "" is supported).
  static bool Supports(const std::string& id);
  static std::string DefaultConfigPath();
  static std::string ParametersTablePath();
};

}  // namespace directionalmotion_engine
