#pragma once

#include <atomic>
#include <cstdint>

#include "tavik/osa/ITimeSource.h"

namespace tavik::gatrol::testing {

// A clock that moves only when a test sets it. Thread-safe.
class TestClock : public tavik::osa::ITimeSource {
 public:
  explicit TestClock(std::uint64_t start_us = 1700000000ull * 1000000) : now_us_(start_us) {}
  void GetTime(tavik::osa::TimeStruct& out) const override {
    const std::uint64_t us = now_us_.load();
    out = tavik::osa::TimeStruct(static_cast<unsigned>(us / 1000000),
                                 static_cast<unsigned>(us % 1000000));
  }
  void Advance(long long us) { now_us_ += static_cast<std::uint64_t>(us); }
  void AdvanceSeconds(long long s) { Advance(s * 1000000); }

 private:
  std::atomic<std::uint64_t> now_us_;
};

}  // namespace tavik::gatrol::testing
