#pragma once

#include <memory>
#include <type_traits>

#include "tavik/core/Delegate.h"
#include "tavik/msgbus/IMessageHandler.h"
#include "tavik/msgbus/IMsgBus.h"
#include "tavik/msgbus/MsgBusMsg.h"

namespace tavik::msgbus {

// Handlers that bind a delegate (owned) to a message: they read the
// arguments (a record reads its fields in order), call the delegate and, for
// those with a result, send the method return carrying it. A read that does
// not fit throws the reader's type-check exception out of HandleMessage.

template <class R>
class MessageHandler0 : public IMessageHandler {
 public:
  explicit MessageHandler0(tavik::core::IDelegate0<R>* delegate) : delegate_(delegate) {}
  ~MessageHandler0() override = default;
  void HandleMessage(IMsgBus& bus, const MsgBusMsg& msg) override {
    R result = delegate_->Call();
    std::unique_ptr<MsgBusMsg> reply(msg.MakeReplyMsg());
    *reply << result;
    bus.SendReply(*reply);
  }

 private:
  std::unique_ptr<tavik::core::IDelegate0<R>> delegate_;
};

template <class R, class A>
class MessageHandler1 : public IMessageHandler {
 public:
  explicit MessageHandler1(tavik::core::IDelegate1<R, A>* delegate) : delegate_(delegate) {}
  ~MessageHandler1() override = default;
  void HandleMessage(IMsgBus& bus, const MsgBusMsg& msg) override {
    A argument{};
    MsgBusMsgArgumentReader reader(msg);
    reader >> argument;
    R result = delegate_->Call(argument);
    std::unique_ptr<MsgBusMsg> reply(msg.MakeReplyMsg());
    *reply << result;
    bus.SendReply(*reply);
  }

 private:
  std::unique_ptr<tavik::core::IDelegate1<R, A>> delegate_;
};

class VoidMessageHandler0 : public IMessageHandler {
 public:
  explicit VoidMessageHandler0(tavik::core::IVoidDelegate0* delegate);
  ~VoidMessageHandler0() override;
  void HandleMessage(IMsgBus& bus, const MsgBusMsg& msg) override;

 private:
  std::unique_ptr<tavik::core::IVoidDelegate0> delegate_;
};

template <class A>
class VoidMessageHandler1 : public IMessageHandler {
 public:
  explicit VoidMessageHandler1(tavik::core::IVoidDelegate1<A>* delegate) : delegate_(delegate) {}
  ~VoidMessageHandler1() override = default;
  void HandleMessage(IMsgBus& /*bus*/, const MsgBusMsg& msg) override {
    A argument{};
    MsgBusMsgArgumentReader reader(msg);
    reader >> argument;
    delegate_->Call(argument);
  }

 private:
  std::unique_ptr<tavik::core::IVoidDelegate1<A>> delegate_;
};

template <class A, class B>
class VoidMessageHandler2 : public IMessageHandler {
 public:
  explicit VoidMessageHandler2(tavik::core::IVoidDelegate2<A, B>* delegate) : delegate_(delegate) {}
  ~VoidMessageHandler2() override = default;
  void HandleMessage(IMsgBus& /*bus*/, const MsgBusMsg& msg) override {
    A first{};
    B second{};
    MsgBusMsgArgumentReader reader(msg);
    reader >> first >> second;
    delegate_->Call(first, second);
  }

 private:
  std::unique_ptr<tavik::core::IVoidDelegate2<A, B>> delegate_;
};

// Allocates the handler that fits the delegate; the caller owns the result
// (normally handed at once to MessageHandlerCollection::AddHandler).
template <class R>
IMessageHandler* CreateHandler(tavik::core::IDelegate0<R>* delegate) {
  return new MessageHandler0<R>(delegate);
}
template <class R, class A>
IMessageHandler* CreateHandler(tavik::core::IDelegate1<R, A>* delegate) {
  return new MessageHandler1<R, A>(delegate);
}
IMessageHandler* CreateHandler(tavik::core::IVoidDelegate0* delegate);
template <class A>
IMessageHandler* CreateHandler(tavik::core::IVoidDelegate1<A>* delegate) {
  return new VoidMessageHandler1<A>(delegate);
}
template <class A, class B>
IMessageHandler* CreateHandler(tavik::core::IVoidDelegate2<A, B>* delegate) {
  return new VoidMessageHandler2<A, B>(delegate);
}

}  // namespace tavik::msgbus
