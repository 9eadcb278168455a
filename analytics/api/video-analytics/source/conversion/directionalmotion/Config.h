#pragma once

#include <string>

#include "conversion/RuleSet.h"
#include "conversion/ZoneRule.h"

namespace profile_conversion::directionalmotion {

// One watched zone: the direction whose crossing alarms (an
// analytics::types::Direction value) and the zone's sensitivity besides
// what every zone has. Values pass through unchecked. Plain value.
class Rule : public ZoneRule {
 public:
  int Direction() const { return m_direction; }
  void Direction(int direction) { m_direction = direction; }
  int Sensitivity() const { return m_sensitivity; }
  void Sensitivity(int sensitivity) { m_sensitivity = sensitivity; }

 private:
  int m_direction = 0;  // North
  int m_sensitivity = 5;
};

using Rules = RuleSet<Rule>::Rules;

// The directional motion behaviour: its zones, in document order, whether
// it is active in the profile, and the engine's advanced mode, sensitivity
// and object speed.
class Config : public RuleSet<Rule> {
 public:
  bool Active() const { return m_active; }
  void Active(bool active) { m_active = active; }
  bool AdvancedMode() const { return m_advancedMode; }
  void AdvancedMode(bool advanced) { m_advancedMode = advanced; }
  int Sensitivity() const { return m_sensitivity; }
  void Sensitivity(int sensitivity) { m_sensitivity = sensitivity; }
  int ObjectSpeed() const { return m_objectSpeed; }
  void ObjectSpeed(int speed) { m_objectSpeed = speed; }

  // The rule plug-in's id.
  static std::string Id();
  // The maker id: the installed plug-in's manifest alias; "" when the
  // plug-in is not installed. Read at every call.
  static std::string Alias();

 private:
  bool m_active = false;
  bool m_advancedMode = false;
  int m_sensitivity = 5;
  int m_objectSpeed = 5;
};

}  // namespace profile_conversion::directionalmotion
