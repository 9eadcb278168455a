#include "conversion/EngineBehaviorDoc.h"

#include "analytics/Manifest.h"
#include "analytics/PluginManager.h"
#include "analytics/Settings.h"

namespace profile_conversion {

std::string EngineBehaviorDoc::EngineId(const std::string& ruleId) {
  analytics::PluginManager manager;
  analytics::Manifest manifest;
  // An unknown plug-in leaves the manifest without dependencies.
  manager.GetManifest(manifest, ruleId);
  const std::string pattern = analytics::Settings::EnginePattern();
  for (const std::string& dependency : manifest.Dependencies()) {
    if (dependency.find(pattern) != std::string::npos) {
      return dependency;
    }
  }
  return std::string();
}

}  // namespace profile_conversion
