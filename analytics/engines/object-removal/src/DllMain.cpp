// The library's entry point: CreateFactory of the object removal engine.

#include "Plugin.h"
#include "Manifest.h"
#include "analytics/PluginEntry.h"
#include "analytics/ProfileDoc.h"
#include "analytics/engines/EngineShell.h"

namespace objectremoval_engine {

struct EngineTraits {
  using Plugin = objectremoval_engine::Plugin;
  static const analytics::Manifest& TheManifest() { return Manifest::TheManifest; }
  static bool Supports(const std::string& id) { return Manifest::Supports(id); }
  static std::string DefaultConfigPath() { return Manifest::DefaultConfigPath(); }
  static const char* Name() { return "objectremoval engine"; }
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

}  // namespace objectremoval_engine

SCENA_EXPORT_FACTORY(objectremoval_engine::FactoryImpl)
