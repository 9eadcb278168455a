#include "vmark/rtsp/Range.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "vmark/rtsp/Split.h"

namespace vmark::rtsp {
namespace {

namespace pt = boost::posix_time;

const std::string& TimePrefix() {
  static const std::string prefix = "time=";
  return prefix;
}

int ToInt(const std::string& text) {
  return boost::lexical_cast<int>(text);
}

}  // namespace

pt::ptime Range::epoch() {
  return pt::ptime(boost::gregorian::date(1970, 1, 1));
}

std::string Range::toString(Units units) {
  static const std::string names[] = {"npt", "clock"};
  if (units != NPT && units != CLOCK)
    throw std::runtime_error("Unknown range type");
  return names[units];
}

Range::Units Range::parseRangeUnits(const std::string& text) {
  if (text == "npt")
    return NPT;
  if (text == "clock")
    return CLOCK;
  throw std::runtime_error("Unknown Range unit: " + text);
}

Range::Range(const std::string& text) : Range() {
  hasStart = false;
  start = pt::ptime();
  const auto pieces = splitKeepEmpty(text, match_char(';'));
  if (pieces.size() > 2)
    throw std::runtime_error("Invalid range string: " + text);
  parseRangeSpecifier(pieces[0]);
  if (pieces.size() == 2) {
    if (pieces[1].compare(0, TimePrefix().size(), TimePrefix()) != 0) {
      throw std::runtime_error("Invalid range string: " + text);
    }
    hasTime = true;
    parseUtcTime(pieces[1].substr(TimePrefix().size()), time);
  }
}

void Range::parseRangeSpecifier(const std::string& text) {
  const auto parts = splitKeepEmpty(text, match_char('='));
  if (parts.size() != 2)
    throw std::runtime_error("Bad range specifier: " + text);
  units = parseRangeUnits(parts[0]);
  const auto times = splitKeepEmpty(parts[1], match_char('-'));
  if (times.size() > 2)
    throw std::runtime_error("Bad range specifier: " + text);
  hasStart = false;
  hasEnd = false;
  startIsNow = false;
  endIsNow = false;
  if (!times[0].empty()) {
    hasStart = true;
    parseTime(units, times[0], start, startIsNow);
  } else if (units == CLOCK) {
    throw std::runtime_error("Missing start of range");
  }
  if (times.size() == 2 && !times[1].empty()) {
    hasEnd = true;
    parseTime(units, times[1], end, endIsNow);
  }
  if (!hasStart && !hasEnd)
    throw std::runtime_error("Range must have start and/or end");
}

void Range::parseTime(Units units, const std::string& text, pt::ptime& time, bool& isNow) {
  if (units == NPT) {
    parseNPTTime(text, time, isNow);
  } else if (units == CLOCK) {
    parseUtcTime(text, time);
    isNow = false;
  } else {
    throw std::runtime_error("Unknown range type");
  }
}

void Range::parseNPTTime(const std::string& text, pt::ptime& time, bool& isNow) {
  if (text == "now") {
    isNow = true;
    return;
  }
  isNow = false;
  if (text.find(':') == std::string::npos) {
    const auto dot = text.find('.');
    int seconds = 0;
    int micros = 0;
    if (dot == std::string::npos) {
      seconds = ToInt(text);
    } else {
      micros = decFractionToMillionths(text.substr(dot + 1));
      if (dot > 0)
        seconds = ToInt(text.substr(0, dot));
    }
    time = epoch() + pt::seconds(seconds) + pt::microseconds(micros);
    return;
  }
  if (text.find(':') != 2 || text.find(':', 3) != 5)
    throw std::runtime_error("bad npt time string");
  const auto dot = text.find('.', 3);
  if (dot != std::string::npos && dot != 8)
    throw std::runtime_error("bad npt time");
  const int hours = ToInt(text.substr(0, 2));
  const int minutes = ToInt(text.substr(3, 2));
  const int seconds = ToInt(text.substr(6, 2));
  const int micros = dot == std::string::npos ? 0 : decFractionToMillionths(text.substr(9));
  time = epoch() + pt::hours(hours) + pt::minutes(minutes) + pt::seconds(seconds) +
         pt::microseconds(micros);
}

int Range::decFractionToMillionths(const std::string& digits) {
  // Only digits count as the fraction's number: an exponent or sign would let
  // the value leave the range of a microsecond count.
  if (digits.empty())
    throw boost::bad_lexical_cast();
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c)))
      throw boost::bad_lexical_cast();
  }
  // The first seven digits decide the truncated result.
  std::string kept = digits.substr(0, 7);
  double v = boost::lexical_cast<double>(kept);
  double scale = 1.0;
  for (std::size_t i = 0; i < kept.size(); ++i)
    scale *= 10.0;
  return static_cast<int>(v * 1000000.0 / scale);
}

