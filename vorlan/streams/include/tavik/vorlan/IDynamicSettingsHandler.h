#pragma once

#include <string>

namespace tavik::vorlan {

// Applies one dynamic setting (a parameter change of a running stream) to
// the stream of an RTSP URL. Reports a failure by throwing.
class IDynamicSettingsHandler {
 public:
  virtual ~IDynamicSettingsHandler() = default;
  // True when applied.
  virtual bool ApplyDynamicSetting(const std::string& streamUrl, const std::string& name,
                                   const std::string& value) = 0;
};

}  // namespace tavik::vorlan
