#include "SceneAnalyzerManifest.h"

#include "analytics/PluginManager.h"
#include "analytics/SharedLibrary.h"

namespace sceneanalyzer {

const analytics::Manifest SceneAnalyzerManifest::TheManifest(
    "com.vantrel.engine.sceneanalyzer", "Scene Analyzer by Vantrel",
    "Analyzes scenes and generate its understanding in the form of metadata.", "Video", true,
    20000, "urn:vantrel-com:AlgorithmId:SceneAnalyzer:1", false);

bool SceneAnalyzerManifest::Supports(const std::string& id) {
  return id == TheManifest.Id() || (!TheManifest.Alias().empty() && id == TheManifest.Alias());
}

std::string SceneAnalyzerManifest::DefaultConfigPath() {
  analytics::PluginManager manager;
  return manager.PluginHome(TheManifest.Id()) + analytics::SharedLibrary::PathSeparator() +
         kDefaultConfigPath;
}

std::string SceneAnalyzerManifest::ParametersTablePath() {
  analytics::PluginManager manager;
  return manager.PluginHome(TheManifest.Id()) + analytics::SharedLibrary::PathSeparator() +
         kParametersPath;
}

}  // namespace sceneanalyzer
