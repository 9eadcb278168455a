#include "IoOperation.h"

#include "tavik/vorlan/Duration.h"

namespace tavik::vorlan::deviceio {

bool ParseMicroseconds(const char* text, unsigned long long max_us, unsigned long long& us) {
  if (text == nullptr)
    return false;
  std::int64_t value = 0;
  try {
    value = Duration(std::string(text)).ToMicroseconds();
  } catch (...) {
    return false;
  }
  if (value < 0 || static_cast<unsigned long long>(value) > max_us)
    return false;
  us = static_cast<unsigned long long>(value);
  return true;
}

}  // namespace tavik::vorlan::deviceio
