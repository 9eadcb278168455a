#pragma once

#include <string>

#include "tavik/msgbus/IMessageHandler.h"
#include "tavik/msgbus/IMsgBus.h"

namespace tavik::msgbus {

// A handler that forwards each message to a member function of an object (not
// owned). Registers itself on construction and unregisters on Disconnect or
// destruction; the connection must outlive it while it is connected.
template <class T>
class MessageDelegate : public IMessageHandler {
 public:
  using Method = void (T::*)(IMsgBus&, const MsgBusMsg&);

  MessageDelegate(IMsgBus* bus, const std::string& member, const std::string& interface, T* object,
                  Method method)
      : bus_(bus), object_(object), method_(method) {
    bus_->RegisterMessageHandler(member, interface, this);
  }
  ~MessageDelegate() override { Disconnect(); }
  MessageDelegate(const MessageDelegate&) = delete;
  MessageDelegate& operator=(const MessageDelegate&) = delete;

  void HandleMessage(IMsgBus& bus, const MsgBusMsg& msg) override { (object_->*method_)(bus, msg); }

  // Unregisters from the bus while it still holds it, then forgets the bus:
  // no message reaches the object afterwards (a dispatch in progress is
  // waited for), and a second call does nothing.
  void Disconnect() {
    if (bus_ != nullptr) {
      IMsgBus* bus = bus_;
      bus_ = nullptr;
      bus->UnregisterMessageHandler(this);
    }
  }
  bool IsConnected() const { return bus_ != nullptr; }

 private:
  IMsgBus* bus_;
  T* object_;
  Method method_;
};

}  // namespace tavik::msgbus
