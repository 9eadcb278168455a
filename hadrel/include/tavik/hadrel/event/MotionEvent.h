#pragma once

#include "tavik/hadrel/Event.h"

namespace tavik::hadrel::event {

// An event read from the event FIFO, whatever its type; class 0, described
// as "{Event: MotionEvent}".
class MotionEvent : public Event {
 public:
  explicit MotionEvent(const Data& data) : Event(data, 0) {}
  std::string Describe() const override { return "{Event: MotionEvent}"; }
};

}  // namespace tavik::hadrel::event
