#pragma once

#include "tavik/hadrel/Event.h"

namespace tavik::hadrel::event {

// A change of an alarm input, class 1 (the class that asks for urgent moves),
// described as "{Event: AlarmEvent}".
class AlarmEvent : public Event {
 public:
  explicit AlarmEvent(const Data& data) : Event(data, 1) {}
  std::string Describe() const override { return "{Event: AlarmEvent}"; }
};

}  // namespace tavik::hadrel::event
