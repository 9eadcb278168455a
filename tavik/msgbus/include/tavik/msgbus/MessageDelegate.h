#pragma once

#include <string>

#include "tavik/msgbus/IMessageHandler.h"
#include "tavik/msgbus/IMsgBus.h"

namespace tavik::msgbus {

// A handler that forwards each message to a member function of an object (not
// owned). Registers itself on construction and unregisters on destruction;
// the connection must outlive it.
template <class T>
class MessageDelegate : public IMessageHandler {
 public:
  using Method = void (T::*)(IMsgBus&, const MsgBusMsg&);

  MessageDelegate(IMsgBus* bus, const std::string& member, const std::string& interface, T* object,
                  Method method)
      : bus_(bus), object_(object), method_(method) {
    bus_->RegisterMessageHandler(member, interface, this);
  }
  ~MessageDelegate() override {
    if (bus_ != nullptr)
      bus_->UnregisterMessageHandler(this);
  }
  MessageDelegate(const MessageDelegate&) = delete;
  MessageDelegate& operator=(const MessageDelegate&) = delete;

  void HandleMessage(IMsgBus& bus, const MsgBusMsg& msg) override { (object_->*method_)(bus, msg); }

 private:
  IMsgBus* bus_;
  T* object_;
  Method method_;
};

}  // namespace tavik::msgbus
