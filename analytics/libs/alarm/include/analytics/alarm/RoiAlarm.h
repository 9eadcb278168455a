#pragma once

#include <string>

#include "analytics/Event.h"
#include "analytics/alarm/AlarmMessage.h"
#include "analytics/types/Point.h"

namespace analytics::alarm {

// One region's part of an alarm. Plain value.
class RoiAlarm {
 public:
  RoiAlarm() = default;

  const std::string& Name() const { return m_name; }
  void Name(const std::string& name) { m_name = name; }
  bool AlarmState() const { return m_alarmState; }
  void AlarmState(bool state) { m_alarmState = state; }
  AlarmSeverity Severity() const { return m_severity; }
  void Severity(AlarmSeverity severity) { m_severity = severity; }
  const AlarmMessage& Message() const { return m_message; }
  void Message(const AlarmMessage& message) { m_message = message; }
  const types::Points& Vertices() const { return m_vertices; }
  void Vertices(const types::Points& vertices) { m_vertices = vertices; }
  const types::Points& ObjectBoundingBox() const { return m_objectBoundingBox; }
  void ObjectBoundingBox(const types::Points& box) { m_objectBoundingBox = box; }

 private:
  std::string m_name;
  bool m_alarmState = false;
  AlarmSeverity m_severity = Minor;
  AlarmMessage m_message;
  types::Points m_vertices;
  types::Points m_objectBoundingBox;
};

}  // namespace analytics::alarm
