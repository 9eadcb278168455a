#pragma once

#include <cstdint>
#include <string>

namespace tavik::vorlan {

// A signed length of time with microsecond resolution: the time-outs, expiry
// spans and clock steps of the web service, and the ONVIF duration text form
// (a subset of xsd:duration: "PT" followed by D, H, M and S components).
//
// The value is seconds + microseconds / 1,000,000 with the seconds rounded
// towards minus infinity, so the microseconds stay within 0..999,999 also for
// negative values (-1.5 s is seconds -2, microseconds 500,000). Only the
// two-number constructor stores its microseconds as given; callers pass less
// than 1,000,000.
//
// A plain value: no shared state, any thread.
class Duration {
 public:
  // Zero.
  Duration() = default;
  Duration(int seconds, unsigned microseconds);
  // Rounds each value half up to the microsecond; a negative value is built
  // for its magnitude and negated. Not-a-number gives zero; magnitudes whose
  // whole seconds do not fit 64 bits (infinities included) saturate.
  explicit Duration(double seconds);
  // Parses the duration text form: white space around it, then "P" alone,
  // or "PT" followed by signed decimal numbers, each directly followed by
  // one of the upper-case designators D, H, M or S (any order, repeatable).
  // Throws the plain int 22 (invalid argument) on any other text.
  explicit Duration(const std::string& text);
  Duration(const Duration&) = default;
  Duration& operator=(const Duration&) = default;
  virtual ~Duration() = default;

  static Duration Zero() { return Duration(); }
  static Duration FromSecondsAndMicroseconds(int seconds, unsigned microseconds) {
    return Duration(seconds, microseconds);
  }
  static Duration FromSeconds(double seconds) { return Duration(seconds); }
  static Duration FromSeconds(int seconds) { return Duration(static_cast<double>(seconds)); }
  static Duration FromMilliseconds(int milliseconds) { return Duration(milliseconds / 1000.0); }
  static Duration FromMinutes(double minutes) { return Duration(minutes * 60.0); }
  static Duration FromMinutes(int minutes) { return Duration(minutes * 60.0); }
  static Duration FromDays(double days) { return Duration(days * 86400.0); }

  // Adds this duration to an outside seconds/microseconds pair, carrying
  // whole seconds out of the microseconds. The seconds saturate at the
  // 64-bit range instead of overflowing.
  void AddTo(std::int64_t& seconds, std::uint32_t& microseconds) const;
  Duration operator+(const Duration& other) const;
  Duration& operator+=(const Duration& other);
  Duration operator-() const;

  bool operator==(const Duration& other) const {
    return seconds_ == other.seconds_ && microseconds_ == other.microseconds_;
  }
  bool operator!=(const Duration& other) const { return !(*this == other); }
  bool operator<(const Duration& other) const {
    return seconds_ != other.seconds_ ? seconds_ < other.seconds_
                                      : microseconds_ < other.microseconds_;
  }
  bool operator>(const Duration& other) const { return other < *this; }
  bool operator<=(const Duration& other) const { return !(*this > other); }

  // Whole seconds, rounded towards minus infinity.
  std::int64_t GetSeconds() const { return seconds_; }
  std::uint32_t GetMicroseconds() const { return microseconds_; }

  double ToSeconds() const;
  // Half a second rounds up (also for negative values: -1.5 s gives -1);
  // clamped to the 32-bit range.
  int ToWholeSeconds() const;
  // The sub-millisecond rest is dropped; saturates at the 32-bit range, the
  // bounds tested on the seconds before the product is formed.
  int ToWholeMilliseconds() const;
  // Saturates at the 64-bit range.
  std::int64_t ToMicroseconds() const;
  // "PT" with days, hours, minutes and seconds components, a "-" before each
  // component of a negative value ("PT-1M-30S"), days inside the time part
  // ("PT1D5S"). The parser reads every text written here back to the same
  // value.
  std::string ToString() const;

 private:
  std::int64_t seconds_ = 0;
  std::uint32_t microseconds_ = 0;
};

}  // namespace tavik::vorlan
