#include "tavik/hadrel/Event.h"

#include <ctime>

#include "tavik/hadrel/Clock.h"
#include "tavik/osa/Exception.h"

namespace tavik::hadrel {

Event::Event(const Data& data) : Event(data, 0) {}

Event::Event(const Data& data, int event_class) : data_(data), event_class_(event_class) {}

Event::~Event() = default;

std::string Event::Describe() const {
  return "{Event: generic}";
}

const std::string& Event::GetEventType() const {
  const auto it = data_.find("eventType");
  if (it == data_.end()) {
    throw tavik::osa::Exception("Missing eventType");
  }
  return it->second;
}

void Event::Stamp() {
  const std::time_t now = Clock::Now();
  // The zone may have been changed since the last event.
  tzset();
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  if (std::strftime(buffer, sizeof buffer, "%X", &local) == 0) {
    buffer[0] = '\0';
  }
  data_["Timestamp"] = buffer;
  if (std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S+00:00", &local) == 0) {
    buffer[0] = '\0';
  }
  data_["FormattedTime"] = buffer;
}

}  // namespace tavik::hadrel
