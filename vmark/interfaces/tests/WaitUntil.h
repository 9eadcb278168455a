#pragma once

// Waits on conditions with a deadline, for the tests of the generated API:
// generous, so that a loaded machine does not fail them.

#include <chrono>
#include <thread>

namespace vmark::test {

inline constexpr auto kWait = std::chrono::seconds(15);

// True once condition() holds; false when kWait passes first.
template <typename F>
bool WaitUntil(F condition) {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace vmark::test
