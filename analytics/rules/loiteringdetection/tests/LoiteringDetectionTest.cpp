#include "LoiteringDetection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RuleTesting.h"

namespace loitering_detection {
namespace {

using namespace regionrules::testing;

std::unique_ptr<Rule> SquareRule(int delaySeconds) {
  auto rule = std::make_unique<Rule>();
  rule->EnableAlarm(true);
  rule->DelayBeforeAlarmInMs(delaySeconds * 1000);
  EXPECT_TRUE(rule->SetRegion(regionrules::kPOLYGON,
                              {{2000, 2000}, {8000, 2000}, {8000, 8000}, {2000, 8000}}));
  return rule;
}

// Events per frame of one object at (x, 5000) every second from `from` s.
std::vector<size_t> Stay(Rule& rule, int id, int from, int to, int x = 5000) {
  std::vector<size_t> events;
  for (int s = from; s <= to; ++s) {
    Record r;
    r.Object(id, x, 5000);
    events.push_back(Feed(rule, r, s * 1000L).size());
  }
  return events;
}

TEST(LoiteringDetectionTest, LoitersOnceTheDelayIsPassed) {
  auto rule = SquareRule(30);
  const auto events = Stay(*rule, 1, 0, 32);
  for (int s = 0; s <= 30; ++s) {
    EXPECT_EQ(events[static_cast<size_t>(s)], 0u) << s;  // 30 s is not more than 30 s
  }
  EXPECT_EQ(events[31], 1u);
  EXPECT_EQ(events[32], 1u);  // then in every frame inside
}

TEST(LoiteringDetectionTest, LeavingStartsTheCountAgain) {
  auto rule = SquareRule(30);
  Stay(*rule, 1, 0, 20);
  Stay(*rule, 1, 21, 21, 9500);  // outside
  const auto events = Stay(*rule, 1, 22, 52);
  EXPECT_EQ(events.back(), 0u);  // 30 s inside since 22 s, not more
  EXPECT_EQ(Stay(*rule, 1, 53, 53).back(), 1u);
}

TEST(LoiteringDetectionTest, MergeSharesTheLongestTimeInside) {
  auto rule = SquareRule(30);
  for (int s = 0; s <= 25; ++s) {
    Record r;
    r.Object(1, 5000, 5000);
    if (s >= 20) {
      r.Object(2, 4000, 4000);
    }
    Feed(*rule, r, s * 1000L);
  }
  ASSERT_EQ(rule->GetTrack(1)->TimeInsideRegion(), 25000);
  ASSERT_EQ(rule->GetTrack(2)->TimeInsideRegion(), 5000);
  Record merge;
  merge.Group({1, 2}).Event(8, 2);
  Feed(*rule, merge, 25500);
  EXPECT_EQ(rule->GetTrack(1)->TimeInsideRegion(), 25000);
  EXPECT_EQ(rule->GetTrack(2)->TimeInsideRegion(), 25000);
  // A split id outside any group shares with the other split ids.
  Record split;
  split.Event(9, 1).Event(9, 2);
  Feed(*rule, split, 25600);
  EXPECT_EQ(rule->GetTrack(2)->TimeInsideRegion(), 25000);
}

TEST(LoiteringDetectionTest, EventsAndStatusEndTracksTheirWay) {
  auto rule = SquareRule(30);
  Stay(*rule, 1, 0, 0);
  Stay(*rule, 2, 0, 0);
  for (int code : {1, 2, 4}) {
    Record r;
    r.Event(code);
    Feed(*rule, r, 100);
    EXPECT_EQ(rule->Tracks().size(), 2u) << code;
  }
  Record gone;
  gone.Gone(1);
  Feed(*rule, gone, 1000);
  ASSERT_NE(rule->GetTrack(1), nullptr);
  EXPECT_TRUE(rule->GetTrack(1)->IsDeleted());
  Record quiet;
  Feed(*rule, quiet, 4999);
  EXPECT_NE(rule->GetTrack(1), nullptr);  // evaluated last at 0 s
  Feed(*rule, quiet, 5000);
  EXPECT_EQ(rule->GetTrack(1), nullptr);
  EXPECT_NE(rule->GetTrack(2), nullptr);
  Record all;
  all.Event(3);
  Feed(*rule, all, 5100);
  EXPECT_TRUE(rule->Tracks().empty());
}

TEST(LoiteringDetectionTest, OnlyPolygonsAreRules) {
  std::vector<Rule*> rules;
  EXPECT_FALSE(ConfigDoc::GetRulesFromXml(
      Profile(RuleElement("com.vantrel.rule.loiteringdetection", "L", Item("EnableAlarm", 1),
                          Shape("Line", {{1000, 5000}, {9000, 5000}}))),
      rules));
  ASSERT_TRUE(ConfigDoc::GetRulesFromXml(
      Profile(RuleElement("com.vantrel.rule.loiteringdetection", "P",
                          Item("EnableAlarm", 1) + Item("DelayBeforeAlarm", 12) +
                              Item("Direction", 2),
                          Shape("Polygon", kSquare))),
      rules));
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0]->DelayBeforeAlarmInMs(), 12000);
  EXPECT_EQ(rules[0]->GetDirection(), analytics::userdata::Any);
  EXPECT_EQ(rules[0]->DwellTime(), 5);
  delete rules[0];
}

TEST(LoiteringDetectionTest, PluginDeliversOnlyTheSwitchingEvent) {
  auto* sink = new RecordingSink();
  auto* plugin = new Plugin();
  ASSERT_EQ(plugin->SetConfiguration(Profile(RuleElement(
                "com.vantrel.rule.loiteringdetection", "L",
                Item("EnableAlarm", 1) + Item("DelayBeforeAlarm", 2) + Item("DwellTime", 0),
                Shape("Polygon", kSquare)))),
            analytics::A_OK);
  plugin->Connect(sink);
  plugin->Start();
  for (int s = 0; s <= 6; ++s) {
    Record r;
    r.Object(1, 5000, 5000);
    Frame frame(r, s * 1000L);
    plugin->OnMetadata(frame.metadata);
  }
  const auto events = sink->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].GetTimeStamp(), At(3000));
  EXPECT_EQ(events[0].Id(), "com.vantrel.rule.loiteringdetection");
  plugin->Release();
  sink->Release();
}

}  // namespace
}  // namespace loitering_detection
