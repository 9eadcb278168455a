#pragma once

#include <cstdint>
#include <ostream>

#include "tavik/osa/TimeSpan.h"

namespace tavik::osa {

// A point in time, or a clock reading, as unsigned seconds and microseconds
// (0 to 999999). Arithmetic is checked: a result outside zero to MaxValue()
// throws Exception "Invalid parameter" and leaves the value unchanged.
// Plain value.
class TimeStruct {
 public:
  static constexpr std::uint64_t kMaxCombined = 4294967295999999ULL;

  TimeStruct() = default;
  // Zero, or the wall-clock time when `now` is true.
  explicit TimeStruct(bool now);
  // Microseconds of a million or more carry into the seconds.
  TimeStruct(unsigned seconds, unsigned microseconds);

  static TimeStruct MaxValue() { return FromCombined(kMaxCombined); }
  static TimeStruct FromSeconds(int seconds) {
    return TimeStruct(static_cast<unsigned>(seconds), 0);
  }
  // second minus first, in microseconds.
  static TimeSpan GetTimeSpan(const TimeStruct& first, const TimeStruct& second);

  unsigned GetSeconds() const { return seconds_; }
  unsigned GetMicroseconds() const { return microseconds_; }
  std::uint64_t CombinedMicroseconds() const {
    return std::uint64_t{seconds_} * 1000000 + microseconds_;
  }
  double ToSeconds() const { return seconds_ + microseconds_ / 1e6; }

  TimeStruct& operator+=(long long microseconds);
  TimeStruct& operator-=(long long microseconds);
  TimeStruct& operator+=(const TimeSpan& span) { return *this += span.AsMicroseconds(); }
  TimeStruct operator+(const TimeSpan& span) const;
  TimeStruct& operator+=(const TimeStruct& other);
  TimeStruct operator+(const TimeStruct& other) const;
  TimeStruct& operator-=(const TimeStruct& other);
  TimeStruct operator-(const TimeStruct& other) const;

  bool operator==(const TimeStruct& other) const {
    return seconds_ == other.seconds_ && microseconds_ == other.microseconds_;
  }
  bool operator<(const TimeStruct& other) const {
    return seconds_ < other.seconds_ ||
           (seconds_ == other.seconds_ && microseconds_ < other.microseconds_);
  }
  bool operator>(const TimeStruct& other) const { return other < *this; }
  bool operator>=(const TimeStruct& other) const { return !(*this < other); }
  bool operator<=(const TimeStruct& other) const { return !(other < *this); }

 private:
  static TimeStruct FromCombined(std::uint64_t combined);
  void AddMagnitude(std::uint64_t microseconds);
  void SubtractMagnitude(std::uint64_t microseconds);

  unsigned seconds_ = 0;
  unsigned microseconds_ = 0;
};

// "<seconds>.<microseconds in six digits>"; leaves the stream's fill at '0'.
std::ostream& operator<<(std::ostream& out, const TimeStruct& time);

// Reads the wall clock (gettimeofday). Failures are not reported.
void Time(TimeStruct& out);
// Reads the monotonic clock, rounded to the nearest microsecond. Failures
// are not reported.
void TimeMonotonic(TimeStruct& out);

}  // namespace tavik::osa
