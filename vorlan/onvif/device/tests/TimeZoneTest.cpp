#include "tavik/vorlan/TimeZone.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "PythonPeer.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/TimeZoneInfo.h"
#include "tavik/vorlan/VorlanTime.h"

namespace tavik::vorlan {
namespace {

const char* const kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// The system as a test sets it. Committing a zone makes it the system's: a
// custom one reads back with the POSIX text `compiled` (the zone's own unless
// set), a region one by its region; with `reports` false the system goes on
// reporting what it did.
class FakeSystem : public ITimeZoneImpl {
 public:
  struct State {
    std::optional<std::string> region;
    std::optional<std::string> posix;
    std::optional<std::string> compiled;
    bool reports = true;
    std::vector<std::string> committed;  // region, and "+" the rule for custom zones
    std::vector<std::int64_t> clock;
  };
  explicit FakeSystem(State* state) : state_(state) {}
  std::string SystemTimeZoneAsRegion() override {
    if (!state_->region)
      throw osa::Exception("Can't retrieve timezone");
    return *state_->region;
  }
  std::string SystemTimeZoneAsPosix() override {
    if (!state_->posix)
      throw osa::Exception("Can't retrieve timezone");
    return *state_->posix;
  }
  void SetSystemTimeZone(const TimeZone* zone) override {
    std::string entry = zone->AsRegion();
    if (zone->IsCustom())
      entry += "+" + zone->AsRule();
    state_->committed.push_back(entry);
    if (!state_->reports)
      return;
    state_->region = zone->AsRegion();
    if (zone->IsCustom())
      state_->posix = state_->compiled ? *state_->compiled : zone->AsPosix();
  }
  VorlanTime GetTime() const override { return VorlanTime(1300000000L); }
  void SetTime(const VorlanTime& time) override { state_->clock.push_back(time.GetSeconds()); }

 private:
  State* state_;
};

class TimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.region = "Europe/Berlin";
    TimeZoneInfo::GetInstance(new FakeSystem(&state_));
  }
  static std::string Failure(const std::string& text) {
    try {
      TimeZone zone(text);
      return "parsed as " + zone.AsPosix();
    } catch (const osa::Exception& e) {
      return e.what();
    }
  }

  FakeSystem::State state_;
};

TEST_F(TimeZoneTest, PosixTextsAreRebuilt) {
  const struct {
    const char* text;
    const char* posix;
  } kCases[] = {
      {kBerlin, kBerlin},
      // Default rules and a daylight offset one hour ahead.
      {"EST5EDT", "EST5EDT,M1.1.0,M12.1.0"},
      {"XXX3YYY,M3.5.0", "XXX3YYY,M3.5.0,M12.1.0"},
      {"XXX3YYY2,M3.5.0,M10.5.0", "XXX3YYY,M3.5.0,M10.5.0"},
      {"XXX3YYY1,M10.1.0,M3.3.0", "XXX3YYY1,M10.1.0,M3.3.0"},
      {"XXX-2YYY-4,M3.5.0,M10.5.0", "XXX-2YYY-4,M3.5.0,M10.5.0"},
      {"EST5", "EST5"},
      {"EST+5", "EST5"},
      {"ABCDEF-24", "ABCDEF-24"},
      {"XXX-0:30", "XXX-0:30"},
      {"XXX0:30", "XXX0:30"},
      {"XXX-5:30", "XXX-5:30"},
      {"XXX2:00:30", "XXX2:00:30"},
      {"XXX-1:00", "XXX-1"},
      {"<0>0", ""},
      {"<+0530>-5:30", "<+0530>-5:30"},
      {"<A-1>1<A-2>,M3.5.0,M10.5.0", "<A-1>1<A-2>,M3.5.0,M10.5.0"},
      {"<GMT+5.5>-5:30", "<GMT+5.5>-5:30"},
      {"<GMT+12.75>-12:45", "<GMT+12.75>-12:45"},
      // J, zero-based and explicit times; 02:00 is not written.
      {"XXX3YYY,J60,J365/1:30", "XXX3YYY,J60,J365/1:30"},
      {"XXX3YYY,0,365/24", "XXX3YYY,0,365/24"},
      {"XXX3YYY,M3.5.0/02,M10.5.0/2:00:01", "XXX3YYY,M3.5.0,M10.5.0/2:00:01"},
      {"XXX3YYY,M12.1.6/0,M1.4.0/0:30", "XXX3YYY,M12.1.6/0,M1.4.0/0:30"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TimeZone(c.text).AsPosix(), c.posix);
  }
}

