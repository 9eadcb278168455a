#include "tavik/vorlan/Duration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "PythonPeer.h"

namespace tavik::vorlan {
namespace {

constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

// Returns the plain int the parser threw, or -1 when it accepted the text.
int ParseError(const std::string& text) {
  try {
    Duration d(text);
  } catch (int e) {
    return e;
  }
  return -1;
}

TEST(DurationTest, ParsesTheTextForm) {
  const struct {
    const char* text;
    std::int64_t seconds;
    std::uint32_t micros;
  } kAccepted[] = {
      {"PT10S", 10, 0},
      {" \t PT10S \n", 10, 0},
      {"P", 0, 0},
      {"PT", 0, 0},
      {"PT ", 0, 0},
      {"PT0.0000015S", 0, 2},
      {"PT0.0000004S", 0, 0},
      {"PT0.9999996S", 1, 0},
      {"PT1D", 86400, 0},
      {"PT5S1H", 3605, 0},
      {"PT1M1M", 120, 0},
      {"PT-5S", -5, 0},
      {"PT1M-30S", 30, 0},
      {"PT-1.5S", -2, 500000},
      {"PT1.5S", 1, 500000},
      {"PT1H0.25S", 3600, 250000},
      {"PT1D1H1M1.5S", 90061, 500000},
      {"PT+2S", 2, 0},
      {"PT.5S", 0, 500000},
      {"PT2.S", 2, 0},
      {"PT1e1S", 10, 0},
      {"PT 5S", 5, 0},
      {"PT0.5H", 1800, 0},
  };
  for (const auto& c : kAccepted) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(ParseError(c.text), -1);
    const Duration d{std::string(c.text)};
    EXPECT_EQ(d.GetSeconds(), c.seconds);
    EXPECT_EQ(d.GetMicroseconds(), c.micros);
  }
  const char* const kRefused[] = {
      "",        "   ",     "pt10s",   "PT10s",     "P10S",   "PT10",     "PT10S x", "PT 10 S",
      "P1D",     "P1Y2M",   "-PT5S",   "P T5S",     "PT5X",   "PT5SS",    "PT1e",    "PT1eS",
      "PT-S",    "PT.S",    "PT+",     "PT1e999S",  "10",     "PT5S\x01", "PTS",     "PT1,5S",
      "PTinfS",  "PTnanS",  "T5S",     "PT0x10S",
  };
  for (const char* text : kRefused) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseError(text), 22);
  }
}

