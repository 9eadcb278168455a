#include "vmark/rtsp/Range.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>
#include <cstdio>
#include <memory>
#include <string>

namespace vmark::rtsp {
namespace {

namespace pt = boost::posix_time;

TEST(RangeTest, WritesBackWhatItReads) {
  const struct {
    std::string in;
    std::string out;
    double startSeconds;
  } kCases[] = {
      {"npt=0-", "npt=0.0-", 0},
      {"npt=10.5-20", "npt=10.5-20.0", 10.5},
      {"npt=00:01:30.25-", "npt=90.25-", 90.25},
      {"npt=01:00:00.5-", "npt=3600.5-", 3600.5},
      {"npt=now-", "npt=now-", -1},
      {"npt=-5", "npt=-5.0", -1},
      {"npt=5", "npt=5.0-", 5},
      {"npt=.5-", "npt=0.5-", 0.5},
      {"npt=1.250000-", "npt=1.25-", 1.25},
      {"npt=1.000001-", "npt=1.000001-", 1.000001},
      {"npt=1.1234567-", "npt=1.123456-", 1.123456},
      {"clock=20120101T120000Z-20120101T120030.5Z", "clock=20120101T120000Z-20120101T120030.5Z",
       -1},
      {"npt=5-;time=20120101T120000Z", "npt=5.0-;time=20120101T120000Z", 5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    const Range r(c.in);
    EXPECT_EQ(r.toString(), c.out);
    if (c.startSeconds >= 0) {
      EXPECT_EQ((r.start - Range::epoch()).total_microseconds(),
                static_cast<long long>(c.startSeconds * 1e6 + 0.5));
    }
  }
  EXPECT_EQ(Range().toString(), "npt=0.0-");
}

TEST(RangeTest, RefusesMalformedRanges) {
  const struct {
    std::string in;
    std::string error;
  } kCases[] = {
      {"npt=", "Range must have start and/or end"},
      {"npt=-", "Range must have start and/or end"},
      {"clock=-20120101T120000Z", "Missing start of range"},
      {"npt=1-2-3", "Bad range specifier: npt=1-2-3"},
      {"npt", "Bad range specifier: npt"},
      {"smpte=0-", "Unknown Range unit: smpte"},
      {"NPT=0-", "Unknown Range unit: NPT"},
      {"npt=5-;x=1", "Invalid range string: npt=5-;x=1"},
      {"npt=5-;;time=20120101T120000Z", "Invalid range string: npt=5-;;time=20120101T120000Z"},
      {"npt=1:00:00-", "bad npt time string"},
      {"npt=01:00:0.5-", "bad npt time"},
      {"clock=2012010T120000Z-", "bad utc time (1)"},
      {"clock=20120101T120000-", "bad utc time (2)"},
  };
  for (const auto& c : kCases) {
    try {
      Range r(c.in);
      ADD_FAILURE() << c.in;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.error) << c.in;
    }
  }
  const std::string number_errors[] = {"npt=5.-", "npt=x-", "npt=1.2e5-", "npt=99999999999-"};
  for (const auto& in : number_errors) {
    EXPECT_THROW(Range{in}, boost::bad_lexical_cast) << in;
  }
  EXPECT_ANY_THROW(Range("clock=20121301T120000Z-"));
}

TEST(RangeTest, RefusesToWriteRangesWithoutWords) {
  Range clock;
  clock.units = Range::CLOCK;
  clock.hasStart = false;
  clock.hasEnd = true;
  clock.end = pt::time_from_string("2012-01-01 12:00:00");
  Range empty;
  empty.hasStart = false;
  Range special;
  special.start = pt::ptime(pt::pos_infin);
  for (const Range* r : {&clock, &empty, &special}) {
    try {
      r->toString();
      ADD_FAILURE();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Illegal Range configuration");
    }
  }
}

TEST(RangeTest, FractionHelpers) {
  EXPECT_EQ(Range::decFractionToMillionths("5"), 500000);
  EXPECT_EQ(Range::decFractionToMillionths("25"), 250000);
  EXPECT_EQ(Range::decFractionToMillionths("000001"), 1);
  EXPECT_EQ(Range::decFractionToMillionths("1234567"), 123456);
  EXPECT_EQ(Range::millionthsToDecFraction(500000), "5");
  EXPECT_EQ(Range::millionthsToDecFraction(120), "00012");
  EXPECT_EQ(Range::millionthsToDecFraction(0), "0");
}

TEST(RangeTest, ClockTimesAgreeWithPython) {
  const std::string times[] = {"19700101T000000Z", "20120229T235959.5Z", "20380119T031408Z",
                               "21000301T000000.000001Z"};
  for (const auto& t : times) {
    const Range r("clock=" + t + "-");
    const std::string cmd =
        std::string(TAVIK_PYTHON) +
        " -c 'import datetime,sys; s=sys.argv[1][:-1]; f=\"%Y%m%dT%H%M%S.%f\" "
        "if \".\" in s else \"%Y%m%dT%H%M%S\"; d=datetime.datetime.strptime(s,f)"
        ".replace(tzinfo=datetime.timezone.utc); "
        "e=d-datetime.datetime(1970,1,1,tzinfo=datetime.timezone.utc); "
        "print(e.days*86400000000+e.seconds*1000000+e.microseconds)' " +
        t;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    char buf[64] = {0};
    ASSERT_NE(fgets(buf, sizeof buf, pipe.get()), nullptr);
    EXPECT_EQ((r.start - Range::epoch()).total_microseconds(), std::stoll(buf)) << t;
    EXPECT_EQ(r.toString(), "clock=" + t + "-");
  }
}

}  // namespace
}  // namespace vmark::rtsp
