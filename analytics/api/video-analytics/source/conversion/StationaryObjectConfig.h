#pragma once

#include <string>
#include <vector>

#include "AnalyticsId.h"
#include "analytics/types/Point.h"
#include "conversion/RuleSet.h"
#include "conversion/ZoneRule.h"

namespace profile_conversion {

// One zone of a behaviour that watches objects staying in the scene
// (abandoned object, stopped vehicle): its alarm delay besides what every
// zone has. Values pass through unchecked. Plain value.
class StationaryObjectRule : public ZoneRule {
 public:
  int AlarmDelay() const { return m_alarmDelay; }
  void AlarmDelay(int delay) { m_alarmDelay = delay; }

 private:
  int m_alarmDelay = 3;
};

// Such a behaviour: its zones, in document order, whether it is active in
// the profile, and the engine's advanced mode, sensitivity, the two corners
// of the smallest and of the largest object of interest and the image areas
// left out. `Behaviour` gives the rule plug-in's id (static std::string
// Id()). Not copyable; one thread at a time.
template <class Behaviour>
class StationaryObjectConfig : public RuleSet<StationaryObjectRule> {
 public:
  using Polygon = analytics::types::Points;

  bool Active() const { return m_active; }
  void Active(bool active) { m_active = active; }
  bool AdvancedMode() const { return m_advancedMode; }
  void AdvancedMode(bool advanced) { m_advancedMode = advanced; }
  int Sensitivity() const { return m_sensitivity; }
  void Sensitivity(int sensitivity) { m_sensitivity = sensitivity; }
  const analytics::types::Line& MinSizeFilter() const { return m_minSizeFilter; }
  void MinSizeFilter(const analytics::types::Line& points) { m_minSizeFilter = points; }
  const analytics::types::Line& MaxSizeFilter() const { return m_maxSizeFilter; }
  void MaxSizeFilter(const analytics::types::Line& points) { m_maxSizeFilter = points; }
  std::vector<Polygon> ExcludeZones() const { return m_excludeZones; }
  void ExcludeZones(const std::vector<Polygon>& zones) { m_excludeZones = zones; }
  // Also an empty polygon.
  void AddExcludeZone(const Polygon& zone) { m_excludeZones.push_back(zone); }

  // The rule plug-in's id.
  static std::string Id() { return Behaviour::Id(); }
  // The maker id: the installed plug-in's manifest alias; "" when the
  // plug-in is not installed. Read at every call.
  static std::string Alias() { return vantrelapi::AnalyticsId::VantrelIdFromAnalyticsId(Id()); }

 private:
  bool m_active = false;
  bool m_advancedMode = false;
  int m_sensitivity = 5;
  analytics::types::Line m_minSizeFilter = {};
  analytics::types::Line m_maxSizeFilter = {};
  std::vector<Polygon> m_excludeZones;
};

}  // namespace profile_conversion
