#pragma once

#include "tavik/core/Stopwatch.h"

namespace tavik::core {

class Logger;

// Traces a named section: "{BEGIN: <name>}" when made and
// "{END: <name> | <seconds> sec}" when destroyed, at TRACE level, only while
// the logger has tracing enabled. The name is the caller's text and must
// outlive the profiler. One thread.
class Profiler {
 public:
  Profiler(const Logger* logger, const char* name);
  virtual ~Profiler();
  Profiler(const Profiler&) = delete;
  Profiler& operator=(const Profiler&) = delete;

 private:
  const Logger* const logger_;
  const char* name_;
  Stopwatch stopwatch_;
};

}  // namespace tavik::core
