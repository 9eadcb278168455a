#include "analytics/Trace.h"

#include <cstdio>

namespace analytics {

Trace::Trace(const char* fileName, int lineNo)
    : m_fileName(fileName != nullptr ? fileName : ""), m_lineNo(lineNo) {}

void Trace::operator()(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Print(kMinTraceLevel, format, args);
  va_end(args);
}

void Trace::operator()(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Print(level, format, args);
  va_end(args);
}

void Trace::Print(int level, const char* format, va_list args) {
  if (level > kMinTraceLevel || format == nullptr) {
    return;
  }
  char message[1024];
  if (vsnprintf(message, sizeof message, format, args) < 0) {
    return;
  }
  if (!m_fileName.empty() && m_lineNo > 0) {
    std::printf("[%s, %d] %s", m_fileName.c_str(), m_lineNo, message);
  } else {
    std::fputs(message, stdout);
  }
  std::fflush(stdout);
}

}  // namespace analytics
