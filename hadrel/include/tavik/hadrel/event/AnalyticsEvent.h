#pragma once

#include "tavik/hadrel/Event.h"

namespace tavik::hadrel::event {

// An analytics alert from the message bus, class 0, described as
// "{Event: AnalyticsEvent}".
class AnalyticsEvent : public Event {
 public:
  explicit AnalyticsEvent(const Data& data) : Event(data, 0) {}
  std::string Describe() const override { return "{Event: AnalyticsEvent}"; }
};

}  // namespace tavik::hadrel::event
