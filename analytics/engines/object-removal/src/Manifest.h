#pragma once

#include <string>

#include "analytics/Manifest.h"

namespace objectremoval_engine {

// The object removal engine's manifest and the names of its files in its
// plug-in home folder. Constant after library load; thread-safe.
class Manifest {
 public:
  static const analytics::Manifest TheManifest;
  static constexpr const char* kFactoryName = "objectremoval engine";
  static constexpr const char* kDefaultConfigPath = "DefaultConfig.xml";
  static constexpr const char* kParametersPath = "SensitivityTable.xml";
  static constexpr const char* kConstantTablePath = "ConstantTable.xml";

  // True when `id` is the manifest's id or alias (exact, case-sensitive).
  static bool Supports(const std::string& id);
  // The plug-in home, the path separator and the file name.
  static std::string DefaultConfigPath();
  static std::string ConstantTablePath();
  static std::string SensitivityTablePath();
};

}  // namespace objectremoval_engine
