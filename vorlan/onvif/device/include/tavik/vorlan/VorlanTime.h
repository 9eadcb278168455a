#pragma once

#include <sys/time.h>

#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>

#include "tavik/vorlan/Duration.h"

struct tt__DateTime;
struct asn1_string_st;

namespace tavik::vorlan {

class SoapContext;

// An absolute instant of the web service (seconds and microseconds since
// 1970-01-01T00:00:00Z) together with its calendar reading at the UTC
// offset it was supplied in. Values parsed from text or built from a
// tt:DateTime keep their fields and offset; values built from seconds, a
// timeval or arithmetic read in UTC. Equality, order and arithmetic look at
// the instant alone.
//
// The calendar covers 0000-01-01T00:00:00Z to 9999-12-31T23:59:59Z
// (proleptic Gregorian); beyond it the fields show the nearer limit while
// the seconds keep their value.
//
// Failures throw a plain int: 22 for text, tt:DateTime or calendar fields
// that are no valid time, 5 when an ASN.1 object or tt:DateTime records
// cannot be made.
//
// A plain value: no shared state, any thread.
class VorlanTime {
 public:
  // 1970-01-01T00:00:00Z (weekday and day of year not computed).
  VorlanTime();
  explicit VorlanTime(long seconds);
  explicit VorlanTime(const timeval& tv);
  // A tt:DateTime taken as UTC. Null, a missing Date or Time, or fields out
  // of range (negative hour, minute or second included) throw 22.
  explicit VorlanTime(const tt__DateTime* date_time);
  // ASN.1 digits (YYMMDDhhmmss or YYYYMMDDhhmmss, optional ".mmm", then
  // nothing for local time, "Z" or "+hhmm"/"-hhmm") when the text holds no
  // "T"; xsd:dateTime (YYYY-MM-DDThh:mm:ss, optional fraction of up to six
  // digits followed by a required zone, "Z" or "+hh:mm"/"-hh:mm") otherwise.
  // Text without zone reads in the C library's zone at the epoch.
  explicit VorlanTime(const std::string& text);
  // The ASN.1 time of a certificate, read as its text.
  explicit VorlanTime(const asn1_string_st* asn1);
  VorlanTime(const VorlanTime&) = default;
  VorlanTime& operator=(const VorlanTime&) = default;
  virtual ~VorlanTime() = default;

  // A UTCTime for the years 1950 to 2049 (no milliseconds), else a
  // GeneralizedTime (".mmm" when asked); the zone as stored. The caller
  // frees the object with ASN1_STRING_free.
  asn1_string_st* ToAsn1(bool with_milliseconds) const;
  // "YYYY-MM-DDThh:mm:ss", ".uuuuuu" when asked, then "Z" or "+hh:mm".
  std::string ToXsd(bool with_microseconds) const;
  // The seconds clamped to 32 bits.
  std::time_t ToTimeT() const;
  timeval ToTimeval() const;
  // The calendar fields as they stand (not moved to UTC), in the request's
  // memory.
  tt__DateTime* ToTtDateTime(const SoapContext& context) const;
  bool HasOffset() const { return tm_.tm_gmtoff != 0; }

  std::int64_t GetSeconds() const { return seconds_; }
  std::uint32_t GetMicroseconds() const { return microseconds_; }
  const std::tm& GetTm() const { return tm_; }

  bool operator==(const VorlanTime& other) const {
    return seconds_ == other.seconds_ && microseconds_ == other.microseconds_;
  }
  bool operator!=(const VorlanTime& other) const { return !(*this == other); }
  bool operator<(const VorlanTime& other) const {
    return seconds_ != other.seconds_ ? seconds_ < other.seconds_
                                      : microseconds_ < other.microseconds_;
  }
  bool operator>=(const VorlanTime& other) const { return !(*this < other); }

  // The difference in double precision.
  Duration operator-(const VorlanTime& other) const;
  VorlanTime& Add(const Duration& duration);
  VorlanTime& operator+=(const Duration& duration) { return Add(duration); }
  VorlanTime operator+(const Duration& duration) const;
  VorlanTime operator-(const Duration& duration) const;

 private:
  // Validates the calendar fields and computes the seconds, weekday and day
  // of year from them and the offset. Throws 22.
  void TmToSeconds();
  // The UTC calendar of the seconds, clamped to the calendar's range.
  void SecondsToTm();
  void Parse(const std::string& text);
  static long GetInt(const std::string& text);
  static long LocalOffsetSeconds();

  std::tm tm_{};
  std::int64_t seconds_ = 0;
  std::uint32_t microseconds_ = 0;
};

// ToXsd with microseconds.
std::ostream& operator<<(std::ostream& out, const VorlanTime& time);

}  // namespace tavik::vorlan
