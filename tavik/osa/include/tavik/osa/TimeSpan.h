#pragma once

#include <cstdint>
#include <ostream>

namespace tavik::osa {

// A signed interval in microseconds. Plain value.
class TimeSpan {
 public:
  constexpr TimeSpan() = default;
  constexpr explicit TimeSpan(long long microseconds) : microseconds_(microseconds) {}

  static TimeSpan FromMicroseconds(long long us) { return TimeSpan(us); }
  static TimeSpan FromMilliseconds(int ms) { return TimeSpan(static_cast<long long>(ms) * 1000); }
  static TimeSpan FromSeconds(int s) { return TimeSpan(static_cast<long long>(s) * 1000000); }
  // Truncated toward zero.
  static TimeSpan FromSeconds(double s);
  static TimeSpan FromMinutes(double m);
  static constexpr TimeSpan Zero() { return TimeSpan(0); }
  // The span that stands for no time-out: the smallest 64-bit count, so it
  // is not positive.
  static constexpr TimeSpan Forever() { return TimeSpan(INT64_MIN); }

  long long AsMicroseconds() const { return microseconds_; }
  // Truncated toward zero.
  long long WholeMilliseconds() const { return microseconds_ / 1000; }
  long long WholeSeconds() const { return microseconds_ / 1000000; }
  double Seconds() const { return static_cast<double>(microseconds_) / 1e6; }
  bool IsPositive() const { return microseconds_ > 0; }

  bool operator==(const TimeSpan& other) const { return microseconds_ == other.microseconds_; }
  bool operator<(const TimeSpan& other) const { return microseconds_ < other.microseconds_; }
  TimeSpan& operator-=(const TimeSpan& other) {
    microseconds_ -= other.microseconds_;
    return *this;
  }

 private:
  long long microseconds_ = 0;
};

// Writes Seconds() in the stream's current floating-point format.
std::ostream& operator<<(std::ostream& out, const TimeSpan& span);

}  // namespace tavik::osa
