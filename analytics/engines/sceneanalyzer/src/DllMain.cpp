// The library's entry point: CreateFactory of the scene analyzer.

#include "ParametersTable.h"
#include "Plugin.h"
#include "SceneAnalyzerManifest.h"
#include "analytics/PluginEntry.h"
#include "analytics/ProfileDoc.h"
#include "analytics/engines/EngineShell.h"

namespace sceneanalyzer {

struct EngineTraits {
  using Plugin = sceneanalyzer::Plugin;
  static const analytics::Manifest& TheManifest() { return SceneAnalyzerManifest::TheManifest; }
  static bool Supports(const std::string& id) { return SceneAnalyzerManifest::Supports(id); }
  static std::string DefaultConfigPath() { return SceneAnalyzerManifest::DefaultConfigPath(); }
  static const char* Name() { return "sceneanalyzer"; }
  static analytics::RESULT ReadDefaultConfiguration(const std::string& path, std::string& text) {
    analytics::ProfileDoc doc;
    if (!doc.ParseFile(path)) return analytics::F_FAILED;
    text = doc.DumpToString();
    return analytics::A_OK;
  }
};

using FactoryImpl = analytics::engines::EngineFactory<EngineTraits>;

}  // namespace sceneanalyzer

SCENA_EXPORT_FACTORY(sceneanalyzer::FactoryImpl)
