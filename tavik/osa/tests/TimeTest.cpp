#include <gtest/gtest.h>
#include <time.h>

#include <climits>
#include <sstream>

#include "../src/TimeConvert.h"
#include "TestSupport.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/ITimeSource.h"
#include "tavik/osa/TimeSpan.h"
#include "tavik/osa/TimeStruct.h"

namespace tavik::osa {
namespace {

std::string Text(const TimeStruct& t) {
  std::ostringstream out;
  out << t;
  return out.str();
}

using test_support::ThrownText;

TEST(TimeStructTest, MicrosecondsCarryIntoSeconds) {
  const TimeStruct t(5, 2500000);
  EXPECT_EQ(t.GetSeconds(), 7u);
  EXPECT_EQ(t.GetMicroseconds(), 500000u);
  EXPECT_EQ(t.CombinedMicroseconds(), 7500000u);
  EXPECT_DOUBLE_EQ(t.ToSeconds(), 7.5);
  EXPECT_EQ(TimeStruct::FromSeconds(12), TimeStruct(12, 0));
  EXPECT_EQ(TimeStruct(false), TimeStruct());
  EXPECT_EQ(TimeStruct::MaxValue().CombinedMicroseconds(), 4294967295999999ULL);
}

TEST(TimeStructTest, ArithmeticOutsideRangeThrowsAndKeepsValue) {
  const struct {
    const char* label;
    TimeStruct start;
    long long add;
  } kCases[] = {
      {"max + 1", TimeStruct::MaxValue(), 1},
      {"zero - 1", TimeStruct(), -1},
      {"add beyond range", TimeStruct(1, 0), 4294967295999999LL},
      {"add smallest", TimeStruct(10, 0), LLONG_MIN},
      {"add largest", TimeStruct(), LLONG_MAX},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    TimeStruct t = c.start;
    EXPECT_EQ(ThrownText([&] { t += c.add; }), "Invalid parameter");
    EXPECT_EQ(t, c.start);
  }
  TimeStruct zero;
  EXPECT_EQ(ThrownText([&] { zero -= 1; }), "Invalid parameter");
  TimeStruct ten(10, 0);
  EXPECT_EQ(ThrownText([&] { ten -= LLONG_MIN; }), "Invalid parameter");
  EXPECT_EQ(ten, TimeStruct(10, 0));
  EXPECT_EQ(ThrownText([&] { (void)(TimeStruct(1, 0) - TimeStruct(2, 0)); }), "Invalid parameter");
  EXPECT_EQ(ThrownText([&] { (void)(TimeStruct(10, 0) + TimeSpan::Forever()); }),
            "Invalid parameter");
}

TEST(TimeStructTest, ArithmeticInRange) {
  TimeStruct t(10, 0);
  t += -3;
  EXPECT_EQ(t, TimeStruct(9, 999997));
  t -= -3;
  EXPECT_EQ(t, TimeStruct(10, 0));
  EXPECT_EQ(TimeStruct(1, 600000) + TimeStruct(2, 500000), TimeStruct(4, 100000));
  EXPECT_EQ(TimeStruct(4, 100000) - TimeStruct(2, 500000), TimeStruct(1, 600000));
  EXPECT_EQ(TimeStruct(1, 0) + TimeSpan::FromMilliseconds(-1), TimeStruct(0, 999000));
  TimeStruct max = TimeStruct::MaxValue();
  max -= TimeStruct::MaxValue();
  EXPECT_EQ(max, TimeStruct());
}

TEST(TimeStructTest, OrdersBySecondsThenMicroseconds) {
  const TimeStruct a(1, 999999);
  const TimeStruct b(2, 0);
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(b > a);
  EXPECT_TRUE(b >= a);
  EXPECT_TRUE(a >= a);
  EXPECT_FALSE(a == b);
  EXPECT_EQ(TimeStruct::GetTimeSpan(a, b).AsMicroseconds(), 1);
  EXPECT_EQ(TimeStruct::GetTimeSpan(b, a).AsMicroseconds(), -1);
  EXPECT_EQ(TimeStruct::GetTimeSpan(TimeStruct(), TimeStruct::MaxValue()).AsMicroseconds(),
            4294967295999999LL);
}

TEST(TimeStructTest, PrintsSixDigitMicroseconds) {
  EXPECT_EQ(Text(TimeStruct(12, 3400)), "12.003400");
  EXPECT_EQ(Text(TimeStruct(0, 0)), "0.000000");
  EXPECT_EQ(Text(TimeStruct::MaxValue()), "4294967295.999999");
}

TEST(TimeSpanTest, ConversionsTruncateTowardZero) {
  EXPECT_EQ(TimeSpan::FromSeconds(-1.5).AsMicroseconds(), -1500000);
  EXPECT_EQ(TimeSpan::FromSeconds(-1.5).WholeSeconds(), -1);
  EXPECT_EQ(TimeSpan::FromMicroseconds(-1999).WholeMilliseconds(), -1);
  EXPECT_EQ(TimeSpan::FromMinutes(0.5).AsMicroseconds(), 30000000);
  EXPECT_EQ(TimeSpan::FromMinutes(-0.0000001).AsMicroseconds(), -6);
  EXPECT_EQ(TimeSpan::FromSeconds(3).AsMicroseconds(), 3000000);
  EXPECT_EQ(TimeSpan::FromSeconds(INT_MAX).AsMicroseconds(), 2147483647000000LL);
  EXPECT_EQ(TimeSpan::FromMilliseconds(INT_MIN).AsMicroseconds(), -2147483648000LL);
  EXPECT_DOUBLE_EQ(TimeSpan(2500000).Seconds(), 2.5);
  EXPECT_FALSE(TimeSpan::Forever().IsPositive());
  EXPECT_EQ(TimeSpan::Forever().AsMicroseconds(), LLONG_MIN);
  EXPECT_FALSE(TimeSpan::Zero().IsPositive());
  EXPECT_TRUE(TimeSpan(1).IsPositive());
  EXPECT_TRUE(TimeSpan::Forever() < TimeSpan::Zero());
  TimeSpan span(10);
  span -= TimeSpan(15);
  EXPECT_EQ(span, TimeSpan(-5));
  std::ostringstream out;
  out << TimeSpan(2500000);
  EXPECT_EQ(out.str(), "2.5");
}

TEST(ClockTest, MonotonicReadingRoundsToNearestMicrosecond) {
  const struct {
    timespec ts;
    TimeStruct expected;
  } kCases[] = {
      {{4, 999999600}, TimeStruct(5, 0)}, {{4, 999999499}, TimeStruct(4, 999999)},
      {{4, 1499}, TimeStruct(4, 1)},      {{4, 1500}, TimeStruct(4, 2)},
      {{0, 0}, TimeStruct(0, 0)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ts.tv_nsec);
    EXPECT_EQ(detail::RoundedTimeStruct(c.ts), c.expected);
  }
}

TEST(ClockTest, SourcesReadTheirClocks) {
  timespec mono{};
  clock_gettime(CLOCK_MONOTONIC, &mono);
  const TimeStruct m = MonotonicTimeSource().Now();
  EXPECT_GE(m.GetSeconds(), static_cast<unsigned>(mono.tv_sec));
  EXPECT_LT(m.GetSeconds(), static_cast<unsigned>(mono.tv_sec) + 60);
  const TimeStruct later = MonotonicTimeSource().Now();
  EXPECT_GE(later, m);

  const time_t wall = ::time(nullptr);
  const TimeStruct w = SystemTimeSource().Now();
  EXPECT_GE(w.GetSeconds() + 1, static_cast<unsigned>(wall));
  EXPECT_LT(w.GetSeconds(), static_cast<unsigned>(wall) + 60);
  EXPECT_LT(TimeStruct(true).GetMicroseconds(), 1000000u);
}

}  // namespace
}  // namespace tavik::osa
