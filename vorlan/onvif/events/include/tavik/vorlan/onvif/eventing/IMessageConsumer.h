#pragma once

#include <vector>

namespace tavik::vorlan::onvif::eventing {

class Message;

// Receives published event messages (the subscription manager, and each
// subscription inside it).
class IMessageConsumer {
 public:
  virtual void OnMessageList(const std::vector<Message>& messages) = 0;
  virtual ~IMessageConsumer() = default;
};

}  // namespace tavik::vorlan::onvif::eventing
