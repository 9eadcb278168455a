// The library's entry point: CreateFactory of the abandoned object engine.

#include "Plugin.h"
#include "AbandonedObjectManifest.h"
#include "analytics/PluginEntry.h"
#include "analytics/ProfileDoc.h"
#include "analytics/engines/EngineShell.h"

namespace abandonedobject_engine {

struct EngineTraits {
  using Plugin = abandonedobject_engine::Plugin;
  static const analytics::Manifest& TheManifest() { return AbandonedObjectManifest::TheManifest; }
  static bool Supports(const std::string& id) { return AbandonedObjectManifest::Supports(id); }
  static std::string DefaultConfigPath() { return AbandonedObjectManifest::DefaultConfigPath(); }
  static const char* Name() { return "abandonedobject engine"; }
  static analytics::RESULT ReadDefaultConfiguration(const std::string& path, std::string& text) {
    analytics::ProfileDoc doc;
    if (!doc.ParseFile(path)) {
      return analytics::F_FAILED;
    }
    text = doc.DumpToString();
    return analytics::A_OK;
  }
};

using FactoryImpl = analytics::engines::EngineFactory<EngineTraits>;

}  // namespace abandonedobject_engine

SCENA_EXPORT_FACTORY(abandonedobject_engine::FactoryImpl)
