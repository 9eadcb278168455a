#pragma once

#include <gtest/gtest.h>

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
