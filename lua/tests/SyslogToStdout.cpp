// Preloaded into lua5.1 by the peripheral module tests: what the process
// hands to the system log is written to standard output as
// "SYSLOG <priority> <text>", one line each, for the test to count.
#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" {

void openlog(const char*, int, int) {}

void closelog(void) {}

void vsyslog(int priority, const char* format, va_list arguments) {
  char text[4096];
  std::vsnprintf(text, sizeof text, format, arguments);
  char line[4200];
  const int n = std::snprintf(line, sizeof line, "SYSLOG %d %s\n", priority & LOG_PRIMASK, text);
  if (n > 0) {
    (void)!::write(STDOUT_FILENO, line, static_cast<std::size_t>(n) < sizeof line ? n : sizeof line - 1);
  }
}

void syslog(int priority, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vsyslog(priority, format, arguments);
  va_end(arguments);
}

}  // extern "C"
