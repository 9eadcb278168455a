#pragma once

#include <atomic>
#include <cstdint>

#include "tavik/osa/ITimeSource.h"

namespace tavik::gatrol::server {

// A clock that moves only when it is set: the clock of the service's test
// environment. Thread-safe.
class ManualTimeSource : public tavik::osa::ITimeSource {
 public:
  // Starts at `start`.
  explicit ManualTimeSource(const tavik::osa::TimeStruct& start = tavik::osa::TimeStruct(1700000000,
                                                                                         0))
      : now_us_(start.CombinedMicroseconds()) {}
  void GetTime(tavik::osa::TimeStruct& out) const override {
    const std::uint64_t us = now_us_.load();
    out = tavik::osa::TimeStruct(static_cast<unsigned>(us / 1000000),
                                 static_cast<unsigned>(us % 1000000));
  }
  void Set(const tavik::osa::TimeStruct& now) { now_us_ = now.CombinedMicroseconds(); }
  // Moves the clock by `microseconds` (negative: back).
  void Advance(long long microseconds) { now_us_ += static_cast<std::uint64_t>(microseconds); }
  void AdvanceSeconds(long long seconds) { Advance(seconds * 1000000); }

 private:
  std::atomic<std::uint64_t> now_us_;
};

}  // namespace tavik::gatrol::server
