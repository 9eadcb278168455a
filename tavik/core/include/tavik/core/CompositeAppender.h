#pragma once

#include <memory>

#include "tavik/core/ILogAppender.h"

namespace tavik::core {

// Passes every line to each of its destinations in the order of adding.
//
// Thread-safe: all operations hold the composite's recursive mutex, and a line
// is handed to every destination under it, so lines of different threads do
// not interleave in a destination reached only through the composite. A
// destination that throws loses that one line; the others still get it.
class CompositeAppender : public ILogAppender {
 public:
  CompositeAppender();
  // Clears (deleting the owned destinations).
  ~CompositeAppender() override;
  CompositeAppender(const CompositeAppender&) = delete;
  CompositeAppender& operator=(const CompositeAppender&) = delete;

  void AppendV(Logger::LogLevel level, const char* thread_name, const char* logger_name,
               const char* format, va_list args) const override
      __attribute__((format(printf, 5, 0)));

  // Appends an entry. The same appender may be added twice (and then gets
  // every line twice); `owned` hands it over, to be deleted by Clear.
  void AddAppender(const ILogAppender* appender, bool owned);
  // Removes the first entry of the appender without deleting it; false when
  // there is none.
  bool RemoveAppender(const ILogAppender* appender);
  // Deletes the owned destinations (each once) and removes every entry.
  void Clear();

  class CompositeAppenderImpl;

 private:
  std::unique_ptr<CompositeAppenderImpl> impl_;
};

}  // namespace tavik::core
