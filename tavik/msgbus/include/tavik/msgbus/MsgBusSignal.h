#pragma once

#include "tavik/msgbus/MsgBusMsg.h"
#include "tavik/msgbus/MsgBusObjectSelector.h"

namespace tavik::msgbus {

// A broadcast signal (no destination).
class MsgBusSignal : public MsgBusMsg {
 public:
  // Without header fields.
  MsgBusSignal();
  // Path and interface from the selector, then the member; the selector's
  // destination is not used.
  MsgBusSignal(const MsgBusObjectSelector& selector, const char* member);
  MsgBusSignal(const char* path, const char* interface, const char* member);
  ~MsgBusSignal() override;
};

}  // namespace tavik::msgbus
