#pragma once

namespace tavik::msgbus {

class IMsgBus;
class MsgBusMsg;

// Which messages a handler registration serves. kAny is the plain
// registration (any message of the interface and member); a server's method
// handlers take only method calls and a proxy's signal handlers only signals,
// so that a broadcast signal that shares a method's name never runs the
// method.
enum class MessageKind {
  kAny = 0,
  kMethodCall = 1,
  kSignal = 2,
};

// Receives the messages registered for one interface and member.
class IMessageHandler {
 public:
  virtual ~IMessageHandler() = default;
  // `bus` is the connection the message arrived on (the one to answer on);
  // `msg` is valid only during the call. Runs on the connection's listen
  // thread. Exceptions are caught by the dispatcher and, for a call that
  // expects an answer, returned to the caller as an error reply.
  virtual void HandleMessage(IMsgBus& bus, const MsgBusMsg& msg) = 0;
};

}  // namespace tavik::msgbus
