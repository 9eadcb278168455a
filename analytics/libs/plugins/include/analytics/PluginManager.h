#pragma once

#include <string>
#include <vector>

#include "analytics/Interface.h"
#include "analytics/Manifest.h"

namespace analytics {

enum tagPluginType {
  MediaSourcePlugin = 0,
  EnginePlugin = 1,
  RulePlugin = 2,
  EventSinkPlugin = 3,
  AllPlugin = 4,
};
typedef tagPluginType PluginType;

// The installed analytics plug-ins. The repository of the analytics settings
// is scanned once per process, at the first construction; factories are made
// on first request and cached until process exit. Thread-safe: the scan and
// the factory cache are guarded, the entries never change after the scan.
// Look-ups take a manifest id or alias; the first entry in scan order wins.
class PluginManager {
 public:
  PluginManager();
  ~PluginManager();

  void GetManifests(ManifestArray& list);
  void GetManifests(ManifestArray& list, PluginType type);
  void GetRulesManifests(ManifestArray& list);
  void GetEnginesManifests(ManifestArray& list);
  // Leaves `manifest` unchanged when no entry has the id.
  void GetManifest(Manifest& manifest, const std::string& id);
  // One reference for the caller, or null; a failure is retried next time.
  IFactory* GetFactory(const std::string& id);
  std::string PluginHome(const std::string& id);
  std::string GetDefaultConfiguration(const std::string& id);
  std::string GetVantrelDefaultConfiguration(const std::string& id);
  // Sum over the entries whose manifest id (not alias) is listed; each once.
  unsigned GetResourceRequirement(const std::vector<std::string>& ids);
};

}  // namespace analytics
