// Captures what the library hands to the system log: this executable defines
// openlog, closelog and vsyslog, which take precedence over the C library's
// for every caller in the process.
#include "LogCapture.h"

#include <gtest/gtest.h>
#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "vmark/core/Logging.h"
#include "vmark/core/Message.h"

namespace {

using Line = vmark::test::CapturedLine;

std::mutex g_mutex;
std::vector<Line> g_lines;  // Guarded by g_mutex.
std::string g_ident;        // Guarded by g_mutex.

std::vector<Line> TakeLines() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<Line> lines;
  lines.swap(g_lines);
  return lines;
}

}  // namespace

namespace vmark::test {

std::vector<CapturedLine> TakeCapturedLines() {
  return TakeLines();
}

void PrintTo(const CapturedLine& line, std::ostream* out) {
  *out << "{" << line.priority << ", " << line.ident << ", \"" << line.text << "\"}";
}

}  // namespace vmark::test

extern "C" {

void openlog(const char* ident, int, int) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (ident != nullptr)
    g_ident = ident;
}

void closelog(void) {}

void vsyslog(int priority, const char* format, va_list arguments) {
  char buffer[4096];
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.push_back({priority, g_ident, buffer});
}

}  // extern "C"

namespace {

using vmark::core::_vmark_core_logCookie;

TEST(LogCaptureTest, WritesActivePrioritiesUnderTheirCookiesIdent) {
  TakeLines();
  _vmark_core_logCookie first("first-app", false);
  _vmark_core_logCookie second("second-app", false);
  second.updateSettings(nullptr, 4, 6, 9);

  vmark_core_logging_log(&first, VMARK_CORE_LOG_PRIORITY_ERR, "disk %s", "full");
  vmark_core_logging_log(&first, VMARK_CORE_LOG_PRIORITY_WARNING, "dropped");
  vmark_core_logging_log(&second, VMARK_CORE_LOG_PRIORITY_INFO, "%d frames", 25);
  vmark_core_logging_log(&first, VMARK_CORE_LOG_PRIORITY_AUDIT, "login");
  EXPECT_EQ(TakeLines(), (std::vector<Line>{{139, "first-app", "disk full"},
                                            {150, "second-app", "25 frames"},
                                            {129, "first-app", "login"}}));
}

TEST(LogCaptureTest, DumpShowsEveryFrameWithItsIndexAndLength) {
  _vmark_core_logCookie cookie("dump-test", false);
  vmark::lib::zmsg msg;
  vmark::lib::_vmarkIpcBuildMsg(msg, vmark::lib::VMARK_IPC_MSG_CMD, "log/log", "u-1",
                                "{\n\t\"command\" : \"get\",\n\t\"n\" : [\n\t\t1\n\t]\n}");
  msg.push_back("\x01raw");

  TakeLines();
  msg.log(&cookie, VMARK_CORE_LOG_PRIORITY_DEBUG, "%s recv", "test");
  EXPECT_TRUE(TakeLines().empty());  // debug is not active by default

  cookie.updateSettings(nullptr, 9, 9, 7);
  msg.log(&cookie, VMARK_CORE_LOG_PRIORITY_DEBUG, "%s recv", "test");
  const int p = 7 + 128 + 32;
  EXPECT_EQ(TakeLines(),
            (std::vector<Line>{
                {p, "dump-test", "test recv"},
                {p, "dump-test", "(000) [000] "},
                {p, "dump-test", "(001) [003] CMD"},
                {p, "dump-test", "(002) [007] log/log"},
                {p, "dump-test", "(003) [000] "},
                {p, "dump-test", "(004) [003] u-1"},
                {p, "dump-test", "(005) [039] [\"command\"]=\"get\",[\"n\"]=[\n\t1\n]"},
                {p, "dump-test", "(006) [004] \\x01raw"},
            }));
  EXPECT_EQ(msg.parts(), 7u);  // the dump leaves the message as it was
}

}  // namespace
