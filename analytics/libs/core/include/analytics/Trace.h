#pragma once

#include <cstdarg>
#include <string>

namespace analytics {

// The trace printer of all analytics code: printf-style messages on standard
// output. A message is printed when its level is at most 3 (the operator
// without a level uses 3), cut to 1023 characters, and prefixed with
// "[file, line] " when the trace carries a file name and a line above 0.
// Thread-safe (each message is written with one call).
class Trace {
 public:
  static constexpr int kMinTraceLevel = 3;

  Trace() = default;
  Trace(const char* fileName, int lineNo);

  void operator()(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void operator()(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

 private:
  void Print(int level, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

  std::string m_fileName;
  int m_lineNo = 0;
};

}  // namespace analytics

// A trace carrying the current source file and line.
#define SCENA_TRACE ::analytics::Trace(__FILE__, __LINE__)
