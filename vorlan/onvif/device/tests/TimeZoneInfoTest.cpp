#include "tavik/vorlan/TimeZoneInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PythonPeer.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/TimeZoneImpl.h"
#include "tavik/vorlan/TimeZoneTables.h"
#include "tavik/vorlan/VorlanTime.h"

namespace tavik::vorlan {
namespace {

std::map<std::string, std::string> AsMap(std::span<const TimeZonePair> table) {
  std::map<std::string, std::string> map;
  for (const auto& pair : table)
    map.emplace(pair.key, pair.value);
  return map;
}

std::string HoursAndMinutes(int quarters) {
  std::string text = std::to_string(quarters / 4);
  if (quarters % 4 == 2)
    text += ":30";
  else if (quarters % 4 == 3)
    text += ":45";
  return text;
}

std::string Decimal(int quarters) {
  std::ostringstream out;
  out << quarters / 4.0;
  return out.str();
}

// The service's own names, generated from their rule: east in halves to
// 12.5, then 12.75, 13, 13.75 and 14; west in halves to 12.
std::map<std::string, std::string> GreenwichNames() {
  std::map<std::string, std::string> names{{"Greenwich/GMT", "GMT0"}};
  std::vector<int> east;
  for (int q = 2; q <= 50; q += 2)
    east.push_back(q);
  for (int q : {51, 52, 55, 56})
    east.push_back(q);
  for (int q : east)
    names["Greenwich/GMT+" + Decimal(q)] = "<GMT+" + Decimal(q) + ">-" + HoursAndMinutes(q);
  for (int q = 2; q <= 48; q += 2)
    names["Greenwich/GMT-" + Decimal(q)] = "<GMT-" + Decimal(q) + ">" + HoursAndMinutes(q);
  return names;
}

TEST(TimeZoneInfoTest, TablesAreSortedCompleteAndConsistent) {
  const auto regions = RegionToPosixTable();
  const auto rules = PosixToRegionTable();
  EXPECT_EQ(regions.size(), 469u);
  EXPECT_EQ(rules.size(), 215u);
  for (auto table : {regions, rules}) {
    for (std::size_t i = 1; i < table.size(); ++i)
      EXPECT_LT(std::strcmp(table[i - 1].key, table[i].key), 0) << table[i].key;
  }
  const auto region_map = AsMap(regions);
  const auto rule_map = AsMap(rules);
  for (const auto& [rule, region] : rule_map) {
    ASSERT_TRUE(region_map.count(region)) << region;
    EXPECT_EQ(region_map.at(region), rule);
  }
  std::set<std::string> distinct;
  int unmapped = 0;
  for (const auto& [region, rule] : region_map) {
    distinct.insert(rule);
    if (rule == "<0>0")
      ++unmapped;
    else
      EXPECT_TRUE(rule_map.count(rule)) << rule;
  }
  EXPECT_EQ(unmapped, 10);
  EXPECT_EQ(distinct.size(), rules.size() + 1);
  EXPECT_EQ(rule_map.count("<0>0"), 0u);
  EXPECT_EQ(region_map.count(TimeZoneInfo::kCustomRegion), 0u);

  int greenwich = 0;
  for (const auto& [region, rule] : region_map)
    greenwich += region.rfind("Greenwich/", 0) == 0;
  const auto generated = GreenwichNames();
  EXPECT_EQ(greenwich, 54);
  EXPECT_EQ(generated.size(), 54u);
  for (const auto& [region, rule] : generated) {
    SCOPED_TRACE(region);
    ASSERT_TRUE(region_map.count(region));
    EXPECT_EQ(region_map.at(region), rule);
    ASSERT_TRUE(rule_map.count(rule));
    EXPECT_EQ(rule_map.at(rule), region);
  }
}

// glibc's own reading of each whole-hour Greenwich rule and of sampled IANA
// rows gives the offset east of UTC that the name promises.
TEST(TimeZoneInfoTest, RuleStringsGiveTheirOffsetsToGlibc) {
  std::map<std::string, int> expected{
      {"Asia/Kolkata", 19800},       {"Europe/Paris", 3600},         {"Europe/London", 0},
      {"America/New_York", -18000},  {"America/St_Johns", -12600},   {"Asia/Kathmandu", 20700},
      {"Pacific/Kiritimati", 50400}, {"Pacific/Chatham", 45900},     {"America/Caracas", -16200},
      {"Australia/Adelaide", 34200}, {"Pacific/Marquesas", -34200},  {"Asia/Tokyo", 32400},
      {"Greenwich/GMT", 0},
  };
  for (int h = 1; h <= 14; ++h)
    expected["Greenwich/GMT+" + std::to_string(h)] = h * 3600;
  for (int h = 1; h <= 12; ++h)
    expected["Greenwich/GMT-" + std::to_string(h)] = -h * 3600;
  const auto regions = AsMap(RegionToPosixTable());
  std::ostringstream lines;
  for (const auto& [region, offset] : expected)
    lines << regions.at(region) << "\n";
  const std::string out = test::RunPython(
      "import os, sys, time\n"
      "for rule in sys.stdin.read().split():\n"
      "    os.environ['TZ'] = rule\n"
      "    time.tzset()\n"
      "    print(-time.timezone)\n",
      lines.str());
  std::istringstream in(out);
  for (const auto& [region, offset] : expected) {
    int got = 1;
    ASSERT_TRUE(in >> got);
    EXPECT_EQ(got, offset) << region << " " << regions.at(region);
  }
}

// A system side whose answers the test sets: a region or a failure, then
// rule strings or failures in turn.
class FakeImpl : public ITimeZoneImpl {
 public:
  struct Log {
    int region_calls = 0;
    int posix_calls = 0;
    bool destroyed = false;
  };
  FakeImpl(Log* log, std::optional<std::string> region, std::deque<std::optional<std::string>> rules)
      : log_(log), region_(std::move(region)), rules_(std::move(rules)) {}
  ~FakeImpl() override { log_->destroyed = true; }
  std::string SystemTimeZoneAsRegion() override {
    ++log_->region_calls;
    if (!region_)
      throw osa::Exception("Can't retrieve timezone");
    return *region_;
  }
  std::string SystemTimeZoneAsPosix() override {
    ++log_->posix_calls;
    std::optional<std::string> rule;
    if (!rules_.empty()) {
      rule = rules_.front();
      if (rules_.size() > 1)
        rules_.pop_front();
    }
    if (!rule)
      throw osa::Exception("Can't retrieve timezone");
    return *rule;
  }
  void SetSystemTimeZone(const TimeZone*) override {}
  VorlanTime GetTime() const override { return VorlanTime(1276430400L); }
  void SetTime(const VorlanTime&) override {}

