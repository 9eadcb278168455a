#pragma once

#include <string>

#include "tavik/msgbus/IMessageHandler.h"

namespace tavik::msgbus {

class MsgBusMsg;

// A program's connection to the system bus as the rest of the system sees
// it. Every operation may be called from any thread; failures throw
// tavik::osa::Exception unless said otherwise.
class IMsgBus {
 public:
  virtual ~IMsgBus() = default;
  // Sends without waiting; sets the no-reply flag on `msg` itself.
  virtual void SendMsg(const MsgBusMsg& msg) = 0;
  // Sends a call and blocks up to `timeoutMs` (-1: the bus library's
  // default) for its reply, stored as a new method return in `reply` (owned
  // by the caller). An error reply, a time-out or an unknown destination
  // throws "DBUS call <interface>::<member> failed: <message>"; `reply` is
  // then untouched.
  virtual void SendMsgWaitForReply(const MsgBusMsg& msg, MsgBusMsg*& reply, int timeoutMs) = 0;
  virtual void SendReply(const MsgBusMsg& msg) = 0;
  // Starts dispatching incoming messages to the registered handlers.
  virtual void StartServer() = 0;
  // Claims `name`, then starts dispatching.
  virtual void StartServer(const std::string& name) = 0;
  // Stops dispatching; must not be called from a handler of this connection.
  virtual void StopServer() = 0;
  // Stops dispatching, then releases `name`.
  virtual void StopServer(const std::string& name) = 0;
  virtual void RegisterDestinationName(const std::string& name) = 0;
  // Failures are logged, never thrown.
  virtual void UnregisterDestinationName(const std::string& name) = 0;
  virtual bool IsRunning() const = 0;
  // Runs `handler` (not owned) for every message of `interface` and `member`.
  virtual void RegisterMessageHandler(const std::string& member, const std::string& interface,
                                      IMessageHandler* handler) = 0;
  // Removes every registration of `handler`. Never throws.
  virtual void UnregisterMessageHandler(IMessageHandler* handler) = 0;
  // As RegisterMessageHandler, for messages of one kind only. The default
  // ignores the kind.
  virtual void RegisterMessageHandlerFor(MessageKind kind, const std::string& member,
                                         const std::string& interface, IMessageHandler* handler) {
    (void)kind;
    RegisterMessageHandler(member, interface, handler);
  }
};

}  // namespace tavik::msgbus