std::string Range::millionthsToDecFraction(int millionths) {
  std::string text = std::to_string(millionths);
  if (text.size() < 6)
    text.insert(0, 6 - text.size(), '0');
  clearTrailing0s(text);
  return text;
}

void Range::clearTrailing0s(std::string& text) {
  while (text.size() >= 2 && text.back() == '0')
    text.pop_back();
}

void Range::parseUtcTime(const std::string& text, pt::ptime& time) {
  if (text.size() < 9 || text[8] != 'T')
    throw std::runtime_error("bad utc time (1)");
  const auto z = text.find('Z');
  if (z == std::string::npos || z != text.size() - 1)
    throw std::runtime_error("bad utc time (2)");
  time = pt::from_iso_string(text.substr(0, z));
  if (time.is_special())
    throw std::runtime_error("bad utc time (1)");
}

void Range::appendTime(std::ostringstream& out, Units units, const pt::ptime& time, bool isNow) {
  if (units == CLOCK) {
    appendUTCTime(out, time);
    return;
  }
  if (isNow) {
    out << "now";
    return;
  }
  if (time.is_special())
    throw std::runtime_error("Illegal Range configuration");
  const pt::time_duration offset = time - epoch();
  const long long total_micros = offset.total_microseconds();
  long long seconds = total_micros / 1000000;
  long long micros = total_micros % 1000000;
  if (micros < 0) {
    micros += 1000000;
    seconds -= 1;
  }
  out << seconds << '.' << millionthsToDecFraction(static_cast<int>(micros));
}

void Range::appendUTCTime(std::ostringstream& out, const pt::ptime& time) {
  if (time.is_special())
    throw std::runtime_error("Illegal Range configuration");
  const auto date = time.date();
  const auto tod = time.time_of_day();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d", static_cast<int>(date.year()),
                static_cast<int>(date.month()), static_cast<int>(date.day()),
                static_cast<int>(tod.hours()), static_cast<int>(tod.minutes()),
                static_cast<int>(tod.seconds()));
  out << buf;
  const long long frac = tod.total_microseconds() % 1000000;
  if (frac != 0) {
    std::snprintf(buf, sizeof buf, "%06lld", frac);
    std::string digits = buf;
    clearTrailing0s(digits);
    out << '.' << digits;
  }
  out << 'Z';
}

std::string Range::toString() const {
  std::ostringstream out;
  out << toString(units) << '=';
  if (hasStart) {
    appendTime(out, units, start, startIsNow);
  } else if (units == CLOCK) {
    throw std::runtime_error("Illegal Range configuration");
  }
  out << '-';
  if (hasEnd) {
    appendTime(out, units, end, endIsNow);
  } else if (!hasStart) {
    throw std::runtime_error("Illegal Range configuration");
  }
  if (hasTime) {
    out << ";time=";
    appendUTCTime(out, time);
  }
  return out.str();
}

}  // namespace vmark::rtsp
