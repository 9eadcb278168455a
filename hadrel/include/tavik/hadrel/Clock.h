#pragma once

#include <ctime>

namespace tavik::hadrel {

// The wall clock by which events are stamped and filters decide. Tests set a
// clock of their own.
class Clock {
 public:
  using NowFunction = std::time_t (*)();

  // The current time: time(nullptr), or the test clock's answer.
  static std::time_t Now();
  // Replaces the clock; null restores the system clock. Thread-safe, but
  // meant to be set before the threads that read it run.
  static void SetForTesting(NowFunction now);
};

}  // namespace tavik::hadrel
