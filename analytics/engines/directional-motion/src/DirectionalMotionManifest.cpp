#include "DirectionalMotionManifest.h"

#include "analytics/engines/EngineEntry.h"

namespace directionalmotion_engine {

const analytics::Manifest DirectionalMotionManifest::TheManifest(
    "com.vantrel.engine.directionalmotion", "Directional Motion Engine by Vantrel",
    "Detect someone tried to enter an exit door.", "Video", true, 20000, "", false);

bool DirectionalMotionManifest::Supports(const std::string& id) {
  return id == TheManifest.Id() || id == TheManifest.Alias();
}

std::string DirectionalMotionManifest::DefaultConfigPath() {
  return analytics::engines::PluginHomeFile(TheManifest, "DefaultConfig.xml");
}

std::string DirectionalMotionManifest::ParametersTablePath() {
  return analytics::engines::PluginHomeFile(TheManifest, "DirectionalMotionParameters.xml");
}

}  // namespace directionalmotion_engine
