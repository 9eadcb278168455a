// Captures what the library hands to the system log: this executable defines
// openlog, closelog and vsyslog, which take precedence over the C library's
// for every caller in the process.
#include "SyslogCapture.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "vmark/core/Logging.h"

namespace {

std::mutex g_mutex;
std::vector<vmark::test::LoggedLine> g_lines;  // Guarded by g_mutex.

}  // namespace

namespace vmark::test {

std::vector<LoggedLine> TakeLoggedLines() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<LoggedLine> lines;
  lines.swap(g_lines);
  return lines;
}

bool Logged(const std::vector<LoggedLine>& lines, int priority, const std::string& text) {
  for (const auto& line : lines) {
    if (line.priority == priority && line.text == text)
      return true;
  }
  return false;
}

void* VerboseLogCookie() {
  static void* cookie = [] {
    void* made = nullptr;
    _vmark_core_logging_init("media-test", &made, false);
    static_cast<vmark::core::_vmark_core_logCookie*>(made)->updateSettings(
        nullptr, VMARK_CORE_LOG_PRIORITY_DEBUG, VMARK_CORE_LOG_PRIORITY_NOTSET,
        VMARK_CORE_LOG_PRIORITY_NOTSET);
    return made;
  }();
  return cookie;
}

}  // namespace vmark::test

extern "C" {

void openlog(const char*, int, int) {}

void closelog(void) {}

void vsyslog(int priority, const char* format, va_list arguments) {
  char buffer[8192];
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.push_back({priority & LOG_PRIMASK, buffer});
}

}  // extern "C"
