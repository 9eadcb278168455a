#pragma once

#include <cstdio>

#include "tavik/core/ILogAppender.h"

namespace tavik::core {

// Writes lines to a C stream as "(%5s) %20s [%5s] :: " (thread, logger and
// level names, padded on the left, never cut) followed by the message and a
// line feed, and flushes after each line. A line is written under the
// stream's lock, so lines of different threads do not mix.
class FileAppender : public ILogAppender {
 public:
  // Appends to the file (created when missing) and closes it on destruction.
  // Throws tavik::osa::Exception when it cannot be opened.
  explicit FileAppender(const char* path);
  // Writes to an open stream, closing it on destruction when `owns`. A null
  // stream throws.
  FileAppender(FILE* file, bool owns);
  ~FileAppender() override;
  FileAppender(const FileAppender&) = delete;
  FileAppender& operator=(const FileAppender&) = delete;

  void AppendV(Logger::LogLevel level, const char* thread_name, const char* logger_name,
               const char* format, va_list args) const override
      __attribute__((format(printf, 5, 0)));

 private:
  FILE* file_;
  bool owns_;
};

}  // namespace tavik::core
