#include "netsetd/Log.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

#include "vmark/core/Logging.h"

namespace netsetd {
namespace {

void* g_cookie = nullptr;
LogSink g_sink;

void LogV(int level, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));

void LogV(int level, const char* format, va_list arguments) {
  if (g_sink) {
    va_list copy;
    va_copy(copy, arguments);
    char buffer[2048];
    std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    g_sink(level, buffer);
  }
  if (g_cookie != nullptr) {
    vmark_core_logging_logv(g_cookie, static_cast<vmark_core_log_priority>(level + 2), format,
                            arguments);
  }
}

}  // namespace

void netsetd_log(int level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogV(level, format, arguments);
  va_end(arguments);
}

void netsetd_console(const char* function, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  char text[1024];
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  std::fprintf(stderr, "NETSETD: %s\n", text);
  netsetd_log(kLogNotice, "%s: Console Output: %s", function, text);
}

void netsetd_set_log_cookie(void* cookie) {
  g_cookie = cookie;
}

void netsetd_set_log_sink(LogSink sink) {
  g_sink = std::move(sink);
}

}  // namespace netsetd
