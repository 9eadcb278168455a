#pragma once

#include "tavik/osa/TimeStruct.h"

namespace tavik::osa {

// A clock. Components that schedule or measure take one, so that the caller
// chooses wall clock, monotonic clock or a clock of its own.
class ITimeSource {
 public:
  virtual ~ITimeSource() = default;
  virtual void GetTime(TimeStruct& out) const = 0;
  TimeStruct Now() const {
    TimeStruct now;
    GetTime(now);
    return now;
  }
};

// The wall clock. Thread-safe.
class SystemTimeSource : public ITimeSource {
 public:
  void GetTime(TimeStruct& out) const override;
};

// The monotonic clock: unaffected by setting the wall clock. Thread-safe.
class MonotonicTimeSource : public ITimeSource {
 public:
  void GetTime(TimeStruct& out) const override;
};

}  // namespace tavik::osa
