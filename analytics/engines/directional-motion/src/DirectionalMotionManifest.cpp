#include "DirectionalMotionManifest.h"

#include "analytics/PluginManager.h"
#include "analytics/SharedLibrary.h"

namespace directionalmotion_engine {

const analytics::Manifest DirectionalMotionManifest::TheManifest(
    "com.vantrel.engine.directionalmotion", "Directional Motion Engine by Vantrel",
    "Detect someone tried to enter an exit door.", "Video", true, 20000, "", false);

bool DirectionalMotionManifest::Supports(const std::string& name) {
  return name == TheManifest.Id() || name == TheManifest.Alias();
}

std::string DirectionalMotionManifest::DefaultConfigPath() {
  analytics::PluginManager manager;
  return manager.PluginHome(TheManifest.Id()) + analytics::SharedLibrary::PathSeparator() +
         "DefaultConfig.xml";
}

std::string DirectionalMotionManifest::ParametersTablePath() {
  analytics::PluginManager manager;
  return manager.PluginHome(TheManifest.Id()) + analytics::SharedLibrary::PathSeparator() +
         "DirectionalMotionParameters.xml";
}

}  // namespace directionalmotion_engine
