#pragma once

#include <string>

#include "analytics/types/Point.h"

namespace objectremoval_engine {

// One watched region of the profile: a name, its alarm delay and dwell time
// in seconds and its polygon on the 0..10000 scale. Value type. A region
// read without those items takes 5 s and 30 s.
class RegionOfInterest {
 public:
  static constexpr int kDefaultAlarmDelay = 5;
  static constexpr int kDefaultDwellTime = 30;

  const std::string& Name() const { return m_name; }
  void SetName(const std::string& name) { m_name = name; }
  int AlarmDelay() const { return m_alarmDelay; }
  void SetAlarmDelay(int seconds) { m_alarmDelay = seconds; }
  int DwellTime() const { return m_dwellTime; }
  void SetDwellTime(int seconds) { m_dwellTime = seconds; }
  analytics::types::Points Points() const { return m_points; }
  void SetPoints(const analytics::types::Points& points) { m_points = points; }

 private:
  std::string m_name;
  int m_alarmDelay = kDefaultAlarmDelay;
  int m_dwellTime = kDefaultDwellTime;
  analytics::types::Points m_points;
};

}  // namespace objectremoval_engine
