#pragma once

#include <string>

#include "analytics/alarm/Alarm.h"

namespace analytics::alarm {

// Writes an alarm as the analyticAlarm XML element the alarm event sink
// forwards: one line, no XML declaration.
class Serializer {
 public:
  Serializer() = delete;
  Serializer(const Serializer&) = delete;
  Serializer& operator=(const Serializer&) = delete;

  // Replaces `output` and returns true when the element was written; false
  // (output untouched or empty) otherwise. Throws nothing.
  static bool Serialize(const Alarm& alarm, std::string& output);
};

}  // namespace analytics::alarm
