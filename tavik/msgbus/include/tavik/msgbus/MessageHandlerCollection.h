#pragma once

#include <deque>
#include <string>

#include "tavik/msgbus/IMessageHandler.h"

namespace tavik::msgbus {

// Owns a set of handlers and keeps them registered on one connection (not
// owned; it must outlive the collection). The destructor unregisters and
// deletes them in insertion order. One owner.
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

 private:
  IMsgBus* bus_;
  std::deque<IMessageHandler*> handlers_;
};

}  // namespace tavik::msgbus
