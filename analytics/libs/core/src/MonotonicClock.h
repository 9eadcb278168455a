#pragma once

#include <ctime>

namespace analytics::detail {

inline long long MonotonicMicroseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000;
}

inline timespec ToTimespec(long long microseconds) {
  if (microseconds < 0) {
    microseconds = 0;
  }
  timespec result;
  result.tv_sec = static_cast<time_t>(microseconds / 1000000LL);
  result.tv_nsec = static_cast<long>(microseconds % 1000000LL) * 1000;
  return result;
}

}  // namespace analytics::detail
