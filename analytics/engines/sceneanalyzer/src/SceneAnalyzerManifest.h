#pragma once

#include <string>

#include "analytics/Manifest.h"

namespace sceneanalyzer {

inline constexpr const char* kDefaultConfigPath = "DefaultConfig.xml";
inline constexpr const char* kParametersPath = "SceneAnalyzerParameters.xml";

// The scene analyzer's manifest and the files in its plug-in folder.
class SceneAnalyzerManifest {
 public:
  static const analytics::Manifest TheManifest;
  static constexpr const char* kFactoryName = "sceneanalyzer";

  // True for the manifest id and its alias (exact, case-sensitive).
  static bool Supports(const std::string& id);
  static std::string DefaultConfigPath();
  static std::string ParametersTablePath();
};

}  // namespace sceneanalyzer
