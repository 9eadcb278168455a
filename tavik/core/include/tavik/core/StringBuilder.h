#pragma once

#include <cstdarg>
#include <sstream>
#include <string>

namespace tavik::core {

// Accumulates text from values and printf-style formats.
// One owner; not synchronised.
class StringBuilder {
 public:
  StringBuilder();
  explicit StringBuilder(const std::string& initial);
  virtual ~StringBuilder();

  // Writes the value as a stream writes it; calls chain.
  template <class T>
  StringBuilder& Append(T value) {
    stream_ << value;
    return *this;
  }

  // Appends the formatted text, however long; a format that cannot be
  // formatted appends nothing.
  StringBuilder& printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // As printf; `args` is not consumed (the formatting works on copies).
  StringBuilder& vprintf(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

  std::string ToString() const;

 private:
  std::ostringstream stream_;
};

}  // namespace tavik::core
