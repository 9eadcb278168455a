#pragma once

#include <vector>

namespace tavik::vorlan {
class VorlanTime;
}  // namespace tavik::vorlan

namespace tavik::vorlan::onvif::eventing {

class Message;

// The delivery end of one subscription: a push consumer, or a waiting pull
// request. `now` and `termination` are the current time and the
// subscription's termination time for a pull answer, the epoch for a push.
// The subscription manager owns the consumers it is given.
class IMessageListConsumer {
 public:
  virtual ~IMessageListConsumer() = default;
  virtual void OnMessageList(const std::vector<Message>& messages, const VorlanTime& now,
                             const VorlanTime& termination) = 0;
};

}  // namespace tavik::vorlan::onvif::eventing
