#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analytics/userdata/BuildBackground.h"
#include "analytics/userdata/Primitives.h"
#include "analytics/userdata/PrimitivesFromRule.h"
#include "analytics/userdata/UserdataIdAndColor.h"

namespace analytics::userdata {
namespace {

// One record as a viewer reads it from the encoded block.
struct Record {
  int type, id, color;
  std::vector<std::pair<int, int>> points;
  std::vector<int> tail;
  bool operator==(const Record&) const = default;
};

std::string Describe(const std::vector<Record>& records) {
  std::string out;
  for (const auto& r : records) {
    out += "{t" + std::to_string(r.type) + " id" + std::to_string(r.id) + " c" +
           std::to_string(r.color) + " [";
    for (const auto& p : r.points)
      out += "(" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
    out += "] tail";
    for (int b : r.tail)
      out += " " + std::to_string(b);
    out += "}";
  }
  return out;
}

// Encodes the list and parses the block back.
std::vector<Record> Decode(const Primitives& list) {
  const int size = list.Encode(nullptr, 0);
  std::vector<std::uint8_t> block(static_cast<size_t>(size));
  EXPECT_EQ(list.Encode(block.data(), block.size()), size);
  std::vector<Record> records;
  size_t at = 0;
  while (at < block.size()) {
    Record r;
    r.type = block[at];
    r.id = block[at + 1];
    const size_t n = block[at + 2];
    at += 3;
    for (size_t i = 0; i < n; ++i, at += 4) {
      r.points.emplace_back(static_cast<std::int16_t>(block[at] << 8 | block[at + 1]),
                            static_cast<std::int16_t>(block[at + 2] << 8 | block[at + 3]));
    }
    r.color = block[at++];
    size_t tail = 0;
    if (r.type == 3 || r.type == 5 || r.type == 7 || r.type == 8)
      tail = 1;
    if (r.type == 6)
      tail = 1u + block[at];
    for (size_t i = 0; i < tail; ++i)
      r.tail.push_back(block[at + i]);
    at += tail;
    records.push_back(r);
  }
  return records;
}

std::vector<int> TextTail(const std::string& text) {
  std::vector<int> tail{static_cast<int>(text.size())};
  for (unsigned char c : text)
    tail.push_back(c);
  return tail;
}

TEST(OverlayHelpersTest, RuleColours) {
  const struct {
    int rule;
    bool alarmed;
    Color expected;
  } kCases[] = {{0, false, Blue}, {1, false, Lime}, {14, false, Silver}, {15, false, Blue},
                {3, true, Red},   {-1, false, Red}, {-16, false, Red}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.rule) + (c.alarmed ? " alarmed" : ""));
    EXPECT_EQ(PrimitivesFromRule::GetColor(c.rule, c.alarmed), c.expected);
  }
}

