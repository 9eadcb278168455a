#include "ThreadLog.h"

#include <cstdarg>
#include <cstdio>

#include "tavik/osa/Thread.h"

#if defined(TAVIK_OSA_WITH_CORE_LOGGER)
#include "tavik/core/Logger.h"
#endif

namespace tavik::osa::detail {
namespace {

#if defined(TAVIK_OSA_WITH_CORE_LOGGER)
using tavik::core::Logger;

void WriteLine(Logger::LogLevel level, const char*, const char* format, va_list args) {
  // Taken at each line rather than kept: logger pointers do not survive a
  // logging shutdown.
  try {
    Logger::GetLogger(Thread::kMainThreadName)->MessageV(level, format, args);
  } catch (...) {
    // Logging never fails the caller.
  }
}

constexpr Logger::LogLevel kError = Logger::kError;
constexpr Logger::LogLevel kWarning = Logger::kWarning;
constexpr Logger::LogLevel kDebug = Logger::kDebug;
#else
// A build of this module without the framework's logger writes errors and
// warnings to standard error, one write per line.
enum Level { kError, kWarning, kDebug };

void WriteLine(Level level, const char* level_name, const char* format, va_list args) {
  if (level == kDebug) {
    return;
  }
  const char* thread_name = "!!UNKNOWN!!";
  try {
    if (const Thread* thread = Thread::CurrentThread::ThreadPtr()) {
      thread_name = thread->GetName().c_str();
    }
  } catch (...) {
    // The line still goes out, without the thread's name.
  }
  char line[1024];
  const int n = std::snprintf(line, sizeof line, "(%5s) %20s [%5s] :: ", thread_name,
                              Thread::kMainThreadName, level_name);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof line) {
    return;
  }
  std::vsnprintf(line + n, sizeof line - static_cast<std::size_t>(n), format, args);
  std::fprintf(stderr, "%s\n", line);
}
#endif

}  // namespace

void LogThreadError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(kError, "ERROR", format, args);
  va_end(args);
}

void LogThreadWarn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(kWarning, "WARN", format, args);
  va_end(args);
}

void LogThreadDebug(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(kDebug, "DEBUG", format, args);
  va_end(args);
}

}  // namespace tavik::osa::detail
