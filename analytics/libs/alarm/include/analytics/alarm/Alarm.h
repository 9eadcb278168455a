#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "analytics/alarm/RoiAlarm.h"

namespace analytics::alarm {

// The alarm an event sink raises when a rule fires or clears: its behaviour,
// its profile and one entry per region. Plain value.
class Alarm {
 public:
  Alarm() = default;

  std::string BehaviorId() const { return m_behaviorId; }
  void BehaviorId(const std::string& id) { m_behaviorId = id; }
  std::string BehaviorName() const { return m_behaviorName; }
  void BehaviorName(const std::string& name) { m_behaviorName = name; }
  std::string ProfileName() const { return m_profileName; }
  void ProfileName(const std::string& name) { m_profileName = name; }

  void AddAlarm(const RoiAlarm& alarm) { m_alarms.push_back(alarm); }
  const std::vector<RoiAlarm>& Alarms() const { return m_alarms; }
  std::size_t Size() const { return m_alarms.size(); }
  // Throws the character string "Out of bound" for an index not below Size().
  const RoiAlarm& GetRoiAlarm(std::size_t index) const;
  // True when any region is in alarm.
  bool State() const;

 private:
  std::string m_behaviorId;
  std::string m_behaviorName;
  std::string m_profileName;
  std::vector<RoiAlarm> m_alarms;
};

}  // namespace analytics::alarm
