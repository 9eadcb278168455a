#pragma once

#include <string>

#include "analytics/Event.h"

namespace profile_conversion::camerasabotage {

// The camera sabotage behaviour: an alarm delay and a severity, no zones.
// Plain value.
class Config {
 public:
  bool Active() const { return m_active; }
  void Active(bool active) { m_active = active; }
  int AlarmDelay() const { return m_alarmDelay; }
  void AlarmDelay(int delay) { m_alarmDelay = delay; }
  analytics::AlarmSeverity Severity() const { return m_severity; }
  void Severity(analytics::AlarmSeverity severity) { m_severity = severity; }

  // The plug-in id.
  static std::string Id();
  // The maker id: the installed plug-in's manifest alias; "" when the
  // plug-in is not installed. Read at every call.
  static std::string Alias();

 private:
  bool m_active = false;
  int m_alarmDelay = 3;
  analytics::AlarmSeverity m_severity = analytics::Minor;
};

}  // namespace profile_conversion::camerasabotage
