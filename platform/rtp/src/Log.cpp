#include "Log.h"

#include <atomic>

namespace vmark::rtp {

namespace {
std::atomic<LogFunction> g_log_function{nullptr};
}  // namespace

void SetLogFunction(LogFunction function) {
  g_log_function.store(function, std::memory_order_release);
}

void Log(void* cookie, int priority, const char* format, ...) {
  const LogFunction function = g_log_function.load(std::memory_order_acquire);
  if (cookie == nullptr || function == nullptr)
    return;
  va_list arguments;
  va_start(arguments, format);
  function(cookie, priority, format, arguments);
  va_end(arguments);
}

}  // namespace vmark::rtp
