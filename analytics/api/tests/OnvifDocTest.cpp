#include "conversion/OnvifDoc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "analytics/ProfileDoc.h"

namespace profile_conversion {
namespace {

using analytics::DocumentNode;
using analytics::types::Point;
using analytics::types::Points;
using NodePtr = std::unique_ptr<DocumentNode>;

// Built-in settings: the ONVIF prefix "tt".
constexpr const char* kProfile =
    "<tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\">"
    "<tt:rules/></tt:analytics-profile>";

class OnvifDocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(doc_.ParseString(kProfile));
    rules_.reset(doc_.SelectNode("//tt:rules"));
    ASSERT_TRUE(rules_);
  }
  // The rules container as text, unindented.
  std::string Rules() const { return rules_->DumpToString(); }

  analytics::ProfileDoc doc_;
  NodePtr rules_;
  OnvifDoc helpers_;
};

TEST_F(OnvifDocTest, ShapesAreWrittenAsTheirPointsAndFlagsSay) {
  const Points two = {Point(-5, 7), Point(10, -20)};
  const Points three = {Point(1, 2), Point(3, 4), Point(5, 6)};
  const std::string kTwo = "<tt:Point x=\"-5\" y=\"7\"/><tt:Point x=\"10\" y=\"-20\"/>";
  const std::string kThree =
      "<tt:Point x=\"1\" y=\"2\"/><tt:Point x=\"3\" y=\"4\"/><tt:Point x=\"5\" y=\"6\"/>";
  const struct {
    const char* label;
    std::string name;
    Points points;
    bool line_possible;
    bool add_element_item;
    std::string expected;
  } kCases[] = {
      {"line", "Zone", two, true, true,
       "<tt:ElementItem><tt:Line Name=\"Zone\">" + kTwo + "</tt:Line></tt:ElementItem>"},
      {"two points, no line", "Zone", two, false, true,
       "<tt:ElementItem><tt:Polygon Name=\"Zone\">" + kTwo + "</tt:Polygon></tt:ElementItem>"},
      {"three points", "Zone", three, true, true,
       "<tt:ElementItem><tt:Polygon Name=\"Zone\">" + kThree + "</tt:Polygon></tt:ElementItem>"},
      {"unnamed, unwrapped", "", two, true, false, "<tt:Line>" + kTwo + "</tt:Line>"},
      {"unnamed polygon", "", three, false, false, "<tt:Polygon>" + kThree + "</tt:Polygon>"},
      {"no points", "Zone", {}, true, true, ""},
      {"no points, unwrapped", "Zone", {}, false, false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    SetUp();
    helpers_.AddPolygonOrLineNode(rules_.get(), c.name, c.points, c.line_possible,
                                  c.add_element_item);
    const std::string expected =
        c.expected.empty() ? "<tt:rules/>" : "<tt:rules>" + c.expected + "</tt:rules>";
    EXPECT_EQ(Rules(), expected);
  }
}

TEST_F(OnvifDocTest, ElementsReadBackInTheOnvifNamespace) {
  NodePtr rule(helpers_.AddRule(rules_.get(), "Sabotage & more", "com.vantrel.rule.x"));
  ASSERT_TRUE(rule);
  NodePtr parameters(rule->AddNewChild("Parameters", ""));
  helpers_.AddSimpleItemNode(parameters.get(), "Severity", 3);
  helpers_.AddSimpleItemNode(parameters.get(), "Offset", -12);
  NodePtr item(helpers_.AddElementItem(parameters.get(), "Name", "Zones"));
  ASSERT_TRUE(item);
  helpers_.AddPolygonOrLineNode(item.get(), "A", {Point(-1, -2), Point(3, 4)}, true, false);
  helpers_.AddPointNode(item.get(), Point(-7, 8));

  analytics::ProfileDoc again;
  ASSERT_TRUE(again.ParseString(doc_.DumpToString()));
  NodePtr read(again.SelectRule("com.vantrel.rule.x"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->GetProperty("Name"), "Sabotage & more");
  EXPECT_EQ(again.GetSimpleItemValue("Severity", 0, read.get(), true), 3);
  EXPECT_EQ(again.GetSimpleItemValue("Offset", 0, read.get(), true), -12);
  analytics::types::Line line;
  EXPECT_TRUE(again.GetLine(
      line, "tt:Parameters/tt:ElementItem[@Name='Zones']/tt:Line[@Name='A']/tt:Point", read.get()));
  EXPECT_EQ(line[0], Point(-1, -2));
  EXPECT_EQ(line[1], Point(3, 4));
  Points points;
  EXPECT_TRUE(again.GetPoints(points, "tt:Parameters/tt:ElementItem/tt:Point", read.get()));
  EXPECT_EQ(points, Points{Point(-7, 8)});
}

TEST_F(OnvifDocTest, NothingHappensWithoutAParent) {
  DocumentNode empty;
  EXPECT_EQ(helpers_.AddRule(nullptr, "a", "b"), nullptr);
  EXPECT_EQ(helpers_.AddRule(&empty, "a", "b"), nullptr);
  EXPECT_EQ(helpers_.AddElementItem(nullptr, "Name", "a"), nullptr);
  EXPECT_EQ(helpers_.AddElementItem(&empty, "Name", "a"), nullptr);
  helpers_.AddSimpleItemNode(nullptr, "a", 1);
  helpers_.AddPointNode(nullptr, Point(1, 1));
  helpers_.AddPolygonOrLineNode(nullptr, "a", {Point(1, 1)}, true, true);
  helpers_.AddSimpleItemNode(&empty, "a", 1);
  helpers_.AddPointNode(&empty, Point(1, 1));
  helpers_.AddPolygonOrLineNode(&empty, "a", {Point(1, 1)}, true, true);
  EXPECT_EQ(Rules(), "<tt:rules/>");
}

}  // namespace
}  // namespace profile_conversion
