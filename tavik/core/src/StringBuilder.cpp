#include "tavik/core/StringBuilder.h"

#include <cstdio>
#include <vector>

namespace tavik::core {

StringBuilder::StringBuilder() = default;

StringBuilder::StringBuilder(const std::string& initial) {
  stream_ << initial;
}

StringBuilder::~StringBuilder() = default;

StringBuilder& StringBuilder::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  return *this;
}

StringBuilder& StringBuilder::vprintf(const char* format, va_list args) {
  char small[128];
  // Each pass reads the arguments from the start, so each gets its own copy:
  // a va_list cannot be walked twice on every platform (x86-64 among them).
  va_list first;
  va_copy(first, args);
  const int length = std::vsnprintf(small, sizeof(small), format, first);
  va_end(first);
  if (length < 0) {
    return *this;
  }
  if (static_cast<std::size_t>(length) < sizeof(small)) {
    stream_ << small;
    return *this;
  }
  std::vector<char> large(static_cast<std::size_t>(length) + 1);
  va_list second;
  va_copy(second, args);
  const int written = std::vsnprintf(large.data(), large.size(), format, second);
  va_end(second);
  if (written >= 0) {
    stream_ << large.data();
  }
  return *this;
}

std::string StringBuilder::ToString() const {
  return stream_.str();
}

}  // namespace tavik::core
