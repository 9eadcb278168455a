#include "Manifest.h"

#include "analytics/engines/EngineEntry.h"

namespace objectremoval_engine {

const analytics::Manifest Manifest::TheManifest(
    "com.vantrel.engine.objectremoval", "Object Removal Engine by Vantrel",
    "Detects removed objects in areas of interest.", "Video", true, 20000,
    "urn:vantrel-com:AlgorithmId:ObjectRemovalEngine:1", false);

bool Manifest::Supports(const std::string& id) {
  return !id.empty() && (id == TheManifest.Id() || id == TheManifest.Alias());
}

std::string Manifest::DefaultConfigPath() {
  return analytics::engines::PluginHomeFile(TheManifest, kDefaultConfigPath);
}

std::string Manifest::ConstantTablePath() {
  return analytics::engines::PluginHomeFile(TheManifest, kConstantTablePath);
}

std::string Manifest::SensitivityTablePath() {
  return analytics::engines::PluginHomeFile(TheManifest, kParametersPath);
}

}  // namespace objectremoval_engine
