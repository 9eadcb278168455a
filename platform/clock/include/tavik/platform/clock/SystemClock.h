#pragma once

#include <sys/time.h>

namespace tavik::platform::clock {

// The environment variable that, when set, names the file that takes the
// requested time in place of the system clock. A PC running the camera's
// software sets it, so that its own clock is never moved.
inline constexpr const char* kClockFileVariable = "TAVIK_CLOCK_FILE";

// Sets the system clock to `time` (UTC), as settimeofday without a zone does.
// With TAVIK_CLOCK_FILE set, writes the time instead to that file as one line
// "YYYY-MM-DDThh:mm:ss.uuuuuuZ" (replacing what it held) and leaves the clock
// alone. Returns 0, or -1 with errno set when the clock cannot be set or the
// file cannot be written whole.
//
// Thread-safe as far as the clock and the file are: concurrent calls leave
// one of the times.
int SetSystemClock(const timeval& time);

}  // namespace tavik::platform::clock
