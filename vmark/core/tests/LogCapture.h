#pragma once

// What the library handed to the system log in this test executable
// (LogCaptureTest.cpp stands in for the C library's syslog functions).

#include <ostream>
#include <string>
#include <vector>

namespace vmark::test {

struct CapturedLine {
  int priority;
  std::string ident;
  std::string text;
  bool operator==(const CapturedLine& other) const {
    return priority == other.priority && ident == other.ident && text == other.text;
  }
};

// The lines written since the last call, oldest first.
std::vector<CapturedLine> TakeCapturedLines();
void PrintTo(const CapturedLine& line, std::ostream* out);

}  // namespace vmark::test
