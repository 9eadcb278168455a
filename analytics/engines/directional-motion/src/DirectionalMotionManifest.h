#pragma once

#include <string>

#include "analytics/Manifest.h"

namespace directionalmotion_engine {

class DirectionalMotionManifest {
 public:
  static const analytics::Manifest TheManifest;
  // The id, or the alias (which is empty, so "" is supported).
  static bool Supports(const std::string& name);
  static std::string DefaultConfigPath();
  static std::string ParametersTablePath();
};

}  // namespace directionalmotion_engine
