#pragma once

#include "tavik/hadrel/Event.h"

namespace tavik::hadrel::event {

// The pan/tilt head has stood idle for the dwell time; class 0, described as
// "{Event: ParkEvent}".
class ParkEvent : public Event {
 public:
  explicit ParkEvent(const Data& data) : Event(data, 0) {}
  std::string Describe() const override { return "{Event: ParkEvent}"; }
};

}  // namespace tavik::hadrel::event
