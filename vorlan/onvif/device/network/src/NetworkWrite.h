#pragma once

// The write of a protocol, gateway or IP filter change and the reading of
// its reply: a daemon that cannot be reached passes on with its own text, a
// reply that cannot be read fails the action.

#include <string>

#include "NetworkSettings.h"
#include "tavik/vorlan/Fault.h"

namespace tavik::vorlan::onvif {

template <class Write>
SetError WrittenWith(Write&& write) {
  json::Object reply;
  try {
    reply = write();
  } catch (const NetworkProviderFailure&) {
    throw;
  } catch (...) {
    throw Fault::Generate(Fault::ActionFailed);
  }
  try {
    return ReadSetError(reply, false);
  } catch (...) {
    throw Fault::Generate(Fault::ActionFailed);
  }
}

inline SetError Written(const SetRequest& request) {
  return WrittenWith([&] { return WriteNetworkSettings(request); });
}

inline SetError WrittenText(const std::string& request) {
  return WrittenWith([&] { return WriteNetworkSettingsText(request); });
}

}  // namespace tavik::vorlan::onvif
