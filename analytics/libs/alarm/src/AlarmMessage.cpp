#include "analytics/alarm/AlarmMessage.h"

namespace analytics::alarm {

void AlarmMessage::Reset() {
  m_id.clear();
  m_texts.clear();
}

std::string AlarmMessage::Description() const {
  const auto& t = m_texts;
  if (m_id == "838880800" && t.size() >= 3) {
    return t[0] + " detected: " + t[1] + " profile triggered in " + t[2] + ".";
  }
  if (m_id == "838880802" && t.size() >= 3) {
    return t[0] + " activated: " + t[1] + " objects counted in " + t[2] + ".";
  }
  if (m_id == "570445347" && t.size() >= 2) {
    return t[0] + " detected: " + t[1] +
           " profile triggered. Check camera to confirm that it is still operational.";
  }
  return std::string();
}

}  // namespace analytics::alarm
