#include "analytics/Event.h"

namespace analytics {

Event::Event(const std::string& id, const std::string& name, const TimeStamp& timeStamp)
    : m_id(id), m_name(name), m_timeStamp(timeStamp) {}

}  // namespace analytics
