#pragma once

#include <memory>
#include <string>

namespace tavik::msgbus {

class MsgBusMsg;

// Renders the arguments of any message as JSON text without knowing its
// signature: basic values as JSON values, arrays as JSON arrays, anything
// else as "???"; optionally each top-level value wrapped in
// { "type" : <name>, "value" : <value> }.
//
// The text uses the compact layout "[ 1, 2 ]", "{ "a" : 1 }", numbers with up
// to 20 significant digits; strings escape quote, backslash and every control
// character, and write two- and three-byte UTF-8 sequences as \uXXXX.
// The message must outlive the dumper. One owner; throws nothing of its own.
class MsgBusMsgArgumentDumper {
 public:
  explicit MsgBusMsgArgumentDumper(const MsgBusMsg& msg);
  virtual ~MsgBusMsgArgumentDumper();
  MsgBusMsgArgumentDumper(const MsgBusMsgArgumentDumper&) = delete;
  MsgBusMsgArgumentDumper& operator=(const MsgBusMsgArgumentDumper&) = delete;

  // The arguments from the current position to the end; the position then
  // stays at the end, so a second call returns "[]".
  std::string AsJson(bool withTypes);

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::msgbus
