#include "Manifest.h"

#include "analytics/PluginManager.h"
#include "analytics/SharedLibrary.h"

namespace objectremoval_engine {

const analytics::Manifest Manifest::TheManifest(
    "com.vantrel.engine.objectremoval", "Object Removal Engine by Vantrel",
    "Detects removed objects in areas of interest.", "Video", true, 20000,
    "urn:vantrel-com:AlgorithmId:ObjectRemovalEngine:1", false);

bool Manifest::Supports(const std::string& id) {
  return !id.empty() && (id == TheManifest.Id() || id == TheManifest.Alias());
}

namespace {

std::string HomeFile(const char* name) {
  analytics::PluginManager manager;
  return manager.PluginHome(Manifest::TheManifest.Id()) +
         analytics::SharedLibrary::PathSeparator() + name;
}

}  // namespace

std::string Manifest::DefaultConfigPath() { return HomeFile(kDefaultConfigPath); }
std::string Manifest::ConstantTablePath() { return HomeFile(kConstantTablePath); }
std::string Manifest::SensitivityTablePath() { return HomeFile(kParametersPath); }

}  // namespace objectremoval_engine
