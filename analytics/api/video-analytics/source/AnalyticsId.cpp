#include "AnalyticsId.h"

#include "analytics/Manifest.h"
#include "analytics/PluginManager.h"
#include "conversion/sceneanalyzer/Config.h"

namespace vantrelapi {
namespace {

// The installed plug-in the id names, as AnalyticsIdFromVantrelId describes;
// an invalid manifest when there is none.
analytics::Manifest FindPlugin(const std::string& id) {
  if (id.empty()) {
    return analytics::Manifest();
  }
  analytics::PluginManager manager;
  analytics::ManifestArray all;
  manager.GetManifests(all);
  for (const analytics::Manifest& manifest : all) {
    if (manifest.Id() == id) {
      return manifest;
    }
  }
  analytics::ManifestArray rules;
  manager.GetRulesManifests(rules);
  for (const analytics::Manifest& manifest : rules) {
    if (manifest.Alias() == id) {
      return manifest;
    }
  }
  for (const analytics::Manifest& manifest : all) {
    if (manifest.Alias() == id) {
      return manifest;
    }
  }
  return analytics::Manifest();
}

}  // namespace

std::string AnalyticsId::SceneAnalyzerId() {
  return "com.vantrel.engine.sceneanalyzer";
}

std::string AnalyticsId::AnalyticsIdFromVantrelId(const std::string& id) {
  const analytics::Manifest manifest = FindPlugin(id);
  return manifest.Valid() ? manifest.Id() : std::string();
}

std::string AnalyticsId::VantrelIdFromAnalyticsId(const std::string& id) {
  const analytics::Manifest manifest = FindPlugin(id);
  return manifest.Valid() ? manifest.Alias() : std::string();
}

}  // namespace vantrelapi
