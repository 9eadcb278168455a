#pragma once

// What the generated API handed to the system log in this test executable
// (SyslogCapture.cpp stands in for the C library's syslog functions), and a
// logging cookie that writes every priority.

#include <string>
#include <vector>

namespace vmark::test {

struct LoggedLine {
  int priority;  // the syslog priority without the facility bits
  std::string text;
};

// The lines written since the last call, oldest first.
std::vector<LoggedLine> TakeLoggedLines();
// True when a line of that priority and exactly that text was written since
// the last TakeLoggedLines.
bool Logged(const std::vector<LoggedLine>& lines, int priority, const std::string& text);
// A logging cookie, not connected to any broker, whose system output passes
// every priority up to debug. Released at exit.
void* VerboseLogCookie();

}  // namespace vmark::test
