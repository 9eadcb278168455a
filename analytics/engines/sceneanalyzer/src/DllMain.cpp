// The library's entry point: CreateFactory of the scene analyzer.

#include "SceneAnalyzerManifest.h"
#include "Plugin.h"
#include "analytics/PluginEntry.h"
#include "analytics/engines/EngineEntry.h"

namespace sceneanalyzer {

using FactoryImpl = analytics::engines::ManifestEngineFactory<Plugin, SceneAnalyzerManifest>;

}  // namespace sceneanalyzer

SCENA_EXPORT_FACTORY(sceneanalyzer::FactoryImpl)