 private:
  Log* log_;
  std::optional<std::string> region_;
  std::deque<std::optional<std::string>> rules_;
};

TEST(TimeZoneInfoTest, SystemZoneFallsBackFromLinkToRuleToGmt) {
  const struct {
    std::optional<std::string> region;
    std::deque<std::optional<std::string>> rules;
    const char* expected;
    const char* custom;  // RegionToPosix("Greenwich/Custom") afterwards
  } kCases[] = {
      {"Europe/Paris", {}, "Europe/Paris", ""},
      {"", {}, "", ""},
      {std::nullopt, {"CET-1CEST,M3.5.0,M10.5.0/3"}, "Europe/Andorra", ""},
      {std::nullopt, {"<GMT+5.5>-5:30"}, "Greenwich/GMT+5.5", ""},
      {std::nullopt, {"ABC-3:15"}, "Greenwich/Custom", "ABC-3:15"},
      {std::nullopt, {"<0>0"}, "Greenwich/Custom", "<0>0"},
      {std::nullopt, {std::nullopt}, "Greenwich/GMT", ""},
      {"Greenwich/Custom", {"XYZ-1"}, "Greenwich/Custom", "XYZ-1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    FakeImpl::Log log;
    TimeZoneInfo info(new FakeImpl(&log, c.region, c.rules));
    EXPECT_EQ(info.GetSystemTimeZone(), c.expected);
    EXPECT_EQ(info.RegionToPosix(TimeZoneInfo::kCustomRegion), c.custom);
  }
}

TEST(TimeZoneInfoTest, CustomRuleIsReadOnceAndKept) {
  FakeImpl::Log log;
  TimeZoneInfo info(new FakeImpl(&log, std::nullopt, {"ABC-3:15"}));
  // An empty text and a known rule never ask the system.
  EXPECT_EQ(info.PosixToRegion(""), "");
  EXPECT_EQ(info.PosixToRegion("IST-5:30"), "Asia/Kolkata");
  EXPECT_EQ(info.RegionToPosix("Asia/Kolkata"), "IST-5:30");
  EXPECT_EQ(info.RegionToPosix("asia/kolkata"), "");
  EXPECT_EQ(info.RegionToPosix(""), "");
  EXPECT_EQ(info.RegionToPosix("Asia/Tehran"), "<0>0");
  EXPECT_EQ(log.region_calls + log.posix_calls, 0);

  // An unknown rule fills the custom rule through the system zone: the rule
  // read (and read again, as the zone is the custom one).
  EXPECT_EQ(info.PosixToRegion("ABC-3:15"), "Greenwich/Custom");
  EXPECT_EQ(log.region_calls, 1);
  EXPECT_EQ(log.posix_calls, 2);
  EXPECT_EQ(info.PosixToRegion("DEF-1"), "");
  EXPECT_EQ(info.PosixToRegion("<0>0"), "");
  EXPECT_EQ(info.RegionToPosix("Greenwich/Custom"), "ABC-3:15");
  EXPECT_EQ(log.posix_calls, 2);
}

TEST(TimeZoneInfoTest, FailedRereadOfTheCustomRuleReachesTheCaller) {
  FakeImpl::Log log;
  TimeZoneInfo info(new FakeImpl(&log, std::nullopt, {"ABC-3:15", std::nullopt}));
  EXPECT_THROW(info.GetSystemTimeZone(), osa::Exception);
  FakeImpl::Log log2;
  TimeZoneInfo linked(new FakeImpl(&log2, "Greenwich/Custom", {std::nullopt}));
  EXPECT_THROW(linked.GetSystemTimeZone(), osa::Exception);
  EXPECT_THROW(linked.RegionToPosix("Greenwich/Custom"), osa::Exception);
}

TEST(TimeZoneInfoTest, InstanceOwnsItsImplementation) {
  // The instance outlives the test: its logs must too.
  static FakeImpl::Log first, second;
  TimeZoneInfo* a = TimeZoneInfo::GetInstance(new FakeImpl(&first, "Europe/Paris", {}));
  EXPECT_EQ(TimeZoneInfo::GetInstance(), a);
  EXPECT_EQ(a->GetSystemTimeZone(), "Europe/Paris");
  EXPECT_EQ(a->GetTime(), VorlanTime(1276430400L));
  TimeZoneInfo* b = TimeZoneInfo::GetInstance(new FakeImpl(&second, "Asia/Tokyo", {}));
  EXPECT_TRUE(first.destroyed);
  EXPECT_FALSE(second.destroyed);
  EXPECT_EQ(TimeZoneInfo::GetInstance(), b);
  EXPECT_EQ(b->GetSystemTimeZone(), "Asia/Tokyo");
}

TEST(TimeZoneInfoTest, NoDefaultImplementationWithoutFactory) {
  // The system implementation registers itself when the library loads.
  TimeZoneInfo::RegisterDefaultImpl(nullptr);
  try {
    TimeZoneInfo info;
    ADD_FAILURE() << "made without an implementation";
  } catch (const osa::Exception& e) {
    EXPECT_STREQ(e.what(), "No time zone implementation");
  }
  TimeZoneInfo::RegisterDefaultImpl([]() -> ITimeZoneImpl* { return new TimeZoneImpl(); });
}

}  // namespace
}  // namespace tavik::vorlan
