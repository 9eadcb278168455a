#pragma once

#include "tavik/osa/TimeStruct.h"

namespace tavik::core {

// Elapsed time between Start and Stop on the monotonic clock. One thread.
class Stopwatch {
 public:
  explicit Stopwatch(bool start = false);
  virtual ~Stopwatch();

  void Start();
  void Stop();
  // Stop time minus start time. Throws tavik::osa::Exception "Stopwatch Never
  // Started" before the first Start, and "Invalid parameter" when the stop
  // time is earlier (Start without a later Stop).
  void Read(tavik::osa::TimeStruct& elapsed) const;
  // The same in seconds.
  float Read() const;

 private:
  tavik::osa::TimeStruct stop_;
  tavik::osa::TimeStruct start_;
};

}  // namespace tavik::core