TEST(DurationTest, ConversionsRoundAndSaturate) {
  const struct {
    Duration d;
    std::int64_t seconds;
    std::uint32_t micros;
  } kBuilt[] = {
      {Duration::FromSeconds(1.25), 1, 250000},
      {Duration::FromSeconds(-0.5), -1, 500000},
      {Duration::FromSeconds(-3.0), -3, 0},
      {Duration::FromSeconds(0.0000004), 0, 0},
      {Duration::FromSeconds(0.0000005), 0, 1},
      {Duration::FromSeconds(-0.0000005), -1, 999999},
      {Duration::FromSeconds(7), 7, 0},
      {Duration::FromMilliseconds(1), 0, 1000},
      {Duration::FromMilliseconds(-1), -1, 999000},
      {Duration::FromMinutes(kIntMax), std::int64_t{kIntMax} * 60, 0},
      {Duration::FromMinutes(0.5), 30, 0},
      {Duration::FromDays(1.5), 129600, 0},
      {Duration::FromSeconds(std::numeric_limits<double>::quiet_NaN()), 0, 0},
      {Duration::FromSeconds(std::numeric_limits<double>::infinity()), kInt64Max, 0},
      {Duration::FromSeconds(-std::numeric_limits<double>::infinity()), -kInt64Max, 0},
      {Duration::FromSeconds(1e300), kInt64Max, 0},
      {-Duration::FromSecondsAndMicroseconds(0, 0), 0, 0},
      {-Duration::FromSeconds(1.5), -2, 500000},
      {-Duration::FromSeconds(-1.5), 1, 500000},
      {Duration::FromSeconds(0.7) + Duration::FromSeconds(0.6), 1, 300000},
      {Duration::FromSeconds(1e300) + Duration::FromSeconds(1e300), kInt64Max, 0},
      {-(Duration::FromSeconds(1e300) + Duration(0, 400000)), kInt64Min, 600000},
      {-(Duration::FromSeconds(-1e300) + Duration(-1, 400000)), kInt64Max, 600000},
  };
  for (std::size_t i = 0; i < std::size(kBuilt); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kBuilt[i].d.GetSeconds(), kBuilt[i].seconds);
    EXPECT_EQ(kBuilt[i].d.GetMicroseconds(), kBuilt[i].micros);
  }

  const struct {
    Duration d;
    int whole_seconds;
    int whole_millis;
    std::int64_t micros;
  } kOut[] = {
      {Duration(std::string("PT1.5S")), 2, 1500, 1500000},
      {Duration(std::string("PT-1.5S")), -1, -1500, -1500000},
      {Duration::FromSeconds(1.0004999), 1, 1000, 1000500},
      {Duration::FromSeconds(-0.0015), 0, -2, -1500},
      {Duration(2147483, 0), 2147483, kIntMax, 2147483000000},
      {Duration(-2147483, 0), -2147483, kIntMin, -2147483000000},
      {Duration(2147482, 999999), 2147483, 2147482999, 2147482999999},
      {Duration(-2147482, 0), -2147482, -2147482000, -2147482000000},
      {Duration(kIntMax, 600000), kIntMax, kIntMax, std::int64_t{kIntMax} * 1000000 + 600000},
      {Duration(kIntMin, 0), kIntMin, kIntMin, std::int64_t{kIntMin} * 1000000},
      {Duration::FromSeconds(9223372036853.0), kIntMax, kIntMax, 9223372036853000000},
      {Duration::FromSeconds(9223372036854.0), kIntMax, kIntMax, kInt64Max},
      {Duration::FromSeconds(-9223372036854.0), kIntMin, kIntMin, kInt64Min},
      {Duration::FromSeconds(1e300), kIntMax, kIntMax, kInt64Max},
      {Duration::FromSeconds(-1e300), kIntMin, kIntMin, kInt64Min},
  };
  for (std::size_t i = 0; i < std::size(kOut); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kOut[i].d.ToWholeSeconds(), kOut[i].whole_seconds);
    EXPECT_EQ(kOut[i].d.ToWholeMilliseconds(), kOut[i].whole_millis);
    EXPECT_EQ(kOut[i].d.ToMicroseconds(), kOut[i].micros);
  }
  EXPECT_DOUBLE_EQ(Duration(-2, 500000).ToSeconds(), -1.5);

  std::int64_t seconds = 0;
  std::uint32_t micros = 600000;
  Duration::FromSeconds(0.7).AddTo(seconds, micros);
  EXPECT_EQ(seconds, 1);
  EXPECT_EQ(micros, 300000u);

  // Order: seconds first, then microseconds; -0.5 s is below zero.
  EXPECT_LT(Duration(1, 2), Duration(1, 3));
  EXPECT_LT(Duration::FromSeconds(-0.5), Duration::Zero());
  EXPECT_GT(Duration(2, 0), Duration(1, 999999));
  EXPECT_LE(Duration(1, 2), Duration(1, 2));
  EXPECT_NE(Duration(1, 2), Duration(1, 3));
  EXPECT_EQ(Duration(1, 0) + (-Duration(1, 0)), Duration::Zero());
}

struct WrittenCase {
  Duration d;
  const char* text;
};

