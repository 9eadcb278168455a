#pragma once

#include "tavik/hadrel/Event.h"

namespace tavik::hadrel::event {

// An analytics alert from the message bus, class 0, described as
// "{Event: MsgBusEvent}".
class MsgBusEvent : public Event {
 public:
  explicit MsgBusEvent(const Data& data) : Event(data, 0) {}
  std::string Describe() const override { return "{Event: MsgBusEvent}"; }
};

}  // namespace tavik::hadrel::event
