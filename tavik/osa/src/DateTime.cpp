#include "tavik/osa/DateTime.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "tavik/osa/Exception.h"

namespace tavik::osa {
namespace {

constexpr std::int64_t kMaxSeconds = 2147483647;
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kWeek = 604800;

struct Fields {
  int year;
  int month;  // 1 to 12
  int day;
  int hour;
  int minute;
  int second;
};

bool IsLeap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

tm UtcFields(std::int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  tm fields{};
  gmtime_r(&t, &fields);
  return fields;
}

int Compare(const tm& got, const Fields& want) {
  const int got_values[] = {got.tm_year + 1900, got.tm_mon + 1, got.tm_mday,
                            got.tm_hour,        got.tm_min,     got.tm_sec};
  const int want_values[] = {want.year, want.month, want.day, want.hour, want.minute, want.second};
  for (int i = 0; i < 6; ++i) {
    if (got_values[i] != want_values[i]) {
      return got_values[i] < want_values[i] ? -1 : 1;
    }
  }
  return 0;
}

// Broken-down UTC fields to seconds, by a search over the whole range: only
// existing, normalised fields within the range convert.
std::int64_t SecondsOf(const Fields& want) {
  std::int64_t low = 0;
  std::int64_t high = kMaxSeconds;
  while (low <= high) {
    const std::int64_t middle = low / 2 + high / 2 + ((low % 2 == 1 && high % 2 == 1) ? 1 : 0);
    const int order = Compare(UtcFields(middle), want);
    if (order == 0) {
      return middle;
    }
    if (order < 0) {
      if (middle == kMaxSeconds) {
        break;
      }
      low = middle + 1;
    } else {
      if (middle <= 0) {
        break;
      }
      high = middle - 1;
    }
  }
  throw Exception("invalid date/time");
}

std::int64_t CheckedSum(std::int64_t date, std::int64_t offset) {
  const std::int64_t sum = date + offset;
  if (sum < 0 || sum > kMaxSeconds) {
    throw Exception("invalid date/time");
  }
  return sum;
}

// A UTC reading of the fields taken as local time instead.
std::int64_t AsLocalTime(std::int64_t utc_seconds) {
  tm fields = UtcFields(utc_seconds);
  // Let the time zone rules decide whether daylight saving is in effect at
  // that local time; marking it as not in effect would put summer times an
  // hour off.
  fields.tm_isdst = -1;
  const time_t local = mktime(&fields);
  const std::int64_t difference = static_cast<std::int64_t>(local) - utc_seconds;
  if (local == static_cast<time_t>(-1) || difference > kDay || difference < -kDay) {
    throw Exception("invalid date/time");
  }
  // Local times near the ends of the range may fall outside it.
  return CheckedSum(local, 0);
}

// Month and day of a day of the year (1-based).
void MonthDayOf(int year, int day_of_year, int& month, int& day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  month = 1;
  for (int m = 0; m < 12; ++m) {
    const int length = kDays[m] + (m == 1 && IsLeap(year) ? 1 : 0);
    if (day_of_year <= length) {
      break;
    }
    day_of_year -= length;
    ++month;
  }
  day = day_of_year;
}

// Reads an ISO 8601 text; see DateTime's header for the forms.
class IsoParser {
 public:
  IsoParser(const std::string& text, bool utc) : text_(text), utc_(utc) {}

  std::int64_t Parse() {
    ParseDate();
    return ParseTime();
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  int Peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? static_cast<unsigned char>(text_[pos_ + ahead]) : -1;
  }
  static bool IsDigit(int c) { return c >= '0' && c <= '9'; }
  bool AtEndOrT() const { return AtEnd() || Peek() == 'T'; }
  // Reads one character; -1 at the end.
  int Next() {
    const int c = Peek();
    if (!AtEnd()) {
      ++pos_;
    }
    return c;
  }

  int ReadDigits(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
      const int c = Next();
      if (!IsDigit(c)) {
        throw Exception("expected digit");
      }
      value = value * 10 + (c - '0');
    }
    return value;
  }

  void ExpectSeparator(char separator) {
    if (Next() != separator) {
      throw Exception("missing separator");
    }
    if (AtEnd()) {
      throw Exception("ending separator");
    }
  }

