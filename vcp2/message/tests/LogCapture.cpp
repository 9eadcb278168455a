// Captures what the library hands to the system log: this executable defines
// openlog, closelog and vsyslog, which take precedence over the C library's
// for every caller in the process.
#include "LogCapture.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex g_mutex;
std::vector<vmark::test::CapturedLine> g_lines;  // Guarded by g_mutex.
std::string g_ident;                             // Guarded by g_mutex.

}  // namespace

namespace vmark::test {

std::vector<CapturedLine> TakeCapturedLines() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<CapturedLine> lines;
  lines.swap(g_lines);
  return lines;
}

void PrintTo(const CapturedLine& line, std::ostream* out) {
  *out << "{" << line.priority << ", " << line.ident << ", \"" << line.text << "\"}";
}

}  // namespace vmark::test

extern "C" {

void openlog(const char* ident, int, int) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (ident != nullptr) {
    g_ident = ident;
  }
}

void closelog(void) {}

void vsyslog(int priority, const char* format, va_list arguments) {
  char buffer[4096];
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.push_back({priority, g_ident, buffer});
}

}  // extern "C"
