#pragma once

#include "tavik/msgbus/MsgBusMsg.h"
#include "tavik/msgbus/MsgBusObjectSelector.h"

namespace tavik::msgbus {

// A method call.
class MsgBusRemoteMethod : public MsgBusMsg {
 public:
  // Without header fields.
  MsgBusRemoteMethod();
  // Destination, path and interface from the selector; the member is left
  // to the caller.
  explicit MsgBusRemoteMethod(const MsgBusObjectSelector& selector);
  MsgBusRemoteMethod(const MsgBusObjectSelector& selector, const char* member);
  ~MsgBusRemoteMethod() override;
};

}  // namespace tavik::msgbus
