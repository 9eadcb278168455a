#include "tavik/osa/DateTime.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tavik/osa/Exception.h"

namespace tavik::osa {
namespace {

long Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return static_cast<long>(timegm(&fields));
}

std::string ParseError(const std::string& text, bool utc = true) {
  try {
    DateTime parsed(text, utc);
    return "(parsed " + std::to_string(parsed.ToTimeT()) + ")";
  } catch (const Exception& e) {
    return e.what();
  }
}

// Sets TZ for one test and restores it.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) {
      old_ = old;
    }
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(DateTimeTest, ParsesValidForms) {
  const long kMoment = Utc(2009, 5, 19, 14, 39, 22);
  const struct {
    const char* text;
    long expected;
  } kCases[] = {
      {"2009-05-19", Utc(2009, 5, 19)},
      {"20090519", Utc(2009, 5, 19)},
      {"2009", Utc(2009, 1, 1)},
      {"2009-05", Utc(2009, 5, 1)},
      {"2009-139", Utc(2009, 5, 19)},
      {"2009139", Utc(2009, 5, 19)},
      {"2008-366", Utc(2008, 12, 31)},
      {"2009-W21-2", Utc(2009, 5, 19)},
      {"2009W212", Utc(2009, 5, 19)},
      {"2009-W01", Utc(2008, 12, 29)},
      {"2009-W01-1", Utc(2008, 12, 29)},
      {"2009-W53", Utc(2009, 12, 28)},
      {"2004-W53-7", Utc(2005, 1, 2)},  // leap year beginning on a Thursday
      {"2009-05-19T14:39:22Z", kMoment},
      {"20090519T143922Z", kMoment},
      {"2009-05-19T14:39:22.500Z", kMoment + 1},
      {"2009-05-19T14:39:22.499Z", kMoment},
      {"2009-05-19T14:39:22+05:30", kMoment - 19800},
      {"2009-05-19T14:39:22+0530", kMoment - 19800},
      {"2009-05-19T14:39:22+05", kMoment - 18000},
      {"2009-05-19T14:39:22-05", kMoment + 18000},
      {"2009-05-19T14:39:22.999-01:00", kMoment + 3601},
      {"2009-05-19T14:39+01:00", Utc(2009, 5, 19, 13, 39)},
      {"2009-05-19T14-01", Utc(2009, 5, 19, 15)},
      {"2009-05-19T14Z", Utc(2009, 5, 19, 14)},
      {"2009-05-19T14:39Z", Utc(2009, 5, 19, 14, 39)},
      {"2009-05-19T24:00:00Z", Utc(2009, 5, 20)},
      {"2009-05-19T24Z", Utc(2009, 5, 20)},
      {"2008-12-31T23:59:60Z", Utc(2009, 1, 1)},
      {"2009-05-19T14:39:22+24:00", kMoment - 86400},
      {"1969-12-31T23:00:00-01:00", 0},
      {"1970-01-01T00:00:00Z", 0},
      {"2038-01-19T03:14:07Z", 2147483647},
      {"2038-01-20T01:00:00+23:00", Utc(2038, 1, 19, 2)},
      {"May 19 14:39:22 2009", kMoment},
      {"May 19 14:39:22 2009 GMT", kMoment},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    try {
      EXPECT_EQ(DateTime(c.text, true).ToTimeT(), c.expected);
    } catch (const Exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

TEST(DateTimeTest, EachFaultHasItsOwnMessage) {
  const struct {
    const char* text;
    const char* message;
  } kCases[] = {
      {"200905", "invalid pattern YYYYMM"},
      {"2009-0519", "missing separator"},
      {"2009-05/19", "missing separator"},
      {"2009-05-19X", "missing separator"},
      {"2009-", "ending separator"},
      {"2009-T10", "ending separator"},
      {"2009-05-", "ending separator"},
      {"2009-05-19T", "ending separator"},
      {"2009-05-19T14:", "ending separator"},
      {"2009-05-19T14:39:", "ending separator"},
      {"2009-05-19T14:39:22+05:", "ending separator"},
      {"20a9", "expected digit"},
      {"2009-05-1", "expected digit"},
      {"2009-05-19T14:39:22.5Z", "expected digit"},
      {"2009-05-19T1", "expected digit"},
      {"2009-05-19T14:39:22+5", "expected digit"},
      {"2009-000", "invalid day"},
      {"2009-366", "invalid day"},
      {"2009-01-32", "invalid day"},
      {"2009-05-00", "invalid day"},
      {"2009-W21-8", "invalid day"},
      {"2009-W21-0", "invalid day"},
      {"2010-W53", "invalid week"},
      {"2009-W00", "invalid week"},
      {"2009-13-01", "invalid month"},
      {"2009-00", "invalid month"},
      {"2009-02-30", "invalid date/time"},
      {"2009-04-31", "invalid date/time"},
      {"1969-12-31T23:00:00Z", "invalid date/time"},
      {"2038-01-19T03:14:08Z", "invalid date/time"},
      {"1960-01-01", "invalid date/time"},
      {"2039-01-01", "invalid date/time"},
      {"May 32 14:39:22 2009", "invalid date/time"},
      {"Foo 19 14:39:22 2009", "invalid date/time"},
      {"", "invalid date/time"},
      {"May 19 14:39:22 2009 UTC", "invalid trailing character"},
      {"2009-05-19T14:39:22Zx", "invalid trailing character"},
      {"2009-05-19T14Zx", "invalid trailing character"},
      {"2009-05-19T14:39:22x", "invalid trailing character"},
      {"2009-05-19T14:39:22.123x", "invalid trailing character"},
      {"2009-05-19T14:39:22.1234Z", "invalid trailing character"},
      {"2009-05-19T14:39:22+05:30x", "invalid trailing character"},
      {"2009-139x", "invalid trailing character"},
      {"2009-05-19T25", "invalid hours"},
      {"2009-05-19T24:00:01Z", "invalid hours"},
      {"2009-05-19T24:01Z", "invalid hours"},
      {"2009-05-19T14:60Z", "invalid minutes"},
      {"2009-05-19T14:39:61Z", "invalid seconds"},
      {"2009-05-19T14:39:22+25", "invalid offset hours"},
      {"2009-05-19T14:39:22+05:60", "invalid offset minutes"},
      {"2009-05-19T14:39:22+24:30", "invalid offset minutes"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseError(c.text), c.message);
  }
  // An embedded NUL is trailing text, not the end of the text.
  EXPECT_EQ(ParseError(std::string("May 19 14:39:22 2009\0 GMT", 25)),
            "invalid trailing character");
}

TEST(DateTimeTest, TimeWithoutZoneIsLocalUnlessUtc) {
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // A date alone is UTC midnight either way.
  EXPECT_EQ(DateTime("2009-05-19").ToTimeT(), Utc(2009, 5, 19));
  EXPECT_EQ(DateTime("2009-05-19", false).ToTimeT(), Utc(2009, 5, 19));
  EXPECT_EQ(DateTime("2009-05-19T14:39:22", true).ToTimeT(), Utc(2009, 5, 19, 14, 39, 22));
  // Summer: two hours ahead of UTC; winter: one.
  EXPECT_EQ(DateTime("2009-05-19T14:39:22").ToTimeT(), Utc(2009, 5, 19, 12, 39, 22));
  EXPECT_EQ(DateTime("2009-01-19T14:39:22", false).ToTimeT(), Utc(2009, 1, 19, 13, 39, 22));
  EXPECT_EQ(DateTime("2009-05-19T14:39:22Z", false).ToTimeT(), Utc(2009, 5, 19, 14, 39, 22));
}

TEST(DateTimeTest, LocalReadingOutsideRangeIsRefused) {
  ScopedTimeZone zone("EST5");
  EXPECT_EQ(ParseError("2038-01-19T03:14:07", false), "invalid date/time");
  EXPECT_EQ(DateTime("2038-01-18T22:14:07", false).ToTimeT(), 2147483647);
}

TEST(DateTimeTest, TextForms) {
  const DateTime moment(Utc(2009, 5, 19, 14, 39, 22));
  EXPECT_EQ(moment.ToString(), "2009-05-19T14:39:22Z");
  EXPECT_EQ(moment.ToAsn1(), "090519143922Z");
  EXPECT_EQ(DateTime(0L).ToString(), "1970-01-01T00:00:00Z");
  EXPECT_EQ(DateTime(0L).ToAsn1(), "700101000000Z");
  EXPECT_EQ(DateTime(moment.ToString(), true).ToTimeT(), moment.ToTimeT());
}

TEST(DateTimeTest, ConversionsRoundToNearestSecond) {
  EXPECT_EQ(DateTime(TimeStruct(10, 500000)).ToTimeT(), 11);
  EXPECT_EQ(DateTime(TimeStruct(10, 499999)).ToTimeT(), 10);
  EXPECT_EQ(DateTime(timeval{10, 499999}).ToTimeT(), 10);
  EXPECT_EQ(DateTime(timeval{10, 500000}).ToTimeT(), 11);
  EXPECT_EQ(DateTime(TimeStruct(3000000000u, 0)).ToTimeT(), 3000000000LL);

  const DateTime moment(Utc(2009, 5, 19, 14, 39, 22));
  EXPECT_EQ(moment.ToTimeStruct(), TimeStruct(static_cast<unsigned>(moment.ToTimeT()), 0));
  EXPECT_EQ(moment.ToTimeval().tv_sec, moment.ToTimeT());
  EXPECT_EQ(moment.ToTimeval().tv_usec, 0);
  const tm fields = moment.ToStructTm();
  EXPECT_EQ(fields.tm_year, 109);
  EXPECT_EQ(fields.tm_hour, 14);
  EXPECT_EQ(DateTime(fields).ToTimeT(), moment.ToTimeT());

  tm bad = fields;
  bad.tm_mday = 31;
  bad.tm_mon = 5;  // 31 June
  EXPECT_THROW(DateTime{bad}, Exception);
}

}  // namespace
}  // namespace tavik::osa
