#pragma once

#include <string>

#include "conversion/RuleSet.h"
#include "conversion/ZoneRule.h"

namespace profile_conversion::objectremoval {

// One zone watched for removed objects: its alarm delay besides what every
// zone has. Values pass through unchecked. Plain value.
class Rule : public ZoneRule {
 public:
  int AlarmDelay() const { return m_alarmDelay; }
  void AlarmDelay(int delay) { m_alarmDelay = delay; }

 private:
  int m_alarmDelay = 3;
};

using Rules = RuleSet<Rule>::Rules;

// The object removal behaviour: its zones, in document order, whether it is
// active in the profile, and the engine's advanced mode and sensitivity.
class Config : public RuleSet<Rule> {
 public:
  bool Active() const { return m_active; }
  void Active(bool active) { m_active = active; }
  bool AdvancedMode() const { return m_advancedMode; }
  void AdvancedMode(bool advanced) { m_advancedMode = advanced; }
  int Sensitivity() const { return m_sensitivity; }
  void Sensitivity(int sensitivity) { m_sensitivity = sensitivity; }

  // The rule plug-in's id.
  static std::string Id();
  // The maker id: the installed plug-in's manifest alias; "" when the
  // plug-in is not installed. Read at every call.
  static std::string Alias();

 private:
  bool m_active = false;
  bool m_advancedMode = false;
  int m_sensitivity = 5;
};

}  // namespace profile_conversion::objectremoval
