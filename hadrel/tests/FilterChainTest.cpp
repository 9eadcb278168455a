#include "tavik/hadrel/FilterChain.h"

#include <gtest/gtest.h>

#include "HadrelTestSupport.h"

namespace tavik::hadrel {
namespace {

using testing::LogRecorder;
using testing::ScopedZone;
using testing::TestClock;

// 3 March 2024 is a Sunday.
constexpr int kSunday = 3;
constexpr int kTuesday = 5;
constexpr int kSaturday = 9;

TEST(FilterChainTest, DecidesByLocalDayAndTime) {
  const struct {
    const char* days;   // null: key absent
    const char* times;  // null: key absent
    int day;
    int hour;
    int minute;
    bool filtered;
  } kCases[] = {
      {nullptr, nullptr, kTuesday, 3, 0, false},
      {"S", nullptr, kSaturday, 12, 0, false},
      {"S", nullptr, kSunday, 12, 0, true},
      {"U", nullptr, kSunday, 12, 0, false},
      {"MTWRF", nullptr, kTuesday, 12, 0, false},
      {"MTWRF", nullptr, kSaturday, 12, 0, true},
      {"mtwrf", nullptr, kTuesday, 12, 0, true},  // letters are case-sensitive
      {"", nullptr, kSunday, 12, 0, false},       // present but empty: no day filter
      {nullptr, "800-1700", kTuesday, 8, 0, false},
      {nullptr, "800-1700", kTuesday, 16, 59, false},
      {nullptr, "800-1700", kTuesday, 17, 0, true},
      {nullptr, "800-1700", kTuesday, 7, 59, true},
      {nullptr, " 0800 - 1700 ", kTuesday, 9, 0, false},
      {nullptr, "2200-600", kTuesday, 23, 0, true},
      {nullptr, "2200-600", kTuesday, 3, 0, true},
      {nullptr, "2200-2400,0-600", kTuesday, 23, 0, false},
      {nullptr, "2200-2400,0-600", kTuesday, 3, 0, false},
      {nullptr, "2200-2400,0-600", kTuesday, 12, 0, true},
      {nullptr, "800-900,abc", kTuesday, 8, 30, false},
      {nullptr, "800-900,abc", kTuesday, 10, 0, false},  // malformed range reached
      {nullptr, "800-900,", kTuesday, 10, 0, false},     // empty last range is malformed
      {nullptr, "8:00-17:00", kTuesday, 3, 0, false},
      {nullptr, "800-900-1000", kTuesday, 3, 0, false},
      {nullptr, "", kTuesday, 3, 0, false},
      {"MTWRF", "800-1700", kTuesday, 12, 0, false},
      {"MTWRF", "800-1700", kTuesday, 18, 0, true},
      {"MTWRF", "800-1700", kSaturday, 12, 0, true},
  };
  ScopedZone zone("EST5EDT,M3.2.0,M11.1.0");
  TestClock clock;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.days ? c.days : "(none)") + " / " + (c.times ? c.times : "(none)") +
                 " day " + std::to_string(c.day) + " " + std::to_string(c.hour) + ":" +
                 std::to_string(c.minute));
    ConfigGroup group{{"Other", "x"}};
    if (c.days != nullptr)
      group["EnabledDays"] = c.days;
    if (c.times != nullptr)
      group["EnabledTimes"] = c.times;
    FilterChain chain;
    chain.Configure(group);
    TestClock::SetLocal(2024, 3, c.day, c.hour, c.minute);
    EXPECT_EQ(chain.IsFiltered(), c.filtered);
  }
}

TEST(FilterChainTest, MalformedRangeWarnsOnlyWhenReachedAndDayCheckComesFirst) {
  ScopedZone zone("UTC0");
  TestClock clock;
  LogRecorder log;
  FilterChain chain;
  chain.Configure({{"EnabledTimes", "800-900,abc"}, {"EnabledDays", "MTWRF"}});
  const std::string kWarning = "FilterChain: Illegal time range setting, not filtering";

  TestClock::SetLocal(2024, 3, kTuesday, 8, 30);
  log.Clear();
  EXPECT_FALSE(chain.IsFiltered());
  EXPECT_FALSE(log.Contains(kWarning));

  TestClock::SetLocal(2024, 3, kTuesday, 10, 0);
  log.Clear();
  EXPECT_FALSE(chain.IsFiltered());
  EXPECT_EQ(log.At(tavik::core::Logger::kWarning), std::vector<std::string>{kWarning});

  TestClock::SetLocal(2024, 3, kSunday, 10, 0);
  log.Clear();
  EXPECT_TRUE(chain.IsFiltered());
  EXPECT_FALSE(log.Contains("time filtered"));
  EXPECT_TRUE(log.Contains("\tFilterChain: Today's day is: 0"));
}

}  // namespace
}  // namespace tavik::hadrel
