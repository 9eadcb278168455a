#pragma once

// The frame of every device service operation: its logger "Device:<name>",
// the trace "Executing soap request", and every exception turned into the
// request's fault.

#include <string>
#include <utility>

#include "tavik/vorlan/onvif/OnvifOperation.h"

namespace tavik::vorlan::onvif {

template <class Body>
int RunDeviceOperation(struct soap* soap, const char* name, Body&& body) {
  return RunOnvifOperation(soap, std::string("Device:") + name, std::forward<Body>(body));
}

}  // namespace tavik::vorlan::onvif
