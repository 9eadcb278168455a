#pragma once

#include "tavik/core/ILogAppender.h"

namespace tavik::core {

// Drops every line.
class NullAppender : public ILogAppender {
 public:
  NullAppender();
  ~NullAppender() override;

  void AppendV(Logger::LogLevel level, const char* thread_name, const char* logger_name,
               const char* format, va_list args) const override
      __attribute__((format(printf, 5, 0)));
};

}  // namespace tavik::core
