#pragma once

#include <string>

#if __has_include("tavik/core/Logger.h")
#include "tavik/core/Logger.h"

namespace tavik::msgbus {
using BusLogger = tavik::core::Logger;
inline BusLogger* GetBusLogger(const std::string& name) {
  return tavik::core::Logger::GetLogger(name);
}
}  // namespace tavik::msgbus

#else

namespace tavik::msgbus {

// Stand-in while the framework's logger is not part of the build: the bus
// code logs nothing.
class BusLogger {
 public:
  void Trace(const char*, ...) const __attribute__((format(printf, 2, 3))) {}
  void Debug(const char*, ...) const __attribute__((format(printf, 2, 3))) {}
  void Information(const char*, ...) const __attribute__((format(printf, 2, 3))) {}
  void Warning(const char*, ...) const __attribute__((format(printf, 2, 3))) {}
  void Error(const char*, ...) const __attribute__((format(printf, 2, 3))) {}
};

inline BusLogger* GetBusLogger(const std::string& /*name*/) {
  static BusLogger logger;
  return &logger;
}

}  // namespace tavik::msgbus

#endif
