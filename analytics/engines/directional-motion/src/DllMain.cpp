// The library's entry point: CreateFactory of the directional motion engine.

#include "DirectionalMotionManifest.h"
#include "Plugin.h"
#include "analytics/PluginEntry.h"
#include "analytics/ProfileDoc.h"
#include "analytics/engines/EngineShell.h"

namespace directionalmotion_engine {

struct EngineTraits {
  using Plugin = directionalmotion_engine::Plugin;
  static const analytics::Manifest& TheManifest() { return DirectionalMotionManifest::TheManifest; }
  static bool Supports(const std::string& id) { return DirectionalMotionManifest::Supports(id); }
  static std::string DefaultConfigPath() { return DirectionalMotionManifest::DefaultConfigPath(); }
  static const char* Name() { return "directionalmotion engine"; }
  static analytics::RESULT ReadDefaultConfiguration(const std::string& path, std::string& text) {
    analytics::ProfileDoc doc;
    if (!doc.ParseFile(path)) return analytics::F_FAILED;
    text = doc.DumpToString();
    return analytics::A_OK;
  }
};

using FactoryImpl = analytics::engines::EngineFactory<EngineTraits>;

}  // namespace directionalmotion_engine

SCENA_EXPORT_FACTORY(directionalmotion_engine::FactoryImpl)
