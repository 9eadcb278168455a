#pragma once

// Logging of the network daemon. Levels 0 to 5 are critical, error, warning,
// notice, info and debug; each goes to the IPC core's logging cookie at
// syslog priority level + 2. Nothing is logged before a cookie is set.
//
// Single-threaded, like the whole daemon.

#include <functional>
#include <string>

namespace netsetd {

enum LogLevel {
  kLogCritical = 0,
  kLogError = 1,
  kLogWarning = 2,
  kLogNotice = 3,
  kLogInfo = 4,
  kLogDebug = 5,
};

void netsetd_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes "NETSETD: <text>\n" to standard error and logs the same text at
// notice level as "<function>: Console Output: <text>".
void netsetd_console(const char* function, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The cookie of vmark_core_logging_init; null stops logging.
void netsetd_set_log_cookie(void* cookie);

// Tests: every formatted line also goes to the sink (empty: none), with or
// without a cookie.
using LogSink = std::function<void(int level, const std::string& text)>;
void netsetd_set_log_sink(LogSink sink);

}  // namespace netsetd
