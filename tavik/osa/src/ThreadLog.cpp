#include "ThreadLog.h"

#include <cstdarg>
#include <cstdio>

namespace tavik::osa::detail {
namespace {

void WriteLine(const char* level, const char* format, va_list args) {
  // One write per line so that lines of different threads do not mix.
  char line[1024];
  int n = std::snprintf(line, sizeof line, "(TAVIK) [%5s] :: ", level);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof line) {
    return;
  }
  std::vsnprintf(line + n, sizeof line - static_cast<std::size_t>(n), format, args);
  std::fprintf(stderr, "%s\n", line);
}

}  // namespace

void LogThreadError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine("ERROR", format, args);
  va_end(args);
}

void LogThreadWarn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine("WARN", format, args);
  va_end(args);
}

// Debug lines go nowhere without a configured logger.
void LogThreadDebug(const char*, ...) {}

}  // namespace tavik::osa::detail
