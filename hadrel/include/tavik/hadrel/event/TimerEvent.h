#pragma once

#include "tavik/hadrel/Event.h"

namespace tavik::hadrel::event {

// A timer's periodic event, class 0, described as "{Event: TimerEvent}".
class TimerEvent : public Event {
 public:
  explicit TimerEvent(const Data& data) : Event(data, 0) {}
  std::string Describe() const override { return "{Event: TimerEvent}"; }
};

}  // namespace tavik::hadrel::event
