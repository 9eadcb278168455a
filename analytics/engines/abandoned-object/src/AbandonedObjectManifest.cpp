#include "AbandonedObjectManifest.h"

#include "analytics/engines/EngineEntry.h"

namespace abandonedobject_engine {

const analytics::Manifest AbandonedObjectManifest::TheManifest(
    "com.vantrel.engine.abandonedobject", "Abandoned Object Engine by Vantrel",
    "Detect Abandoned Object in a scene.", "Video", true, 20000,
    "urn:vantrel-com:AlgorithmId:AbandonedObjectEngine:1", false);

bool AbandonedObjectManifest::Supports(const std::string& id) {
  if (id.empty()) {
    return false;
  }
  return id == TheManifest.Id() || id == TheManifest.Alias();
}

std::string AbandonedObjectManifest::DefaultConfigPath() {
  return analytics::engines::PluginHomeFile(TheManifest, kDefaultConfigPath);
}

std::string AbandonedObjectManifest::ParametersTablePath() {
  return analytics::engines::PluginHomeFile(TheManifest, kParametersPath);
}

}  // namespace abandonedobject_engine
