#include "BehaviorAvailabilityRequest.h"

#include <algorithm>
#include <cstdint>
#include <list>

#include "AnalyticsId.h"
#include "analytics/PluginManager.h"
#include "analytics/ProfileManager.h"
#include "analytics/Settings.h"

namespace analyticsapi {

namespace {

// The manifest of an installed plug-in named by its plug-in id or maker id
// (mapped as the conversions map it, so that a maker id an engine shares
// with a rule names the rule); an empty manifest for anything else.
analytics::Manifest ManifestOf(analytics::PluginManager& plugins, const std::string& id) {
  analytics::Manifest manifest;
  const std::string pluginId = vantrelapi::AnalyticsId::AnalyticsIdFromVantrelId(id);
  if (!pluginId.empty())
    plugins.GetManifest(manifest, pluginId);
  return manifest;
}

bool Names(const analytics::Manifest& manifest, const std::string& id) {
  return !id.empty() && (id == manifest.Id() || id == manifest.Alias());
}

bool Listed(const std::list<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The engines the behaviours depend on, each once, in the order met.
analytics::ManifestArray GetEnginesForRules(analytics::PluginManager& plugins,
                                            const std::vector<analytics::Manifest>& rules) {
  analytics::ManifestArray engines;
  for (const analytics::Manifest& rule : rules) {
    for (const std::string& dependency : rule.Dependencies()) {
      const analytics::Manifest engine = ManifestOf(plugins, dependency);
      const bool known = std::any_of(engines.begin(), engines.end(),
                                     [&](const auto& m) { return m.Id() == engine.Id(); });
      if (engine.Valid() && !known)
        engines.push_back(engine);
    }
  }
  return engines;
}

struct Budget {
  std::uint32_t resAvailable = 0;
  std::uint32_t numSelectRules = 0;
  std::uint32_t maxSelectCount = 0;
};

Availability CheckBehaviorAvailability(analytics::PluginManager& plugins,
                                       const std::vector<analytics::Manifest>& activeRules,
                                       const analytics::Manifest& manifest,
                                       const analytics::ManifestArray& activeEngines,
                                       const Budget& budget, bool& activeBehaviorsMoveCamera) {
  const bool active = std::any_of(activeRules.begin(), activeRules.end(),
                                  [&](const auto& m) { return m.Id() == manifest.Id(); });
  if (active) {
    if (!manifest.FixedCameraPosition())
      activeBehaviorsMoveCamera = true;
    return Active;
  }
  std::uint32_t ruleReq = manifest.ResourceRequirement();
  for (const std::string& dependency : manifest.Dependencies()) {
    const bool running = std::any_of(activeEngines.begin(), activeEngines.end(),
                                     [&](const auto& m) { return Names(m, dependency); });
    if (!running)
      ruleReq += ManifestOf(plugins, dependency).ResourceRequirement();
  }
  return ruleReq <= budget.resAvailable && budget.numSelectRules < budget.maxSelectCount
             ? Available
             : Unavailable;
}

}  // namespace

int BehaviorAvailabilityRequest::GetAvailabilities(const std::vector<std::string>& activeRules) {
  m_availabilities.clear();
  m_hiddenAvailabilities.clear();
  analytics::PluginManager plugins;
  // A limit read as 0 or below, or taken to below 0 by the camera's motion
  // detection, lets nothing more be selected; it never wraps to "any".
  int maxSelectCount = analytics::Settings::GetValue("//maxSelectableRules/numberOfCount", 2);
  const bool countOnlyConfigurable =
      analytics::Settings::GetValue("//maxSelectableRules/countOnlyConfigurable", 0) != 0;

  std::vector<analytics::Manifest> active;
  for (const std::string& id : activeRules)
    active.push_back(ManifestOf(plugins, id));
  const analytics::ManifestArray activeEngines = GetEnginesForRules(plugins, active);
  std::uint32_t activeReq = 0;
  for (const analytics::Manifest& engine : activeEngines)
    activeReq += engine.ResourceRequirement();

  const std::list<std::string> nonUserConfigurables =
      analytics::Settings::GetValues("//nonUserConfigurableRules/id");
  Budget budget;
  for (const analytics::Manifest& manifest : active) {
    activeReq += manifest.ResourceRequirement();
    if (!Listed(nonUserConfigurables, manifest.Id()))
      ++budget.numSelectRules;
  }
  if (!countOnlyConfigurable && GetProfileManager()->GetMDActiveState())
    --maxSelectCount;
  budget.maxSelectCount = maxSelectCount > 0 ? static_cast<std::uint32_t>(maxSelectCount) : 0;
  const std::uint32_t maxResource = analytics::Settings::MaxResource();
  budget.resAvailable = maxResource >= activeReq ? maxResource - activeReq : 0;

  bool activeBehaviorsMoveCamera = false;
  analytics::ManifestArray rules;
  plugins.GetRulesManifests(rules);
  for (const analytics::Manifest& manifest : rules) {
    const Availability availability = CheckBehaviorAvailability(
        plugins, active, manifest, activeEngines, budget, activeBehaviorsMoveCamera);
    (Listed(nonUserConfigurables, manifest.Id()) ? m_hiddenAvailabilities : m_availabilities)
        .emplace_back(manifest, availability);
  }
  if (!activeRules.empty())
    RemoveFixedNoFixedBehaviors(m_availabilities, activeBehaviorsMoveCamera);
  return 0;
}

AvailabilityList BehaviorAvailabilityRequest::BehaviorAvailabilities(
    AvailabilityList& hidden) const {
  hidden = m_hiddenAvailabilities;
  return m_availabilities;
}

void BehaviorAvailabilityRequest::RemoveFixedNoFixedBehaviors(AvailabilityList& availabilities,
                                                              bool activeBehaviorsMoveCamera) {
  for (auto& [manifest, availability] : availabilities) {
    if (manifest.FixedCameraPosition() == activeBehaviorsMoveCamera)
      availability = Unavailable;
  }
}

int GetBehaviorAvailabilityRequest::DoExecute() {
  std::vector<std::string> ids;
  if (m_profileId >= 0)
    GetProfileManager()->GetActiveRules(m_profileId, ids);
  return GetAvailabilities(ids);
}

int GetBehaviorAvailability2Request::DoExecute() {
  return GetAvailabilities(m_activeBehaviors);
}

}  // namespace analyticsapi
