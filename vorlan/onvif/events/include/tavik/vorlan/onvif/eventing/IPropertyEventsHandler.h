#pragma once

#include <vector>

namespace tavik::vorlan::onvif::eventing {

class Message;

// A service with property (state) topics: reports the current state of each
// as a message, which a new or synchronised subscription receives first.
// Called under the subscription manager's lock; may publish again on the
// same thread.
class IPropertyEventsHandler {
 public:
  virtual std::vector<Message> GetPropertyEvents() = 0;
  virtual ~IPropertyEventsHandler() = default;
};

}  // namespace tavik::vorlan::onvif::eventing
