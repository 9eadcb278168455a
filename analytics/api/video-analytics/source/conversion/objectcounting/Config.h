#pragma once

#include <string>

#include "analytics/types/Point.h"
#include "conversion/RuleSet.h"
#include "conversion/ZoneRule.h"

namespace profile_conversion::objectcounting {

// One counting zone, or a counting line of two points. Values pass through
// unchecked. Plain value.
class Rule : public ZoneRule {
 public:
  int Direction() const { return m_direction; }
  void Direction(int direction) { m_direction = direction; }
  int AlarmOnCount() const { return m_alarmOnCount; }
  void AlarmOnCount(int count) { m_alarmOnCount = count; }
  bool ResetCounterOnAlarm() const { return m_resetCounterOnAlarm; }
  void ResetCounterOnAlarm(bool reset) { m_resetCounterOnAlarm = reset; }

 private:
  int m_direction = 8;  // an analytics::types::Direction value, Any
  int m_alarmOnCount = 1;
  bool m_resetCounterOnAlarm = false;
};

using Rules = RuleSet<Rule>::Rules;

// The object counting behaviour: its zones, in document order, the average
// object size all of them share (two corner points) and whether it is active
// in the profile.
class Config : public RuleSet<Rule> {
 public:
  bool Active() const { return m_active; }
  void Active(bool active) { m_active = active; }
  const analytics::types::Line& AvgObjectSize() const { return m_avgObjectSizeFilter; }
  void AvgObjectSize(const analytics::types::Line& size) { m_avgObjectSizeFilter = size; }

  // The rule plug-in's id.
  static std::string Id();
  // The maker id: the installed plug-in's manifest alias; "" when the
  // plug-in is not installed. Read at every call.
  static std::string Alias();

 private:
  bool m_active = false;
  analytics::types::Line m_avgObjectSizeFilter = {};
};

}  // namespace profile_conversion::objectcounting