const WrittenCase kWritten[] = {
    {Duration::Zero(), "PT0S"},
    {Duration::FromSeconds(45), "PT45S"},
    {Duration::FromSeconds(60), "PT1M"},
    {Duration::FromSeconds(90), "PT1M30S"},
    {Duration::FromSeconds(3600), "PT1H"},
    {Duration::FromSeconds(3600.25), "PT1H0.25S"},
    {Duration::FromSeconds(3660.5), "PT1H1M0.5S"},
    {Duration::FromSeconds(86400), "PT1D"},
    {Duration::FromSeconds(86405), "PT1D5S"},
    {Duration::FromSeconds(90000), "PT1D1H"},
    {Duration::FromSeconds(90061.5), "PT1D1H1M1.5S"},
    {Duration::FromSeconds(-90), "PT-1M-30S"},
    {Duration::FromSeconds(-0.5), "PT-0.5S"},
    {Duration::FromSeconds(-86400.000001), "PT-1D-0.000001S"},
    {Duration(0, 50), "PT0.00005S"},
    {Duration(0, 1), "PT0.000001S"},
    {Duration(0, 999999), "PT0.999999S"},
    {Duration::FromDays(30000), "PT30000D"},
};

TEST(DurationTest, WritesTheTextForm) {
  for (const auto& c : kWritten) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.d.ToString(), c.text);
    EXPECT_EQ(Duration(std::string(c.text)), c.d);
  }
}

// Random seconds/microseconds pairs survive writing and reading; random
// doubles keep the microseconds in range. The non-negative texts under a day,
// the written table's among them, go to Python's ISO 8601 reader, which must
// see the same length.
TEST(DurationTest, TextRoundTripAgreesWithIsodate) {
  std::mt19937_64 rng(20261218);
  std::vector<Duration> values;
  for (const auto& c : kWritten)
    values.push_back(c.d);
  for (int i = 0; i < 3000; ++i) {
    std::int64_t range = i % 3 == 0 ? 86400 : (i % 3 == 1 ? 3600 : 1000000000);
    std::uniform_int_distribution<std::int64_t> secs(-range, range);
    std::uniform_int_distribution<std::uint32_t> us(0, 999999);
    std::uint32_t micros = us(rng);
    if (i % 4 == 0)
      micros = micros / 1000 * 1000;
    if (i % 8 == 0)
      micros = 0;
    const Duration d = Duration(0, micros) + Duration(static_cast<int>(secs(rng)), 0);
    values.push_back(d);
    const std::string text = d.ToString();
    ASSERT_EQ(ParseError(text), -1) << text;
    ASSERT_EQ(Duration(text), d) << text;
  }
  std::uniform_real_distribution<double> real(-1e7, 1e7);
  std::uniform_real_distribution<double> exponent(-12, 15);
  for (int i = 0; i < 5000; ++i) {
    const double x = i % 2 ? real(rng) : std::copysign(std::pow(10.0, exponent(rng)), real(rng));
    const Duration d = Duration::FromSeconds(x);
    ASSERT_LT(d.GetMicroseconds(), 1000000u) << x;
    ASSERT_NEAR(d.ToSeconds(), x, 1e-6 + std::abs(x) * 1e-15) << x;
    values.push_back(d);
  }

  std::ostringstream lines;
  std::vector<std::int64_t> expected;
  for (const Duration& d : values) {
    if (d < Duration::Zero() || !(d < Duration(86400, 0)))
      continue;
    lines << d.ToString() << "\n";
    expected.push_back(d.ToMicroseconds());
  }
  ASSERT_GT(expected.size(), 2000u);
  const std::string out = test::RunPython(
      "import sys, isodate\n"
      "for line in sys.stdin.read().split():\n"
      "    d = isodate.parse_duration(line)\n"
      "    print((d.days * 86400 + d.seconds) * 1000000 + d.microseconds)\n",
      lines.str());
  std::istringstream in(out);
  std::istringstream texts(lines.str());
  for (std::int64_t want : expected) {
    std::int64_t got = -1;
    std::string text;
    texts >> text;
    ASSERT_TRUE(in >> got) << "python output ended early";
    EXPECT_EQ(got, want) << text;
  }
}

}  // namespace
}  // namespace tavik::vorlan
