#pragma once

#include <time.h>

#include "tavik/osa/TimeStruct.h"

namespace tavik::osa::detail {

// A clock reading rounded to the nearest microsecond; 999,999,500 ns and
// above carry into the next second.
inline TimeStruct RoundedTimeStruct(const timespec& ts) {
  unsigned seconds = static_cast<unsigned>(ts.tv_sec);
  unsigned microseconds = static_cast<unsigned>((ts.tv_nsec + 500) / 1000);
  if (microseconds >= 1000000) {
    seconds += 1;
    microseconds -= 1000000;
  }
  return TimeStruct(seconds, microseconds);
}

}  // namespace tavik::osa::detail
