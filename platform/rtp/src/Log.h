#pragma once

#include <cstdarg>

#include "vmark/core/Logging.h"

namespace vmark::rtp {

// Writes one line through the caller's logging cookie; a null cookie writes nothing.
inline void Log(void* cookie, vmark_core_log_priority priority, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
inline void Log(void* cookie, vmark_core_log_priority priority, const char* format, ...) {
  if (cookie == nullptr)
    return;
  va_list arguments;
  va_start(arguments, format);
  vmark_core_logging_logv(cookie, priority, format, arguments);
  va_end(arguments);
}

}  // namespace vmark::rtp
