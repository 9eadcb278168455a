#include "analytics/alarm/Alarm.h"

namespace analytics::alarm {

const RoiAlarm& Alarm::GetRoiAlarm(std::size_t index) const {
  if (index >= m_alarms.size()) {
    throw "Out of bound";
  }
  return m_alarms[index];
}

bool Alarm::State() const {
  for (const RoiAlarm& roi : m_alarms) {
    if (roi.AlarmState()) {
      return true;
    }
  }
  return false;
}

}  // namespace analytics::alarm