  void ParseDate() {
    const int year = ReadDigits(4);
    bool extended = false;
    if (Peek() == '-') {
      ++pos_;
      extended = true;
      if (AtEndOrT()) {
        throw Exception("ending separator");
      }
    }
    if (Peek() == 'W') {
      ParseWeekDate(year, extended);
      return;
    }

    int month = 1;
    int day = 1;
    if (!AtEndOrT()) {
      const int two = ReadDigits(2);
      if (!IsDigit(Peek())) {
        if (!extended) {
          throw Exception("invalid pattern YYYYMM");
        }
        if (!AtEndOrT()) {
          ExpectSeparator('-');
        }
        month = two;
        if (!AtEndOrT()) {
          day = ReadDigits(2);
          if (month == 1 && day > 31) {
            throw Exception("invalid day");
          }
        }
      } else if (!IsDigit(Peek(1))) {
        const int day_of_year = two * 10 + (Next() - '0');
        if (!AtEndOrT()) {
          throw Exception("invalid trailing character");
        }
        if (day_of_year == 0 || day_of_year > (IsLeap(year) ? 366 : 365)) {
          throw Exception("invalid day");
        }
        MonthDayOf(year, day_of_year, month, day);
      } else {
        if (extended) {
          throw Exception("missing separator");
        }
        month = two;
        day = ReadDigits(2);
      }
      if (month < 1 || month > 12) {
        throw Exception("invalid month");
      }
    }
    if (day == 0) {
      throw Exception("invalid day");
    }
    // Dates just outside the range stay reachable through a zone offset.
    int y = year;
    if (y == 1969 && month == 12 && day == 31) {
      y = 1970;
      month = 1;
      day = 1;
      offset_ -= kDay;
    } else if (y == 2038 && month == 1 && day == 20) {
      day = 19;
      offset_ += kDay;
    }
    date_ = SecondsOf({y, month, day, 0, 0, 0});
  }

  void ParseWeekDate(int year, bool extended) {
    ++pos_;  // 'W'
    const int week = ReadDigits(2);
    date_ = SecondsOf({year, 1, 4, 0, 0, 0});
    const int weekday = (UtcFields(date_).tm_wday + 6) % 7;  // Monday 0
    const int weeks = (weekday == 6 || (weekday == 5 && IsLeap(year))) ? 53 : 52;
    if (week == 0 || week > weeks) {
      throw Exception("invalid week");
    }
    offset_ += (week - 1) * kWeek - weekday * kDay;
    if (extended && !AtEndOrT()) {
      ExpectSeparator('-');
    }
    if (!AtEndOrT()) {
      const int day = ReadDigits(1);
      if (day < 1 || day > 7) {
        throw Exception("invalid day");
      }
      offset_ += (day - 1) * kDay;
    }
  }

  std::int64_t WithoutZone() {
    const std::int64_t utc = CheckedSum(date_, offset_);
    return utc_ ? utc : AsLocalTime(utc);
  }

  std::int64_t AfterZ() {
    ++pos_;  // 'Z'
    if (!AtEnd()) {
      throw Exception("invalid trailing character");
    }
    return CheckedSum(date_, offset_);
  }

  static bool IsSign(int c) { return c == '+' || c == '-'; }

  // After a part of the time: the end gives a time without zone, "Z" a UTC
  // time that must end there; anything else leaves the text to the caller.
  std::optional<std::int64_t> EndOrUtc() {
    if (AtEnd()) {
      return WithoutZone();
    }
    if (Peek() == 'Z') {
      return AfterZ();
    }
    return std::nullopt;
  }

