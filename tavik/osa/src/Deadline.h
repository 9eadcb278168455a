#pragma once

#include <time.h>

#include "tavik/osa/Exception.h"

namespace tavik::osa::detail {

// `base` moved on by `timeout_ms`, with nanoseconds carried into seconds.
inline timespec AddMilliseconds(timespec base, unsigned timeout_ms) {
  base.tv_sec += static_cast<time_t>(timeout_ms / 1000);
  base.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
  while (base.tv_nsec > 999999999L) {
    base.tv_sec += 1;
    base.tv_nsec -= 1000000000L;
  }
  return base;
}

// Absolute deadline `timeout_ms` from now on the monotonic clock. Bounded
// waits use this clock so that a wall-clock step does not change them.
inline timespec MonotonicDeadline(unsigned timeout_ms) {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
    throw LockException("clock_gettime failed", LockException::kLockFailed);
  }
  return AddMilliseconds(now, timeout_ms);
}

}  // namespace tavik::osa::detail
