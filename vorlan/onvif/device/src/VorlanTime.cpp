#include "tavik/vorlan/VorlanTime.h"

#include <openssl/asn1.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "soapH.h"
#include "tavik/vorlan/SoapContext.h"

namespace tavik::vorlan {
namespace {

constexpr int kInvalidArgument = 22;
constexpr int kIoError = 5;
// Seconds from 0000-01-01T00:00:00Z to the epoch, and the calendar's ends.
constexpr std::int64_t kYearZeroToEpoch = 62167219200;
constexpr std::int64_t kLastSecond = 253402300799;
constexpr long kMaxOffset = 46799;

// Days of the months before each month, counted from March 1.
constexpr int kMonthDays[12] = {-60, -29, -1, 30, 60, 91, 121, 152, 183, 213, 244, 274};

bool IsLeap(long year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int MonthLength(long year, int month) {
  static const int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 1 && IsLeap(year) ? 29 : kLengths[month];
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Days from 0000-01-01 to year-month-day (month 0 to 11).
std::int64_t DaysFromYearZero(std::int64_t year, int month, int day) {
  std::int64_t days = 365 * year + year / 4 - year / 100 + year / 400 + day + kMonthDays[month] + 60;
  if (month < 2 && IsLeap(year))
    --days;
  return days;
}

void WriteZone(std::string& out, long offset, bool colon) {
  if (offset == 0) {
    out += "Z";
    return;
  }
  const unsigned long magnitude =
      offset < 0 ? static_cast<unsigned long>(-offset) : static_cast<unsigned long>(offset);
  char buf[16];
  std::snprintf(buf, sizeof buf, colon ? "%c%02u:%02u" : "%c%02u%02u", offset < 0 ? '-' : '+',
                static_cast<unsigned>(magnitude / 3600),
                static_cast<unsigned>(magnitude % 3600 / 60));
  out += buf;
}

}  // namespace

VorlanTime::VorlanTime() {
  tm_.tm_year = 70;
  tm_.tm_mday = 1;
}

VorlanTime::VorlanTime(long seconds) : seconds_(seconds) {
  SecondsToTm();
}

VorlanTime::VorlanTime(const timeval& tv)
    : seconds_(tv.tv_sec), microseconds_(static_cast<std::uint32_t>(tv.tv_usec)) {
  SecondsToTm();
}

VorlanTime::VorlanTime(const tt__DateTime* date_time) {
  if (!date_time || !date_time->Date || !date_time->Time)
    throw kInvalidArgument;
  const tt__Date& date = *date_time->Date;
  const tt__Time& time = *date_time->Time;
  // Year and month are bounded before they are moved, so neither can overflow.
  if (date.Year < 1 || date.Month < 1 || date.Month > 12)
    throw kInvalidArgument;
  tm_.tm_year = date.Year - 1900;
  tm_.tm_mon = date.Month - 1;
  tm_.tm_mday = date.Day;
  tm_.tm_hour = time.Hour;
  tm_.tm_min = time.Minute;
  tm_.tm_sec = time.Second;
  TmToSeconds();
}

VorlanTime::VorlanTime(const std::string& text) {
  Parse(text);
}

VorlanTime::VorlanTime(const asn1_string_st* asn1) {
  if (!asn1 || !asn1->data || asn1->length < 0)
    throw kInvalidArgument;
  Parse(std::string(reinterpret_cast<const char*>(asn1->data),
                    static_cast<std::size_t>(asn1->length)));
}

long VorlanTime::GetInt(const std::string& text) {
  for (char c : text) {
    if (!IsDigit(c))
      throw kInvalidArgument;
  }
  return std::strtol(text.c_str(), nullptr, 10);
}

long VorlanTime::LocalOffsetSeconds() {
  const std::time_t epoch = 0;
  std::tm local{};
  std::tm utc{};
  localtime_r(&epoch, &local);
  gmtime_r(&epoch, &utc);
  return static_cast<long>(std::mktime(&local) - std::mktime(&utc));
}

void VorlanTime::Parse(const std::string& text) {
  tm_ = std::tm{};
  seconds_ = 0;
  microseconds_ = 0;
  long offset = 0;
  const auto piece = [&text](std::size_t pos, std::size_t length) {
    return GetInt(text.substr(pos, length));
  };
  if (text.find('T') == std::string::npos) {
    std::size_t first = 0;
    while (first < text.size() && IsDigit(text[first]))
      ++first;
    std::size_t pos;
    if (first == 12) {
      const long year = piece(0, 2);
      tm_.tm_year = static_cast<int>(year < 50 ? year + 100 : year);
      pos = 2;
    } else if (first == 14) {
      tm_.tm_year = static_cast<int>(piece(0, 4) - 1900);
      pos = 4;
    } else {
      throw kInvalidArgument;
    }
    tm_.tm_mon = static_cast<int>(piece(pos, 2) - 1);
    tm_.tm_mday = static_cast<int>(piece(pos + 2, 2));
    tm_.tm_hour = static_cast<int>(piece(pos + 4, 2));
    tm_.tm_min = static_cast<int>(piece(pos + 6, 2));
    tm_.tm_sec = static_cast<int>(piece(pos + 8, 2));
    pos += 10;
    if (pos < text.size() && text[pos] == '.') {
      if (text.size() < pos + 4)
        throw kInvalidArgument;
      microseconds_ = static_cast<std::uint32_t>(piece(pos + 1, 3) * 1000);
      pos += 4;
    }
    if (pos == text.size()) {
      offset = LocalOffsetSeconds();
    } else if (text[pos] == 'Z' && pos + 1 == text.size()) {
      offset = 0;
    } else if ((text[pos] == '+' || text[pos] == '-') && pos + 5 == text.size()) {
      offset = piece(pos + 1, 2) * 3600 + piece(pos + 3, 2) * 60;
      if (text[pos] == '-')
        offset = -offset;
    } else {
      throw kInvalidArgument;
    }
  } else {
    if (text.size() < 19 || text[0] == '-' || text[4] != '-' || text[7] != '-' ||
        text[10] != 'T' || text[13] != ':' || text[16] != ':') {
      throw kInvalidArgument;
    }
    tm_.tm_year = static_cast<int>(piece(0, 4) - 1900);
    tm_.tm_mon = static_cast<int>(piece(5, 2) - 1);
    tm_.tm_mday = static_cast<int>(piece(8, 2));
    tm_.tm_hour = static_cast<int>(piece(11, 2));
    tm_.tm_min = static_cast<int>(piece(14, 2));
    tm_.tm_sec = static_cast<int>(piece(17, 2));
    std::size_t pos = 19;
    if (text.size() == 19) {
      offset = LocalOffsetSeconds();
    } else {
      if (text[19] == '.') {
        if (text.size() < 22)
          throw kInvalidArgument;
        std::size_t end = 20;
        while (end < text.size() && IsDigit(text[end]))
          ++end;
        if (end == text.size() || end > 26)
          throw kInvalidArgument;
        const std::size_t digits = end - 20;
        long micros = digits ? piece(20, digits) : 0;
        for (std::size_t i = digits; i < 6; ++i)
          micros *= 10;
        microseconds_ = static_cast<std::uint32_t>(micros);
        pos = end;
      }
      if (text[pos] == 'Z' && pos + 1 == text.size()) {
        offset = 0;
      } else if ((text[pos] == '+' || text[pos] == '-') && pos + 6 == text.size() &&
                 text[pos + 3] == ':') {
        offset = piece(pos + 1, 2) * 3600 + piece(pos + 4, 2) * 60;
        if (text[pos] == '-')
          offset = -offset;
      } else {
        throw kInvalidArgument;
      }
    }
  }
  tm_.tm_gmtoff = offset;
  TmToSeconds();
}

void VorlanTime::TmToSeconds() {
  const std::int64_t year = std::int64_t{tm_.tm_year} + 1900;
  // Hours, minutes and seconds are bounded from below too: a negative field
  // would count back into the previous day.
  if (year < 1 || tm_.tm_mon < 0 || tm_.tm_mon > 11 || tm_.tm_mday < 1 ||
      tm_.tm_mday > MonthLength(static_cast<long>(year), tm_.tm_mon) || tm_.tm_hour < 0 ||
      tm_.tm_hour > 23 || tm_.tm_min < 0 || tm_.tm_min > 59 || tm_.tm_sec < 0 ||
      tm_.tm_sec > 59 || tm_.tm_gmtoff < -kMaxOffset || tm_.tm_gmtoff > kMaxOffset) {
    throw kInvalidArgument;
  }
  const std::int64_t days = DaysFromYearZero(year, tm_.tm_mon, tm_.tm_mday);
  seconds_ = days * 86400 + tm_.tm_hour * 3600 + tm_.tm_min * 60 + tm_.tm_sec - tm_.tm_gmtoff -
             kYearZeroToEpoch;
  tm_.tm_wday = static_cast<int>((days + 6) % 7);
  tm_.tm_yday = tm_.tm_mday + kMonthDays[tm_.tm_mon] + 60 - (IsLeap(year) ? 0 : 1);
  if (tm_.tm_mon < 2 && IsLeap(year))
    --tm_.tm_yday;
}

void VorlanTime::SecondsToTm() {
  tm_ = std::tm{};
  if (seconds_ < -kYearZeroToEpoch) {
    tm_.tm_year = -1900;
    tm_.tm_mday = 1;
    tm_.tm_wday = 6;
    return;
  }
  if (seconds_ > kLastSecond) {
    tm_.tm_year = 9999 - 1900;
    tm_.tm_mon = 11;
    tm_.tm_mday = 31;
    tm_.tm_hour = 23;
    tm_.tm_min = 59;
    tm_.tm_sec = 59;
    tm_.tm_yday = 364;
    tm_.tm_wday = 5;
    return;
  }
  const std::int64_t total = seconds_ + kYearZeroToEpoch;
  const std::int64_t days = total / 86400;
  const std::int64_t rest = total % 86400;
  tm_.tm_hour = static_cast<int>(rest / 3600);
  tm_.tm_min = static_cast<int>(rest % 3600 / 60);
  tm_.tm_sec = static_cast<int>(rest % 60);
  tm_.tm_wday = static_cast<int>((days + 6) % 7);
  // Estimate the year, then step until the day falls inside it.
  std::int64_t year = static_cast<std::int64_t>(static_cast<double>(days) / 365.25);
  while (year > 0 && DaysFromYearZero(year, 0, 1) > days)
    --year;
  while (year < 9999 && DaysFromYearZero(year + 1, 0, 1) <= days)
    ++year;
  int month = 11;
  while (month > 0 && DaysFromYearZero(year, month, 1) > days)
    --month;
  tm_.tm_year = static_cast<int>(year - 1900);
  tm_.tm_mon = month;
  tm_.tm_mday = static_cast<int>(days - DaysFromYearZero(year, month, 1) + 1);
  tm_.tm_yday = static_cast<int>(days - DaysFromYearZero(year, 0, 1));
}

asn1_string_st* VorlanTime::ToAsn1(bool with_milliseconds) const {
  char text[40];
  const int year = tm_.tm_year + 1900;
  const bool utc_time = tm_.tm_year >= 50 && tm_.tm_year <= 149;
  if (utc_time) {
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02d", year % 100, tm_.tm_mon + 1,
                  tm_.tm_mday, tm_.tm_hour, tm_.tm_min, tm_.tm_sec);
  } else {
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", year, tm_.tm_mon + 1, tm_.tm_mday,
                  tm_.tm_hour, tm_.tm_min, tm_.tm_sec);
    if (with_milliseconds) {
      std::snprintf(text + 14, sizeof text - 14, ".%03u",
                    static_cast<unsigned>(microseconds_ / 1000));
    }
  }
  std::string full = text;
  WriteZone(full, tm_.tm_gmtoff, false);
  ASN1_STRING* asn1 = ASN1_STRING_type_new(V_ASN1_UTCTIME);
  if (!asn1)
    throw kIoError;
  const int ok = utc_time ? ASN1_UTCTIME_set_string(asn1, full.c_str())
                          : ASN1_GENERALIZEDTIME_set_string(asn1, full.c_str());
  if (!ok) {
    ASN1_STRING_free(asn1);
    throw kIoError;
  }
  return asn1;
}

std::string VorlanTime::ToXsd(bool with_microseconds) const {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", tm_.tm_year + 1900,
                tm_.tm_mon + 1, tm_.tm_mday, tm_.tm_hour, tm_.tm_min, tm_.tm_sec);
  std::string out = text;
  if (with_microseconds) {
    std::snprintf(text, sizeof text, ".%06u", static_cast<unsigned>(microseconds_));
    out += text;
  }
  WriteZone(out, tm_.tm_gmtoff, true);
  return out;
}