TEST(OverlayHelpersTest, RulesDrawShapeNameArrowAndCountInOrder) {
  const struct {
    const char* what;
    int rule;
    Points vertices;
    std::string name;
    bool alarmed;
    int count;
    std::vector<Record> expected;
  } kCases[] = {
      {"one vertex adds nothing", 0, {{5, 5}}, "A", false, 3, {}},
      {"line with count",
       0,
       {{100, 200}, {301, 600}},
       "Gate",
       false,
       0,
       {{1, 0, 1, {{100, 200}, {301, 600}}, {}},
        {6, 1, 1, {{140, 240}}, TextTail("Gate")},
        {8, 2, 1, {{200, 400}}, {6}},
        {6, 3, 1, {{200, 500}}, TextTail("0")}}},
      {"polygon, alarmed, name anchor, no count",
       2,
       {{100, 100}, {50, 200}, {40, 90}},
       "Door",
       true,
       -1,
       {{2, 8, 0, {{100, 100}, {50, 200}, {40, 90}}, {}},
        {6, 9, 0, {{80, 130}}, TextTail("Door")},
        {8, 10, 0, {{70, 145}}, {6}}}},
      {"no name, negative centre rounds toward zero",
       1,
       {{-5, -5}, {0, 0}},
       "",
       false,
       12,
       {{1, 4, 2, {{-5, -5}, {0, 0}}, {}},
        {8, 6, 2, {{-3, -3}}, {6}},
        {6, 7, 2, {{-3, 97}}, TextTail("12")}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Primitives list;
    PrimitivesFromRule rule(c.rule);
    EXPECT_TRUE(rule.Get(list, c.name, West, c.vertices, c.alarmed, c.count, true));
    EXPECT_EQ(Describe(Decode(list)), Describe(c.expected));
  }
}

TEST(OverlayHelpersTest, RuleWithoutDirectionDrawsShapeAndNameOnly) {
  Primitives list;
  PrimitivesFromRule rule(1);
  rule.Get(list, "Zone", Points{{10, 10}, {20, 10}, {20, 20}}, false, 5, true);
  const std::vector<Record> expected = {{2, 4, 2, {{10, 10}, {20, 10}, {20, 20}}, {}},
                                        {6, 5, 2, {{50, 50}}, TextTail("Zone")}};
  EXPECT_EQ(Describe(Decode(list)), Describe(expected));
  Primitives none;
  rule.Get(none, "Zone", Points{{10, 10}}, false, 5, true);
  rule.Get(none, "Zone", Points{{10, 10}, {20, 20}}, false, 5, false);
  EXPECT_EQ(Decode(none).size(), 1u);
}

TEST(OverlayHelpersTest, FreshObjectsGetIdsUpwardAndColoursDownward) {
  UserdataIdAndColor pairs;
  short id = 0;
  Color color = Red;
  for (int object = 0; object < 15; ++object) {
    pairs.GetIdAndColor(100 + object, id, color);
    EXPECT_EQ(id, 17 + object);
    EXPECT_EQ(color, static_cast<Color>(15 - object));
  }
  EXPECT_EQ(color, Blue);
  // The 16th shares a colour: every pair is fresh, so the lowest object's.
  pairs.GetIdAndColor(200, id, color);
  EXPECT_EQ(id, 32);
  EXPECT_EQ(color, Silver);
  // Asked again: the same pair.
  pairs.GetIdAndColor(103, id, color);
  EXPECT_EQ(id, 20);
  EXPECT_EQ(color, static_cast<Color>(12));
}

TEST(OverlayHelpersTest, AbsentObjectLosesItsPairAtTheTenthUpdate) {
  UserdataIdAndColor pairs;
  short id = 0;
  Color color = Red;
  pairs.GetIdAndColor(7, id, color);
  pairs.GetIdAndColor(8, id, color);
  for (int update = 1; update <= 9; ++update) {
    pairs.GetIdAndColor(8, id, color);
    pairs.UpdateColorIdMap();
    ASSERT_EQ(pairs.Map().count(7), 1u) << "update " << update;
  }
  pairs.GetIdAndColor(8, id, color);
  pairs.UpdateColorIdMap();
  EXPECT_EQ(pairs.Map().count(7), 0u);
  EXPECT_EQ(pairs.Map().count(8), 1u);
  // Its id and colour went to the back of the free lists.
  for (int object = 0; object < 13; ++object)
    pairs.GetIdAndColor(1000 + object, id, color);
  EXPECT_EQ(color, Blue);
  pairs.GetIdAndColor(2000, id, color);
  EXPECT_EQ(color, Silver);  // the colour object 7 gave back
  EXPECT_EQ(id, 32);
}

TEST(OverlayHelpersTest, WithoutFreeIdsTheObjectClosestToExpiryGivesUpItsPair) {
  UserdataIdAndColor pairs;
  short id = 0;
  Color color = Red;
  for (int object = 0; object < 239; ++object)
    pairs.GetIdAndColor(object, id, color);
  pairs.UpdateColorIdMap();  // everyone at 9; the first of the minima is 0
  for (int object = 1; object < 239; ++object)
    pairs.GetIdAndColor(object, id, color);
  short given = 0;
  Color given_color = Red;
  pairs.GetIdAndColor(5000, given, given_color);
  EXPECT_EQ(given, 17);
  EXPECT_EQ(given_color, Silver);
  EXPECT_EQ(pairs.Map().count(0), 0u);
  // With every pair fresh, the new object shares the lowest object's id.
  pairs.GetIdAndColor(6000, id, color);
  EXPECT_EQ(id, pairs.Map().begin()->second.userdataId);
}

TimeStamp At(long ms) {
  return TimeStamp(1700000000, 0) + ms;
}

TEST(OverlayHelpersTest, BackgroundIndicatorBlinksWhileAStartIsPending) {
  BuildBackground& indicator = BuildBackground::Instance();
  indicator.Start(At(0));
  indicator.Start(At(300));  // only counted
  indicator.Stop();
  const std::vector<Record> hexagon = {
      {3,
       0,
       1,
       {{9500, 9000}, {9740, 9000}, {9847, 9214}, {9740, 9428}, {9500, 9428}, {9393, 9214}},
       {1}}};
  const struct {
    long ms;
    bool present;
  } kCases[] = {{0, true}, {749, true}, {750, false}, {1499, false}, {1500, true}, {2250, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ms);
    Primitives list;
    indicator.AddPrimitives(At(c.ms), list, false);
    EXPECT_TRUE(list.HasBuildBackground());
    EXPECT_EQ(list.ClearCmd(), !c.present);
    EXPECT_EQ(Describe(Decode(list)), Describe(c.present ? hexagon : std::vector<Record>{}));
    // A second engine on the same list adds nothing.
    indicator.AddPrimitives(At(c.ms), list, true);
    EXPECT_EQ(list.Size(), c.present ? 1u : 0u);
  }
  Primitives warning;
  indicator.AddPrimitives(At(10), warning, true);
  ASSERT_EQ(Decode(warning).size(), 1u);
  EXPECT_EQ(Decode(warning)[0].color, Yellow);
  EXPECT_EQ(Decode(warning)[0].tail, std::vector<int>{Yellow});

  // The last stop: the next list is wiped only when empty; then nothing.
  indicator.Stop();
  EXPECT_EQ(indicator.GetState(), BuildBackground::Stopping);
  Primitives busy;
  busy.Add(BuildBackground::Draw(Green));
  indicator.AddPrimitives(At(10), busy, false);
  EXPECT_FALSE(busy.ClearCmd());
  EXPECT_EQ(indicator.GetState(), BuildBackground::Stopped);
  Primitives later;
  indicator.AddPrimitives(At(10), later, false);
  EXPECT_FALSE(later.ClearCmd());
  EXPECT_EQ(later.Size(), 0u);

  // A stop without a start takes the count below zero; a start then begins
  // a new blinking at its own time while the count stays at zero.
  indicator.Stop();
  Primitives empty;
  indicator.AddPrimitives(At(20), empty, false);
  EXPECT_TRUE(empty.ClearCmd());
  indicator.Start(At(5000));
  EXPECT_EQ(indicator.GetState(), BuildBackground::Started);
  Primitives restarted;
  indicator.AddPrimitives(At(5100), restarted, false);
  EXPECT_EQ(restarted.Size(), 1u);
  indicator.Start(At(9000));  // count still 0 or below: a new start time
  Primitives again;
  indicator.AddPrimitives(At(9000), again, false);
  EXPECT_EQ(again.Size(), 1u);
  indicator.Stop();
  indicator.Stop();
}

}  // namespace
}  // namespace analytics::userdata
