#include "SceneAnalyzerManifest.h"

#include "analytics/engines/EngineEntry.h"

namespace sceneanalyzer {

const analytics::Manifest SceneAnalyzerManifest::TheManifest(
    "com.vantrel.engine.sceneanalyzer", "Scene Analyzer by Vantrel",
    "Analyzes scenes and generate its understanding in the form of metadata.", "Video", true,
    20000, "urn:vantrel-com:AlgorithmId:SceneAnalyzer:1", false);

bool SceneAnalyzerManifest::Supports(const std::string& id) {
  return id == TheManifest.Id() || (!TheManifest.Alias().empty() && id == TheManifest.Alias());
}

std::string SceneAnalyzerManifest::DefaultConfigPath() {
  return analytics::engines::PluginHomeFile(TheManifest, kDefaultConfigPath);
}

std::string SceneAnalyzerManifest::ParametersTablePath() {
  return analytics::engines::PluginHomeFile(TheManifest, kParametersPath);
}

}  // namespace sceneanalyzer
