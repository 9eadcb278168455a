#pragma once

#include <string>

#include "analytics/types/Point.h"
#include "conversion/RuleSet.h"
#include "conversion/ZoneRule.h"

namespace profile_conversion::loitering {

// One loitering zone. Values pass through unchecked. Plain value.
class Rule : public ZoneRule {
 public:
  int AlarmDelay() const { return m_alarmDelay; }
  void AlarmDelay(int delay) { m_alarmDelay = delay; }

 private:
  int m_alarmDelay = 300;
};

using Rules = RuleSet<Rule>::Rules;

// The loitering behaviour: its zones, in document order, and whether it is
// active in the profile.
class Config : public RuleSet<Rule> {
 public:
  bool Active() const { return m_active; }
  void Active(bool active) { m_active = active; }

  // The rule plug-in's id.
  static std::string Id();
  // The maker id: the installed plug-in's manifest alias; "" when the
  // plug-in is not installed. Read at every call.
  static std::string Alias();

 private:
  bool m_active = false;
};

}  // namespace profile_conversion::loitering
