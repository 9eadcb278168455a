#pragma once

#include <sys/time.h>
#include <time.h>

#include <string>

#include "tavik/osa/TimeStruct.h"

namespace tavik::osa {

// A calendar instant in whole seconds since 1970-01-01T00:00:00Z.
//
// The text constructors read ISO 8601 calendar, ordinal and week dates with
// optional time of day (basic or extended form, hour 24:00:00, second 60,
// a three-digit fraction rounded to the second, zones Z, ±hh, ±hhmm, ±hh:mm)
// and the form "May 19 14:39:22 2009" with an optional " GMT". Every parsed
// value lies in 1970-01-01T00:00:00Z to 2038-01-19T03:14:07Z; anything else
// throws Exception with a message naming the fault ("expected digit",
// "missing separator", "invalid day", "invalid date/time", ...).
// Plain value.
class DateTime {
 public:
  DateTime() = default;
  explicit DateTime(long seconds) : seconds_(seconds) {}
  // A time of day without a zone is local time.
  explicit DateTime(const std::string& text);
  // A time of day without a zone is UTC when `utc` is true, else local time.
  DateTime(const std::string& text, bool utc);
  // Rounded to the nearest second.
  explicit DateTime(const TimeStruct& time);
  explicit DateTime(const timeval& tv);
  // The fields read as UTC; throws "invalid date/time" unless they name an
  // existing, normalised instant within the range.
  explicit DateTime(const tm& fields);
  virtual ~DateTime() = default;
  DateTime(const DateTime&) = default;
  DateTime& operator=(const DateTime&) = default;

  time_t ToTimeT() const { return seconds_; }
  TimeStruct ToTimeStruct() const;
  timeval ToTimeval() const;
  tm ToStructTm() const;
  // "YYYY-MM-DDThh:mm:ssZ" in UTC.
  std::string ToString() const;
  // ASN.1 UTCTime, "YYMMDDhhmmssZ".
  std::string ToAsn1() const;

 private:
  time_t seconds_ = 0;
};

}  // namespace tavik::osa
