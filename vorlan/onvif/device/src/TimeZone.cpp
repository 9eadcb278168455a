#include "tavik/vorlan/TimeZone.h"

#include <cstdio>
#include <cstdlib>

#include "tavik/osa/Exception.h"
#include "tavik/vorlan/StrTok.h"
#include "tavik/vorlan/TimeZoneInfo.h"
#include "tavik/vorlan/VorlanTime.h"

namespace tavik::vorlan {
namespace {

constexpr const char* kBadPosix = "bad posix timezone specifier";
constexpr const char* kEmptyZone = "<0>0";
constexpr long kDefaultChangeTime = 7200;

constexpr const char* kMonthNames[] = {"Jan ", "Feb ", "Mar ", "Apr ", "May ", "Jun ",
                                       "Jul ", "Aug ", "Sep ", "Oct ", "Nov ", "Dec "};
constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Days before each month in a common year.
constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

[[noreturn]] void Bad() {
  throw osa::Exception(kBadPosix);
}

// Plain ASCII classes: the C library's depend on the locale.
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// One to `most` digits at the cursor.
int Digits(StrTok& tok, int most) {
  if (!IsDigit(tok.ch()))
    Bad();
  int value = 0;
  for (int i = 0; i < most && IsDigit(tok.ch()); ++i) {
    value = value * 10 + (tok.ch() - '0');
    tok.inc();
  }
  return value;
}

// Exactly two digits at the cursor.
int TwoDigits(StrTok& tok) {
  int value = 0;
  for (int i = 0; i < 2; ++i) {
    if (!IsDigit(tok.ch()))
      Bad();
    value = value * 10 + (tok.ch() - '0');
    tok.inc();
  }
  return value;
}

void Expect(StrTok& tok, char c) {
  if (tok.ch() != c)
    Bad();
  tok.inc();
}

bool BeginsWithGmt(const StrTok& tok) {
  return tok.buf().rfind("<GMT", 0) == 0;
}

}  // namespace

TimeZone::TimeZone() : registry_(TimeZoneInfo::GetInstance()) {
  region_ = registry_->GetSystemTimeZone();
  ParsePosix(registry_->RegionToPosix(region_));
}

TimeZone::TimeZone(const std::string& text) : registry_(TimeZoneInfo::GetInstance()) {
  const std::string name = !text.empty() && text[0] == ':' ? text.substr(1) : text;
  const std::string posix = registry_->RegionToPosix(name);
  if (!posix.empty()) {
    region_ = name;
    from_region_ = true;
    ParsePosix(posix);
    return;
  }
  region_ = registry_->PosixToRegion(text);
  if (region_.empty()) {
    custom_ = true;
    region_ = TimeZoneInfo::kCustomRegion;
  }
  ParsePosix(text);
}

void TimeZone::ParsePosix(const std::string& text) {
  if (text == kEmptyZone)
    return;
  StrTok tok(text);
  standard_abbrev_ = ParseAbbrev(tok);
  standard_.tm_gmtoff = ParseOffset(tok, true);
  if (!tok.end()) {
    daylight_abbrev_ = ParseAbbrev(tok);
    if (tok.end() || tok.ch() == ',')
      daylight_.tm_gmtoff = standard_.tm_gmtoff + 3600;
    else
      daylight_.tm_gmtoff = ParseOffset(tok, true);
  }
  if (!daylight_abbrev_.empty()) {
    // Unless given, daylight time runs from the first Sunday of January to
    // the first Sunday of December, changing at 02:00.
    for (std::tm* rule : {&daylight_, &standard_}) {
      rule->tm_sec = kDefaultChangeTime;
      rule->tm_mday = 1;
      rule->tm_wday = 0;
      rule->tm_yday = 0;
    }
    daylight_.tm_mon = 0;
    daylight_.tm_isdst = 1;
    standard_.tm_mon = 11;
    standard_.tm_isdst = 0;
    if (!tok.end())
      ParseChange(tok, daylight_);
    if (!tok.end())
      ParseChange(tok, standard_);
  }
  if (!tok.end())
    Bad();
}

std::string TimeZone::ParseAbbrev(StrTok& tok) const {
  if (tok.end())
    Bad();
  std::string abbrev;
  if (tok.ch() == '<') {
    const bool gmt = BeginsWithGmt(tok);
    tok.inc();
    while (tok.ch() != '>') {
      const char c = tok.ch();
      if (!(IsLetter(c) || IsDigit(c) || c == '+' || c == '-' || (gmt && c == '.')))
        Bad();  // also the end of the text without ">"
      abbrev += c;
      tok.inc();
    }
    if (!gmt && (abbrev.size() < 3 || abbrev.size() > 6))
      Bad();
    tok.inc();
    return abbrev;
  }
  while (IsLetter(tok.ch())) {
    abbrev += tok.ch();
    tok.inc();
  }
  if (abbrev.size() < 3 || abbrev.size() > 6)
    Bad();
  return abbrev;
}

long TimeZone::ParseOffset(StrTok& tok, bool with_sign) const {
  if (tok.end())
    Bad();
  // POSIX offsets count west of Greenwich; the stored ones count east.
  long sign = 1;
  if (with_sign) {
    sign = -1;
    if (tok.ch() == '-') {
      sign = 1;
      tok.inc();
    } else if (tok.ch() == '+') {
      tok.inc();
    }
  }
  const int hours = Digits(tok, 2);
  if (hours > 24)
    Bad();
  int minutes = 0;
  int seconds = 0;
  if (tok.ch() == ':') {
    tok.inc();
    minutes = TwoDigits(tok);
    if (minutes >= 60)
      Bad();
    if (tok.ch() == ':') {
      tok.inc();
      seconds = TwoDigits(tok);
      if (seconds >= 60)
        Bad();
    }
  }
  return sign * (hours * 3600L + minutes * 60L + seconds);
}

void TimeZone::ParseChange(StrTok& tok, std::tm& rule) const {
  Expect(tok, ',');
  if (tok.ch() == 'M') {
    tok.inc();
    const int month = Digits(tok, 2);
    if (month < 1 || month > 12)
      Bad();
    Expect(tok, '.');
    const int week = Digits(tok, 1);
    if (week < 1 || week > 5)
      Bad();
    Expect(tok, '.');
    const int weekday = Digits(tok, 1);
    if (weekday > 6)
      Bad();
    rule.tm_mon = month - 1;
    rule.tm_mday = week;
    rule.tm_wday = weekday;
    rule.tm_yday = 0;
  } else if (tok.ch() == 'J') {
    tok.inc();
    const int day = Digits(tok, 3);
    if (day < 1 || day > 365)
      Bad();
    rule.tm_yday = day;
  } else {
    const int day = Digits(tok, 3);
    if (day > 365)
      Bad();
    rule.tm_yday = ~day;
  }
  if (tok.ch() == '/') {
    tok.inc();
    rule.tm_sec = static_cast<int>(ParseOffset(tok, false));
  }
}

std::string TimeZone::AsPosix() const {
  if (standard_abbrev_.empty())
    return {};
  std::string text = ConstructAbbrev(standard_abbrev_) + ConstructOffset(-standard_.tm_gmtoff);
  if (!daylight_abbrev_.empty()) {
    text += ConstructAbbrev(daylight_abbrev_);
    if (daylight_.tm_gmtoff - standard_.tm_gmtoff != 3600)
      text += ConstructOffset(-daylight_.tm_gmtoff);
    text += ConstructChange(daylight_);
    text += ConstructChange(standard_);
  }
  return text;
}

std::string TimeZone::AsRule() const {
  std::string text;
  std::string rules = "-";
  if (!daylight_abbrev_.empty()) {
    if (daylight_.tm_yday < 0 || standard_.tm_yday < 0)
      throw osa::Exception("zero-based Julian day is not supported");
    text = ConstructRule(daylight_) + ConstructRule(standard_);
    rules = "xxx";
  }
  text += std::string("Zone ") + TimeZoneInfo::kCustomRegion + " " +
          ConstructOffset(standard_.tm_gmtoff) + " " + rules + " " + standard_abbrev_;
  if (!daylight_abbrev_.empty())
    text += "/" + daylight_abbrev_;
  return text + "\n";
}

bool TimeZone::IsSystemTimeZone() const {
  const std::string system = registry_->GetSystemTimeZone();
  if (from_region_)
    return region_ == system;
  return AsPosix() == registry_->RegionToPosix(system);
}

bool TimeZone::Commit() {
  registry_->SetSystemTimeZone(this);
  const bool reported = IsSystemTimeZone();
  if (reported)
    custom_ = false;
  return reported;
}

VorlanTime TimeZone::GetTime() const {
  return registry_->GetTime();
}

void TimeZone::SetTime(const VorlanTime& time) {
  registry_->SetTime(time);
}

std::string TimeZone::ConstructAbbrev(const std::string& abbrev) {
  for (char c : abbrev) {
    if (!IsLetter(c))
      return "<" + abbrev + ">";
  }
  return abbrev;
}

std::string TimeZone::ConstructOffset(long seconds) {
  std::string text = seconds < 0 ? "-" : "";
  const long value = std::labs(seconds);
  text += std::to_string(value / 3600);
  const long minutes = value % 3600 / 60;
  const long rest = value % 60;
  char digits[8];
  if (minutes != 0 || rest != 0) {
    std::snprintf(digits, sizeof digits, ":%02ld", minutes);
    text += digits;
  }
  if (rest != 0) {
    std::snprintf(digits, sizeof digits, ":%02ld", rest);
    text += digits;
  }
  return text;
}

std::string TimeZone::ConstructChange(const std::tm& rule) {
  std::string text;
  if (rule.tm_yday < 0)
    text = "," + std::to_string(~rule.tm_yday);
  else if (rule.tm_yday > 0)
    text = ",J" + std::to_string(rule.tm_yday);
  else
    text = ",M" + std::to_string(rule.tm_mon + 1) + "." + std::to_string(rule.tm_mday) + "." +
           std::to_string(rule.tm_wday);
  if (rule.tm_sec != kDefaultChangeTime)
    text += "/" + ConstructOffset(rule.tm_sec);
  return text;
}

std::string TimeZone::ConstructRule(const std::tm& rule) {
  std::string text = "Rule xxx min max - ";
  if (rule.tm_yday > 0) {
    int month = 11;
    while (kDaysBefore[month] >= rule.tm_yday)
      --month;
    text += kMonthNames[month] + std::to_string(rule.tm_yday - kDaysBefore[month]);
  } else {
    text += kMonthNames[rule.tm_mon];
    if (rule.tm_mday == 5)
      text += std::string("last") + kDayNames[rule.tm_wday];
    else
      text += std::string(kDayNames[rule.tm_wday]) + ">=" + std::to_string(7 * rule.tm_mday - 6);
  }
  text += " " + ConstructOffset(rule.tm_sec) + " " + (rule.tm_isdst ? "1" : "0") + " -\n";
  return text;
}

}  // namespace tavik::vorlan
