#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <sstream>
#include <string>

namespace vmark::rtsp {

// The value of an RTSP "Range" header. Normal play time is held as the epoch
// 1970-01-01 00:00:00 plus the offset; clock times are UTC. Unset times are
// not-a-date-time. A plain value type.
struct Range {
  enum Units { NPT = 0, CLOCK = 1 };

  // npt=0.0-
  Range()
      : units(NPT),
        hasStart(true),
        startIsNow(false),
        start(epoch()),
        hasEnd(false),
        endIsNow(false),
        hasTime(false) {}
  // Throws std::runtime_error (number and date errors: the conversion
  // libraries' exceptions, such as boost::bad_lexical_cast).
  explicit Range(const std::string& text);

  // Throws std::runtime_error "Illegal Range configuration" for a range that
  // cannot be written.
  std::string toString() const;

  static boost::posix_time::ptime epoch();
  static std::string toString(Units units);
  static Units parseRangeUnits(const std::string& text);
  void parseRangeSpecifier(const std::string& text);
  static void parseTime(Units units, const std::string& text, boost::posix_time::ptime& time,
                        bool& isNow);
  static void parseNPTTime(const std::string& text, boost::posix_time::ptime& time, bool& isNow);
  static void parseUtcTime(const std::string& text, boost::posix_time::ptime& time);
  static int decFractionToMillionths(const std::string& digits);
  static std::string millionthsToDecFraction(int millionths);
  static void clearTrailing0s(std::string& text);
  static void appendTime(std::ostringstream& out, Units units, const boost::posix_time::ptime& time,
                         bool isNow);
  static void appendUTCTime(std::ostringstream& out, const boost::posix_time::ptime& time);

  Units units;
  bool hasStart;
  bool startIsNow;
  boost::posix_time::ptime start;
  bool hasEnd;
  bool endIsNow;
  boost::posix_time::ptime end;
  bool hasTime;
  boost::posix_time::ptime time;
};

}  // namespace vmark::rtsp
