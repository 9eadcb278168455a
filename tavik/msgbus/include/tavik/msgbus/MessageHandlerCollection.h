#pragma once

#include <deque>
#include <string>

#include "tavik/msgbus/IMessageHandler.h"

namespace tavik::msgbus {

// Owns a set of handlers and keeps them registered on one connection (not
// owned; it must outlive the collection). The destructor unregisters and
// deletes them in insertion order. One owner.
//
// Unregistering waits for a handler of the collection that another thread is
// running (the dispatcher's lock is held while handlers run), so once Clear
// returns no handler of the collection runs or will run.
class MessageHandlerCollection {
 public:
  explicit MessageHandlerCollection(IMsgBus* bus);
  ~MessageHandlerCollection();
  MessageHandlerCollection(const MessageHandlerCollection&) = delete;
  MessageHandlerCollection& operator=(const MessageHandlerCollection&) = delete;

  // Takes ownership of `handler` and registers it for `interface` and
  // `member` (note the order: interface first). If the handler cannot be
  // stored it is deleted and the exception passes on; an exception of the
  // registration passes on with the handler kept.
  void AddHandler(const std::string& interface, const std::string& member,
                  IMessageHandler* handler);
  // As above, for messages of one kind only.
  void AddHandler(const std::string& interface, const std::string& member, IMessageHandler* handler,
                  MessageKind kind);

  // Unregisters and deletes every handler now, in insertion order; the
  // collection may be filled again afterwards. Never throws. An owner whose
  // handlers use its own members calls this first in its destructor, before
  // those members go.
  void Clear() noexcept;

 private:
  IMsgBus* bus_;
  std::deque<IMessageHandler*> handlers_;
};

}  // namespace tavik::msgbus