TEST_F(TimeZoneTest, BadTextsAreRefused) {
  const char* const kTexts[] = {
      "",
      ":EST5",
      "EST",
      "EST5 ",
      "AB5",
      "ABCDEFG5",
      "5",
      "EST-",
      "EST+",
      "EST25",
      "EST1:60",
      "EST1:5",
      "EST1:05:60",
      "EST1:05:5",
      "EST123",
      "EST5E",
      "EST5EDT,",
      "EST5EDT;M3.5.0",
      "EST5EDT,M13.1.0,M10.5.0",
      "EST5EDT,M0.1.0,M10.5.0",
      "EST5EDT,M3.6.0,M10.5.0",
      "EST5EDT,M3.0.0,M10.5.0",
      "EST5EDT,M3.5.7,M10.5.0",
      "EST5EDT,M3.5,M10.5.0",
      "EST5EDT,M3..0,M10.5.0",
      "EST5EDT,J366,J10",
      "EST5EDT,J0,J10",
      "EST5EDT,J1000,J10",
      "EST5EDT,366,10",
      "EST5EDT,M3.5.0/,M10.5.0",
      "EST5EDT,M3.5.0/25,M10.5.0",
      "EST5EDT,M3.5.0,M10.5.0,M1.1.0",
      "EST5EDT,M3.5.0,M10.5.0/3x",
      "<AB>5",
      "<ABCDEFG>5",
      "<ABC",
      "<AB_C>5",
      "<A.BC>5",
      "<UTC+5.5>-5:30",
      "EST5<AB>",
      "<0>1",
      "<0>0 ",
      "EST5EDT4,",
      "E5T5",
  };
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Failure(text), "bad posix timezone specifier");
  }
}

TEST_F(TimeZoneTest, RegionsAndTheirTextsNameTheSameZone) {
  TimeZoneInfo* registry = TimeZoneInfo::GetInstance();
  const std::string berlin_rule_region = registry->PosixToRegion(kBerlin);
  const struct {
    const char* text;
    std::string region;
    bool custom;
    std::string posix;
  } kCases[] = {
      {"Europe/Berlin", "Europe/Berlin", false, kBerlin},
      {":Europe/Berlin", "Europe/Berlin", false, kBerlin},
      {kBerlin, berlin_rule_region, false, kBerlin},
      {"Greenwich/GMT+5.5", "Greenwich/GMT+5.5", false, "<GMT+5.5>-5:30"},
      {"<GMT+5.5>-5:30", "Greenwich/GMT+5.5", false, "<GMT+5.5>-5:30"},
      {"XXX3YYY,M10.1.0,M3.3.0", "Greenwich/Custom", true, "XXX3YYY,M10.1.0,M3.3.0"},
      // A text that a region has, written otherwise, is custom.
      {"CET-1CEST,M3.5.0/2,M10.5.0/3", "Greenwich/Custom", true, kBerlin},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const TimeZone zone(c.text);
    EXPECT_EQ(zone.AsRegion(), c.region);
    EXPECT_EQ(zone.IsCustom(), c.custom);
    EXPECT_EQ(zone.AsPosix(), c.posix);
  }
  EXPECT_FALSE(berlin_rule_region.empty());
}

