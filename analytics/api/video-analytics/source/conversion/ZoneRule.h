#pragma once

#include <string>

#include "analytics/Event.h"
#include "analytics/types/Point.h"

namespace profile_conversion {

// What every zone of a region behaviour has: a name, the alarm switch, its
// severity, a dwell time and the vertices. Values pass through unchecked.
// Plain value.
class ZoneRule {
 public:
  std::string Name() const { return m_name; }
  void Name(const std::string& name) { m_name = name; }
  bool EnableAlarm() const { return m_enableAlarm; }
  void EnableAlarm(bool enable) { m_enableAlarm = enable; }
  analytics::AlarmSeverity Severity() const { return m_severity; }
  void Severity(analytics::AlarmSeverity severity) { m_severity = severity; }
  int DwellTime() const { return m_dwellTime; }
  void DwellTime(int time) { m_dwellTime = time; }
  const analytics::types::Points& Zone() const { return m_zone; }
  void Zone(const analytics::types::Points& zone) { m_zone = zone; }

 private:
  std::string m_name;
  bool m_enableAlarm = false;
  analytics::AlarmSeverity m_severity = analytics::Minor;
  int m_dwellTime = 5;
  analytics::types::Points m_zone;
};

}  // namespace profile_conversion
