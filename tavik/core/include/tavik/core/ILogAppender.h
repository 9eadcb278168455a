#pragma once

#include <cstdarg>

#include "tavik/core/Logger.h"

namespace tavik::core {

// A destination of log lines. Each appender decides the layout of the line it
// writes from the level, the thread's and the logger's names and the message.
//
// Lines arrive on the logging thread. An appender reached only through the
// process's composite appender is serialised by it; used directly (a logger
// made by Logger::CreateLogger) it has no lock of its own unless it says so.
class ILogAppender {
 public:
  // Writes one line; `args` is read once (callers that pass the same list on
  // give each appender its own copy).
  virtual void AppendV(Logger::LogLevel level, const char* thread_name, const char* logger_name,
                       const char* format, va_list args) const
      __attribute__((format(printf, 5, 0))) = 0;
  virtual ~ILogAppender();
};

}  // namespace tavik::core
