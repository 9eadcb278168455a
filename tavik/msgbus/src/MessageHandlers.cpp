#include "tavik/msgbus/MessageHandler.h"
#include "tavik/msgbus/MessageHandlerCollection.h"
#include "tavik/msgbus/MsgBusUtil.h"

namespace tavik::msgbus {

VoidMessageHandler0::VoidMessageHandler0(tavik::core::IVoidDelegate0* delegate)
    : delegate_(delegate) {}

VoidMessageHandler0::~VoidMessageHandler0() = default;

void VoidMessageHandler0::HandleMessage(IMsgBus& /*bus*/, const MsgBusMsg& /*msg*/) {
  delegate_->Call();
}

IMessageHandler* CreateHandler(tavik::core::IVoidDelegate0* delegate) {
  return new VoidMessageHandler0(delegate);
}

MessageHandlerCollection::MessageHandlerCollection(IMsgBus* bus) : bus_(bus) {}

MessageHandlerCollection::~MessageHandlerCollection() {
  Clear();
}

void MessageHandlerCollection::Clear() noexcept {
  while (!handlers_.empty()) {
    IMessageHandler* handler = handlers_.front();
    try {
      bus_->UnregisterMessageHandler(handler);
    } catch (...) {
      // The connection's unregistration does not throw; should another
      // implementation do so, the handler may still be registered and so
      // must not be deleted: it is left behind, as are the ones after it.
      handlers_.clear();
      return;
    }
    handlers_.pop_front();
    delete handler;
  }
}

void MessageHandlerCollection::AddHandler(const std::string& interface, const std::string& member,
                                          IMessageHandler* handler) {
  AddHandler(interface, member, handler, MessageKind::kAny);
}

void MessageHandlerCollection::AddHandler(const std::string& interface, const std::string& member,
                                          IMessageHandler* handler, MessageKind kind) {
  try {
    handlers_.push_back(handler);
  } catch (...) {
    delete handler;
    throw;
  }
  if (kind == MessageKind::kAny) {
    bus_->RegisterMessageHandler(member, interface, handler);
  } else {
    bus_->RegisterMessageHandlerFor(kind, member, interface, handler);
  }
}

namespace MsgBusUtil {

void CallMethod(IMsgBus* bus, const MsgBusObjectSelector& selector, const char* member) {
  MsgBusRemoteMethod call(selector, member);
  bus->SendMsg(call);
}

void SendSignal(IMsgBus* bus, const char* interface, const char* path, const char* member) {
  MsgBusSignal signal(path, interface, member);
  bus->SendMsg(signal);
}

}  // namespace MsgBusUtil

}  // namespace tavik::msgbus
