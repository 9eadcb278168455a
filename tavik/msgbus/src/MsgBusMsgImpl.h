#pragma once

#include <dbus/dbus.h>

namespace tavik::msgbus {

// The bus library's message behind a MsgBusMsg.
class MsgBusMsgImpl {
 public:
  // `owned`: this object holds one reference to `message` (taken over from
  // the caller) and drops it on destruction; otherwise the message is only
  // borrowed for the time of a dispatch. Null throws
  // "MsgBusMsg: Trying to create msg from null ptr!".
  MsgBusMsgImpl(DBusMessage* message, bool owned);
  ~MsgBusMsgImpl();
  MsgBusMsgImpl(const MsgBusMsgImpl&) = delete;
  MsgBusMsgImpl& operator=(const MsgBusMsgImpl&) = delete;

  DBusMessage* message() const { return message_; }

 private:
  DBusMessage* message_;
  bool owned_;
};

// Bus library checks that would otherwise end the process on bad input.
bool IsValidUtf8(const char* text);

}  // namespace tavik::msgbus
