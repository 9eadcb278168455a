#pragma once

#include "tavik/vorlan/IDynamicSettingsHandler.h"

struct StreamConfiguration__StreamIDSettingsList;

namespace tavik::vorlan::streamconfiguration {

// Turns a dynamic settings request (stream ids, each with named settings)
// into parameter changes of the camera's local RTSP presentations
// ("rtsp://127.0.0.1/stream" + id + 1): "bitrate" becomes "bits.per.second",
// "framerate" (frames per second) "frames.per.kilo.second".
//
// The whole request is checked before the first change is applied. One
// request's thread; the handler is not owned and must outlive the manager.
class DynamicSettingsManager {
 public:
  explicit DynamicSettingsManager(IDynamicSettingsHandler* handler);
  ~DynamicSettingsManager();

  // Throws tavik::osa::Exception "Parameter <name> was NULL" for a missing
  // stream id, settings list, name, "intValue" or "decimalValue", and
  // ClientFaultException "Unsupported setting: <name>" (or "Invalid
  // framerate: <text>" for a rate outside the integer range) before anything
  // is applied; the handler's exceptions pass on, earlier changes staying.
  void ApplyDynamicSettings(const StreamConfiguration__StreamIDSettingsList& list);

 private:
  IDynamicSettingsHandler* handler_;
};

}  // namespace tavik::vorlan::streamconfiguration
