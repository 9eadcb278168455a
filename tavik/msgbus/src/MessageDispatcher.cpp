#include "tavik/msgbus/MessageDispatcher.h"

#include <dbus/dbus.h>

#include <exception>
#include <memory>
#include <vector>

#include "tavik/core/Logger.h"
#include "tavik/msgbus/IMsgBus.h"
#include "tavik/msgbus/MsgBusMsg.h"

namespace tavik::msgbus {
namespace {
tavik::core::Logger* DispatcherLogger() {
  static tavik::core::Logger* logger = tavik::core::Logger::GetLogger("MessageDispatcher");
  return logger;
}
}  // namespace
}  // namespace tavik::msgbus

namespace tavik::msgbus {

namespace {

bool KindMatches(MessageKind kind, const MsgBusMsg& msg) {
  switch (kind) {
    case MessageKind::kAny:
      return true;
    case MessageKind::kMethodCall:
      return dbus_message_get_type(msg.GetDBusMessage()) == DBUS_MESSAGE_TYPE_METHOD_CALL;
    case MessageKind::kSignal:
      return dbus_message_get_type(msg.GetDBusMessage()) == DBUS_MESSAGE_TYPE_SIGNAL;
  }
  return false;
}

}  // namespace

MessageDispatcher::MessageDispatcher() : mutex_("MessageDispatcher::_handlerMapMutex") {}

MessageDispatcher::~MessageDispatcher() = default;

bool MessageDispatcher::IsRegistered(const MsgMatcher& key, IMessageHandler* handler) const {
  auto [first, last] = table_.equal_range(key);
  for (auto it = first; it != last; ++it) {
    if (it->second.handler == handler)
      return true;
  }
  return false;
}

bool MessageDispatcher::DispatchMessage(IMsgBus& bus, const MsgBusMsg& msg) {
  const MsgMatcher key(msg.GetName(), msg.GetInterface());
  tavik::osa::MutexAutoLock lock(&mutex_);
  // The walk runs over a snapshot, and each handler is looked up again
  // before it runs: a handler may remove (and its owner delete) handlers of
  // this key, itself included, while the walk is in progress.
  std::vector<Entry> matching;
  auto [first, last] = table_.equal_range(key);
  for (auto it = first; it != last; ++it) {
    if (it->second.handler != nullptr)
      matching.push_back(it->second);
  }
  bool found = false;
  for (const Entry& entry : matching) {
    if (!IsRegistered(key, entry.handler))
      continue;
    if (!KindMatches(entry.kind, msg))
      continue;
    found = true;
    std::string failure;
    try {
      entry.handler->HandleMessage(bus, msg);
      continue;
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown";
    }
    DispatcherLogger()->Error("MessageHandler threw exception: %s", failure.c_str());
    if (dbus_message_get_type(msg.GetDBusMessage()) == DBUS_MESSAGE_TYPE_METHOD_CALL &&
        msg.IsExpectingResponse()) {
      try {
        std::unique_ptr<MsgBusMsg> error(msg.MakeErrorMsg(failure));
        bus.SendMsg(*error);
      } catch (const std::exception& e) {
        DispatcherLogger()->Error("MessageHandler threw exception: %s", e.what());
      }
    }
  }
  return found;
}

void MessageDispatcher::AddMessageHandler(const std::string& member, const std::string& interface,
                                          IMessageHandler* handler, MessageKind kind) {
  tavik::osa::MutexAutoLock lock(&mutex_);
  table_.emplace(MsgMatcher(member, interface), Entry{handler, kind});
}

bool MessageDispatcher::GetNameAndInterfaceForHandler(std::string& member, std::string& interface,
                                                      IMessageHandler* handler) const {
  tavik::osa::MutexAutoLock lock(&mutex_);
  for (const auto& [key, entry] : table_) {
    if (entry.handler == handler) {
      member = key.GetMember();
      interface = key.GetInterface();
      return true;
    }
  }
  return false;
}

void MessageDispatcher::RemoveMessageHandler(IMessageHandler* handler) {
  tavik::osa::MutexAutoLock lock(&mutex_);
  std::erase_if(table_, [handler](const auto& item) { return item.second.handler == handler; });
}

}  // namespace tavik::msgbus