TEST_F(TimeZoneTest, CompilerSourceText) {
  const struct {
    const char* text;
    const char* rule;
  } kCases[] = {
      {kBerlin,
       "Rule xxx min max - Mar lastSun 2 1 -\n"
       "Rule xxx min max - Oct lastSun 3 0 -\n"
       "Zone Greenwich/Custom 1 xxx CET/CEST\n"},
      {"EST5", "Zone Greenwich/Custom -5 - EST\n"},
      {"<+0530>-5:30", "Zone Greenwich/Custom 5:30 - +0530\n"},
      {"XXX-0:30", "Zone Greenwich/Custom 0:30 - XXX\n"},
      {"XXX0:30", "Zone Greenwich/Custom -0:30 - XXX\n"},
      {"XXX3YYY,M3.1.0,M10.4.6/2:00:30",
       "Rule xxx min max - Mar Sun>=1 2 1 -\n"
       "Rule xxx min max - Oct Sat>=22 2:00:30 0 -\n"
       "Zone Greenwich/Custom -3 xxx XXX/YYY\n"},
      {"XXX3YYY,M4.2.1/0,M9.3.5/24",
       "Rule xxx min max - Apr Mon>=8 0 1 -\n"
       "Rule xxx min max - Sep Fri>=15 24 0 -\n"
       "Zone Greenwich/Custom -3 xxx XXX/YYY\n"},
      {"XXX3YYY,J59,J31",
       "Rule xxx min max - Feb 28 2 1 -\n"
       "Rule xxx min max - Jan 31 2 0 -\n"
       "Zone Greenwich/Custom -3 xxx XXX/YYY\n"},
      {"XXX3YYY,J60,J365/1:30",
       "Rule xxx min max - Mar 1 2 1 -\n"
       "Rule xxx min max - Dec 31 1:30 0 -\n"
       "Zone Greenwich/Custom -3 xxx XXX/YYY\n"},
      // The daylight offset stays in the POSIX text only.
      {"XXX3YYY1,M10.1.0,M3.3.0",
       "Rule xxx min max - Oct Sun>=1 2 1 -\n"
       "Rule xxx min max - Mar Sun>=15 2 0 -\n"
       "Zone Greenwich/Custom -3 xxx XXX/YYY\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TimeZone(c.text).AsRule(), c.rule);
  }
  for (const char* text : {"XXX3YYY,0,J10", "XXX3YYY,J10,365"}) {
    SCOPED_TRACE(text);
    try {
      TimeZone(text).AsRule();
      ADD_FAILURE() << "no error";
    } catch (const osa::Exception& e) {
      EXPECT_STREQ(e.what(), "zero-based Julian day is not supported");
    }
  }
}

TEST_F(TimeZoneTest, SystemZoneComesFromTheRegistry) {
  EXPECT_EQ(TimeZone().AsRegion(), "Europe/Berlin");
  EXPECT_EQ(TimeZone().AsPosix(), kBerlin);
  EXPECT_FALSE(TimeZone().IsCustom());

  // A file without link: its footer names the region of the table, or the
  // custom zone.
  state_.region.reset();
  state_.posix = "EST5";
  EXPECT_EQ(TimeZone().AsRegion(), TimeZoneInfo::GetInstance()->PosixToRegion("EST5"));
  state_.posix = "XXX3YYY,M10.1.0,M3.3.0";
  const TimeZone custom;
  EXPECT_EQ(custom.AsRegion(), "Greenwich/Custom");
  EXPECT_EQ(custom.AsPosix(), "XXX3YYY,M10.1.0,M3.3.0");
  EXPECT_FALSE(custom.IsCustom());
  EXPECT_EQ(custom.GetTime(), VorlanTime(1300000000L));
}

TEST_F(TimeZoneTest, SystemZoneIsComparedByRegionOrByText) {
  const struct {
    const char* text;
    bool system;
  } kCases[] = {
      {"Europe/Berlin", true},
      {":Europe/Berlin", true},
      {kBerlin, true},  // the same text, another region of it
      {"Europe/Paris", false},
      {"CET-1CEST,M3.5.0/2,M10.5.0/3", true},  // rebuilt, it is the same text
      {"CET-1CEST", false},
      {"EST5", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TimeZone(c.text).IsSystemTimeZone(), c.system);
  }
}

TEST_F(TimeZoneTest, CommitReportsWhetherTheSystemTookTheZone) {
  TimeZone region("Asia/Tokyo");
  EXPECT_TRUE(region.Commit());
  EXPECT_EQ(*state_.region, "Asia/Tokyo");

  TimeZone custom("XXX3YYY,M10.1.0,M3.3.0");
  ASSERT_TRUE(custom.IsCustom());
  EXPECT_TRUE(custom.Commit());
  EXPECT_FALSE(custom.IsCustom());
  EXPECT_EQ(state_.committed,
            (std::vector<std::string>{"Asia/Tokyo",
                                      "Greenwich/Custom+Rule xxx min max - Oct Sun>=1 2 1 -\n"
                                      "Rule xxx min max - Mar Sun>=15 2 0 -\n"
                                      "Zone Greenwich/Custom -3 xxx XXX/YYY\n"}));
  // The custom zone now is the system's, and its text names it.
  EXPECT_EQ(TimeZone().AsPosix(), "XXX3YYY,M10.1.0,M3.3.0");
  EXPECT_EQ(TimeZone("XXX3YYY,M10.1.0,M3.3.0").AsRegion(), "Greenwich/Custom");
  EXPECT_FALSE(TimeZone("XXX3YYY,M10.1.0,M3.3.0").IsCustom());

  // A compiled zone that reads back with another text is not reported.
  state_.compiled = "XXX3YYY,M10.1.0,M3.3.0/3";
  TimeZone other("XXX4YYY,M10.1.0,M3.3.0");
  EXPECT_FALSE(other.Commit());
  EXPECT_TRUE(other.IsCustom());

  state_.reports = false;
  TimeZone ignored("Asia/Tokyo");
  EXPECT_FALSE(ignored.Commit());
}

TEST_F(TimeZoneTest, ClockIsSetThroughTheRegistry) {
  TimeZone("EST5").SetTime(VorlanTime(1234567890L));
  EXPECT_EQ(state_.clock, (std::vector<std::int64_t>{1234567890}));
}

// glibc as the judge of the compiler source: Debian's zic compiles each
// zone's source text into a scratch directory, and python3 reads the UTC
// offset and daylight flag every three hours of 2025 and 2026 under TZ set to
// the rebuilt POSIX text (glibc has defaults of its own for a text without
// rules) and to the compiled file. (A daylight offset other than one
// hour ahead is not in the source text, so such zones are not here, nor the
// "<GMT+5.5>" ones: glibc refuses the "." in a TZ text and reads UTC, while
// the compiled file works.)
TEST_F(TimeZoneTest, CompiledSourceMatchesThePosixText) {
  const char* const kTexts[] = {
      kBerlin,
      "EST5EDT",
      "EST5EDT,M3.2.0,M11.1.0",
      "AAA-10BBB,M10.1.0,M4.1.0/3",
      "XXX3YYY,M3.1.0,M10.4.6/2:00:30",
      "XXX3YYY,M4.2.1/0,M9.3.5/23:30",
      "XXX3YYY,J60,J300/1:30",
      "XXX3YYY,J59,J31",
      "XXX-0:30",
      "XXX0:30",
      "<+0530>-5:30",
      "EST5",
      "GMT0IST,M3.5.0/1,M10.5.0",
  };
  char pattern[] = "/tmp/zic-oracle-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path scratch(pattern);
  std::string pairs;
  int n = 0;
  for (const char* text : kTexts) {
    const std::filesystem::path dir = scratch / std::to_string(n++);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "rules") << TimeZone(text).AsRule();
    const std::string command =
        "zic -d '" + dir.string() + "' '" + (dir / "rules").string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << text;
    pairs += TimeZone(text).AsPosix() + "\t" + (dir / "Greenwich" / "Custom").string() + "\n";
  }
  const std::string out = test::RunPython(R"(
import os, sys, time
start = 1735689600  # 2025-01-01T00:00:00Z
for line in sys.stdin.read().splitlines():
    posix, compiled = line.split("\t")
    readings = []
    for tz in (posix, ":" + compiled):
        os.environ["TZ"] = tz
        time.tzset()
        readings.append([(t.tm_gmtoff, t.tm_isdst) for t in
                         (time.localtime(start + 10800 * i) for i in range(8 * 730))])
    changes = sum(1 for a, b in zip(readings[0], readings[0][1:]) if a != b)
    if readings[0] != readings[1]:
        i = next(i for i, (a, b) in enumerate(zip(*readings)) if a != b)
        print("%s: %s at %d, compiled %s" % (posix, readings[0][i], start + 10800 * i,
                                              readings[1][i]))
    else:
        print("%s: %d changes" % (posix, changes))
)",
                                          pairs);
  std::filesystem::remove_all(scratch);
  std::string expected;
  for (const char* text : kTexts) {
    const std::string posix = TimeZone(text).AsPosix();
    const bool daylight = posix.find(',') != std::string::npos;
    expected += posix + ": " + (daylight ? "4" : "0") + " changes\n";
  }
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace tavik::vorlan
