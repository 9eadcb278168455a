#pragma once

#include <map>
#include <string>

#include "tavik/msgbus/IMessageHandler.h"
#include "tavik/msgbus/MsgMatcher.h"
#include "tavik/osa/Mutex.h"

namespace tavik::msgbus {

// The handler table of one connection: (interface, member) -> handlers, in
// registration order per key. Handlers are not owned.
//
// Thread-safe: every operation holds the table's recursive lock, also while
// handlers run, so a handler may register or remove handlers (itself
// included) from inside HandleMessage; registrations from other threads wait
// for the running handler.
class MessageDispatcher {
 public:
  MessageDispatcher();
  ~MessageDispatcher();
  MessageDispatcher(const MessageDispatcher&) = delete;
  MessageDispatcher& operator=(const MessageDispatcher&) = delete;

  // Runs the handlers registered for the message's interface and member (and
  // kind); true when at least one was found. A handler's exception is logged
  // and, when the message expects a response, answered with an error reply
  // "org.freedesktop.DBus.Error.Failed" carrying its text ("unknown" for a
  // non-standard exception); the next handler then runs.
  bool DispatchMessage(IMsgBus& bus, const MsgBusMsg& msg);
  void AddMessageHandler(const std::string& member, const std::string& interface,
                         IMessageHandler* handler, MessageKind kind = MessageKind::kAny);
  // The first registration of `handler` in table order; false (strings
  // untouched) when there is none.
  bool GetNameAndInterfaceForHandler(std::string& member, std::string& interface,
                                     IMessageHandler* handler) const;
  void RemoveMessageHandler(IMessageHandler* handler);

 private:
  struct Entry {
    IMessageHandler* handler;
    MessageKind kind;
  };
  bool IsRegistered(const MsgMatcher& key, IMessageHandler* handler) const;

  mutable tavik::osa::Mutex mutex_;
  std::multimap<MsgMatcher, Entry> table_;  // Guarded by mutex_.
};

}  // namespace tavik::msgbus