  std::int64_t ParseTime() {
    if (AtEnd()) {
      // A date alone is midnight UTC.
      return CheckedSum(date_, offset_);
    }
    ExpectSeparator('T');
    const int hours = ReadDigits(2);
    if (hours > 24) {
      throw Exception("invalid hours");
    }
    offset_ += hours * 3600;

    if (const std::optional<std::int64_t> done = EndOrUtc()) {
      return *done;
    }
    bool extended = false;
    if (Peek() == ':') {
      ++pos_;
      extended = true;
      if (AtEnd()) {
        throw Exception("ending separator");
      }
    }

    if (extended || !IsSign(Peek())) {
      const int minutes = ReadDigits(2);
      if (minutes != 0 && hours == 24) {
        throw Exception("invalid hours");
      }
      if (minutes > 59) {
        throw Exception("invalid minutes");
      }
      offset_ += minutes * 60;
      if (const std::optional<std::int64_t> done = EndOrUtc()) {
        return *done;
      }
      bool seconds_follow = !IsSign(Peek());
      if (extended && seconds_follow) {
        ExpectSeparator(':');
      }
      if (seconds_follow) {
        const int seconds = ReadDigits(2);
        if (seconds != 0 && hours == 24) {
          throw Exception("invalid hours");
        }
        if (seconds > 60) {
          throw Exception("invalid seconds");
        }
        offset_ += seconds;
      }
    }

    int c = Next();
    if (c == '.') {
      if (ReadDigits(3) >= 500) {
        offset_ += 1;
      }
      c = Next();
    }
    if (c == -1) {
      return WithoutZone();
    }
    if (c == 'Z') {
      --pos_;
      return AfterZ();
    }
    if (!IsSign(c)) {
      throw Exception("invalid trailing character");
    }
    return ParseZone(c == '+' ? 1 : -1);
  }

  std::int64_t ParseZone(int sign) {
    const int zone_hours = ReadDigits(2);
    if (zone_hours > 24) {
      throw Exception("invalid offset hours");
    }
    int zone_minutes = 0;
    if (!AtEnd()) {
      if (Peek() == ':') {
        ExpectSeparator(':');
      }
      zone_minutes = ReadDigits(2);
      if (zone_minutes > 59 || (zone_minutes != 0 && zone_hours == 24)) {
        throw Exception("invalid offset minutes");
      }
      if (!AtEnd()) {
        throw Exception("invalid trailing character");
      }
    }
    offset_ -= sign * (zone_hours * 60 + zone_minutes) * 60;
    return CheckedSum(date_, offset_);
  }

  const std::string& text_;
  const bool utc_;
  std::size_t pos_ = 0;
  std::int64_t date_ = 0;
  std::int64_t offset_ = 0;
};

// "May 19 14:39:22 2009", optionally followed by " GMT"; always UTC.
std::int64_t ParseMonthNameForm(const std::string& text) {
  tm fields{};
  const char* rest = strptime(text.c_str(), "%b %d %T %Y", &fields);
  if (rest == nullptr) {
    throw Exception("invalid date/time");
  }
  // Measured against the whole string so that an embedded NUL is trailing
  // text, not an end.
  const std::string remainder = text.substr(static_cast<std::size_t>(rest - text.c_str()));
  if (!remainder.empty() && remainder != " GMT") {
    throw Exception("invalid trailing character");
  }
  return SecondsOf({fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                    fields.tm_min, fields.tm_sec});
}

std::int64_t ParseText(const std::string& text, bool utc) {
  if (text.empty() || text[0] < '0' || text[0] > '9') {
    return ParseMonthNameForm(text);
  }
  return IsoParser(text, utc).Parse();
}

}  // namespace

DateTime::DateTime(const std::string& text) : seconds_(ParseText(text, false)) {}

DateTime::DateTime(const std::string& text, bool utc) : seconds_(ParseText(text, utc)) {}

// Whole seconds of the TimeStruct range exceed 32 bits: converted in 64 bits.
DateTime::DateTime(const TimeStruct& time)
    : seconds_(static_cast<time_t>(static_cast<std::int64_t>(time.ToSeconds() + 0.5))) {}

DateTime::DateTime(const timeval& tv) : seconds_(tv.tv_sec + (tv.tv_usec > 499999 ? 1 : 0)) {}

DateTime::DateTime(const tm& fields)
    : seconds_(SecondsOf({fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                          fields.tm_min, fields.tm_sec})) {}

TimeStruct DateTime::ToTimeStruct() const {
  return TimeStruct::FromSeconds(static_cast<int>(seconds_));
}

timeval DateTime::ToTimeval() const {
  timeval tv{};
  tv.tv_sec = seconds_;
  return tv;
}

tm DateTime::ToStructTm() const {
  return UtcFields(seconds_);
}

std::string DateTime::ToString() const {
  const tm f = UtcFields(seconds_);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", f.tm_year + 1900, f.tm_mon + 1,
                f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec);
  return text;
}

std::string DateTime::ToAsn1() const {
  const tm f = UtcFields(seconds_);
  char text[32];
  std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02dZ", (f.tm_year + 1900) % 100,
                f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec);
  return text;
}

}  // namespace tavik::osa
