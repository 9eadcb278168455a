#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tavik/msgbus/MsgBusMsgArgumentReader.h"

struct DBusMessage;

namespace tavik::msgbus {

class MsgBusMsgImpl;

// One D-Bus message: header fields, typed top-level arguments appended with
// operator<<, and replies made from a received call.
//
// Every failure throws tavik::osa::Exception. Names, paths and strings are
// checked before they reach the bus library (which would end the process on
// a malformed one): a bad header value throws the setter's failure text, a
// string that is not valid UTF-8 throws the append failure text. A failed
// append keeps the arguments appended before it. Not shared between threads
// while in use.
class MsgBusMsg {
 public:
  enum MsgBusMsgType {
    Signal = 1,
    MethodCall = 2,
  };

  // A new empty message of the kind; any other value throws
  // "MsgBusMsg: Invalid msg type!".
  explicit MsgBusMsg(MsgBusMsgType type);
  // Deep copy: headers and arguments.
  MsgBusMsg(const MsgBusMsg& other);
  // Adopts `impl` (owned from now on).
  explicit MsgBusMsg(MsgBusMsgImpl* impl);
  MsgBusMsg& operator=(const MsgBusMsg&) = delete;
  virtual ~MsgBusMsg();

  void SetMsgName(const std::string& member);
  void SetMsgInterface(const std::string& interface);
  void SetMsgDestination(const std::string& destination);
  void SetMsgPath(const std::string& path);

  // Fields the message lacks read as empty strings. GetType gives the bus
  // library's name of the message type ("method_call", "signal", ...).
  std::string GetType() const;
  std::string GetName() const;
  std::string GetInterface() const;
  std::string GetDestination() const;
  std::string GetPath() const;
  std::string GetSender() const;
  // False when the message carries the no-reply flag.
  bool IsExpectingResponse() const;
  // Still owned by this object.
  DBusMessage* GetDBusMessage() const;

  // A method return answering this message. Owned by the caller.
  MsgBusMsg* MakeReplyMsg() const;
  // An error reply "org.freedesktop.DBus.Error.Failed" with `text` as its
  // message (bytes that are not valid UTF-8 are replaced by '?', since the
  // bus carries only UTF-8). Owned by the caller.
  MsgBusMsg* MakeErrorMsg(const std::string& text) const;

  MsgBusMsg& operator<<(bool value);
  MsgBusMsg& operator<<(unsigned char value);
  MsgBusMsg& operator<<(short value);
  MsgBusMsg& operator<<(unsigned short value);
  MsgBusMsg& operator<<(int value);
  MsgBusMsg& operator<<(unsigned int value);
  MsgBusMsg& operator<<(long long value);
  MsgBusMsg& operator<<(unsigned long long value);
  MsgBusMsg& operator<<(double value);
  MsgBusMsg& operator<<(const char* value);
  // Sent up to its first NUL character.
  MsgBusMsg& operator<<(const std::string& value);
  MsgBusMsg& operator<<(const std::deque<bool>& value);
  MsgBusMsg& operator<<(const std::vector<unsigned char>& value);
  MsgBusMsg& operator<<(const std::vector<int>& value);
  MsgBusMsg& operator<<(const std::vector<unsigned int>& value);
  MsgBusMsg& operator<<(const std::vector<double>& value);
  MsgBusMsg& operator<<(const std::vector<std::string>& value);

  // Reads the first argument into `value` and returns a reader positioned
  // after it: `msg >> a >> b` reads the first two arguments, while two
  // separate `msg >> x` both read the first.
  template <class T>
  MsgBusMsgArgumentReader operator>>(T& value) const {
    MsgBusMsgArgumentReader reader(*this);
    reader >> value;
    return reader;
  }

 private:
  std::unique_ptr<MsgBusMsgImpl> impl_;
};

}  // namespace tavik::msgbus
