#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tavik/inet/SocketException.h"

namespace tavik::osa::testing {

// Polls `condition` until it holds or `timeout` passes.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// While it lives, `signal` only counts its deliveries, and without
// SA_RESTART, so that a blocking call it interrupts sees EINTR.
class SignalCounter {
 public:
  explicit SignalCounter(int signal) : signal_(signal) {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    EXPECT_EQ(sigaction(signal_, &action, &previous_), 0);
  }
  ~SignalCounter() { sigaction(signal_, &previous_, nullptr); }
  SignalCounter(const SignalCounter&) = delete;
  SignalCounter& operator=(const SignalCounter&) = delete;

  // Deliveries so far, of every counted signal.
  static int Deliveries() { return count_.load(); }

 private:
  static void OnSignal(int) { ++count_; }

  static inline std::atomic<int> count_{0};
  int signal_;
  struct sigaction previous_ = {};
};

// Runs `body`, which must throw SocketException; returns it.
template <class F>
SocketException CatchSocketException(F&& body) {
  try {
    body();
  } catch (const SocketException& e) {
    return e;
  }
  ADD_FAILURE() << "no SocketException";
  return SocketException("none", SocketException::kSystemError);
}

}  // namespace tavik::osa::testing
