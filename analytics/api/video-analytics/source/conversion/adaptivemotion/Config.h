#pragma once

#include <string>

#include "analytics/types/Point.h"
#include "conversion/RuleSet.h"
#include "conversion/ZoneRule.h"

namespace profile_conversion::adaptivemotion {

// One adaptive motion zone: a region, or a line of two points. Values pass
// through unchecked. Plain value.
class Rule : public ZoneRule {
 public:
  int Direction() const { return m_direction; }
  void Direction(int direction) { m_direction = direction; }

 private:
  int m_direction = 8;  // an analytics::types::Direction value, Any
};

using Rules = RuleSet<Rule>::Rules;

// The adaptive motion behaviour: its zones, in document order, and whether
// it is active in the profile.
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

}  // namespace profile_conversion::adaptivemotion