std::time_t VorlanTime::ToTimeT() const {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  return static_cast<std::time_t>(seconds_ > kMax ? kMax : (seconds_ < kMin ? kMin : seconds_));
}

timeval VorlanTime::ToTimeval() const {
  timeval tv{};
  tv.tv_sec = ToTimeT();
  tv.tv_usec = static_cast<suseconds_t>(microseconds_);
  return tv;
}

tt__DateTime* VorlanTime::ToTtDateTime(const SoapContext& context) const {
  auto* date_time = static_cast<tt__DateTime*>(context.AllocInit(sizeof(tt__DateTime)));
  if (!date_time)
    throw kIoError;
  date_time->Date = static_cast<tt__Date*>(context.AllocInit(sizeof(tt__Date)));
  date_time->Time = static_cast<tt__Time*>(context.AllocInit(sizeof(tt__Time)));
  if (!date_time->Date || !date_time->Time)
    throw kIoError;
  date_time->Date->Year = tm_.tm_year + 1900;
  date_time->Date->Month = tm_.tm_mon + 1;
  date_time->Date->Day = tm_.tm_mday;
  date_time->Time->Hour = tm_.tm_hour;
  date_time->Time->Minute = tm_.tm_min;
  date_time->Time->Second = tm_.tm_sec;
  return date_time;
}

Duration VorlanTime::operator-(const VorlanTime& other) const {
  return Duration::FromSeconds(
      (static_cast<double>(seconds_) + microseconds_ / 1e6) -
      (static_cast<double>(other.seconds_) + other.microseconds_ / 1e6));
}

VorlanTime& VorlanTime::Add(const Duration& duration) {
  duration.AddTo(seconds_, microseconds_);
  SecondsToTm();
  return *this;
}

VorlanTime VorlanTime::operator+(const Duration& duration) const {
  VorlanTime moved(*this);
  moved.Add(duration);
  return moved;
}

VorlanTime VorlanTime::operator-(const Duration& duration) const {
  VorlanTime moved(*this);
  moved.Add(-duration);
  return moved;
}

std::ostream& operator<<(std::ostream& out, const VorlanTime& time) {
  return out << time.ToXsd(true);
}

}  // namespace tavik::vorlan
