#pragma once

#include <memory>
#include <string>

#include "tavik/core/ILogAppender.h"

namespace tavik::core {

// Keeps the formatted messages (no prefix, at most 1023 characters each) in
// the order of appending, without bound. No lock of its own.
class MemoryAppender : public ILogAppender {
 public:
  MemoryAppender();
  ~MemoryAppender() override;
  MemoryAppender(const MemoryAppender&) = delete;
  MemoryAppender& operator=(const MemoryAppender&) = delete;

  void AppendV(Logger::LogLevel level, const char* thread_name, const char* logger_name,
               const char* format, va_list args) const override
      __attribute__((format(printf, 5, 0)));

  // A copy (other threads may append meanwhile); throws std::out_of_range
  // outside 0 .. GetMessageCount() - 1. Every operation is thread-safe.
  std::string GetMessage(int index) const;
  int GetMessageCount() const;
  void Clear();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::core
