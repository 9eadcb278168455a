#include "AbandonedObjectManifest.h"

#include "analytics/PluginManager.h"
#include "analytics/SharedLibrary.h"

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

namespace {

std::string HomeFile(const char* name) {
  analytics::PluginManager manager;
  return manager.PluginHome(AbandonedObjectManifest::TheManifest.Id()) +
         analytics::SharedLibrary::PathSeparator() + name;
}

}  // namespace

std::string AbandonedObjectManifest::DefaultConfigPath() { return HomeFile(kDefaultConfigPath); }

std::string AbandonedObjectManifest::ParametersTablePath() { return HomeFile(kParametersPath); }

}  // namespace abandonedobject_engine
