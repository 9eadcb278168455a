#pragma once

// Helpers for tests of the IPC function API.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "vmark/core/Ipc.h"

namespace vmark::test {

inline constexpr std::chrono::milliseconds kWait{10000};

// A text handed out by the flat API, freed when it goes.
class Text {
 public:
  Text() = default;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text() { std::free(text_); }
  // The place for a flat API out-parameter; a text held from an earlier call
  // is released first, so that one Text serves repeated calls.
  char** operator&() {  // NOLINT: the flat API's out-parameters
    std::free(text_);
    text_ = nullptr;
    return &text_;
  }
  std::string str() const { return text_ != nullptr ? text_ : "<null>"; }
  bool null() const { return text_ == nullptr; }

 private:
  char* text_ = nullptr;
};

template <typename F>
bool WaitUntil(F condition, std::chrono::milliseconds limit = kWait) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A response waited for without end would hang a failing test: every wait
// here is bounded.
inline vmark_core_status ReceiveResponse(void* initiator, Text& category, Text& identifier,
                                         Text& uuid, Text& payload) {
  return vmark_core_ipc_initiator_response_receive(initiator, static_cast<int>(kWait.count()),
                                                   &category, &identifier, &uuid, &payload);
}

}  // namespace vmark::test
