#include "analytics/ProfileDoc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "analytics/Settings.h"

namespace analytics {
namespace {

using types::Line;
using types::Point;

const char kProfile[] = R"(<?xml version="1.0"?>
<tt:analytics-profile xmlns:tt="http://www.onvif.org/ver10/schema" xmlns:v="urn:vantrel-com:schemas:analytics:1">
  <v:MediaSource Type="com.vantrel.mediasource.snapshot"/>
  <tt:engines>
    <tt:engine Type="com.vantrel.engine.a">
      <tt:Parameters>
        <tt:SimpleItem Name="AdvancedMode" Value="1"/>
        <tt:SimpleItem Name="Sensitivity" Value="8"/>
        <tt:SimpleItem Name="Background" Value="1"/>
        <tt:ElementItem Name="ObjectSizeFilters">
          <tt:Rectangle Name="MinSize"><tt:Point x="1" y="2"/><tt:Point x="3" y="4"/><tt:Point x="5" y="6"/></tt:Rectangle>
          <tt:Rectangle Name="MaxSize"><tt:Point x="100" y="200"/></tt:Rectangle>
          <tt:Rectangle Name="AvgSize"><tt:Point x="7" y="7"/><tt:Point x="8" y="8"/></tt:Rectangle>
        </tt:ElementItem>
        <tt:ElementItem Name="ExcludeZones">
          <tt:Rectangle><tt:Point x="9" y="9"/></tt:Rectangle>
          <tt:Polygon><tt:Point x="1" y="1"/><tt:Point x="2" y="2"/></tt:Polygon>
          <tt:Polygon><tt:Wrap><tt:Point x="3"/></tt:Wrap></tt:Polygon>
          <tt:Polygon/>
        </tt:ElementItem>
      </tt:Parameters>
    </tt:engine>
    <tt:engine Type="com.vantrel.engine.b">
      <tt:Parameters>
        <tt:SimpleItem Name="Sensitivity" Value="2"/>
        <tt:SimpleItem Name="SceneType" Value="3"/>
        <tt:SimpleItem Name="Tuning" Value="4"/>
        <tt:SimpleItem Name="Background" Value="6"/>
        <tt:ElementItem Name="ObjectSizeFilters">
          <tt:Rectangle Name="AvgSize"><tt:Point x="20" y="21"/><tt:Point x="22" y="23"/></tt:Rectangle>
          <tt:Rectangle Name="MinSize"><tt:Point x="30" y="31"/><tt:Point x="32" y="33"/></tt:Rectangle>
        </tt:ElementItem>
        <tt:ElementItem Name="Calibration">
          <tt:Rectangle Name="ObjectAtNearLeft"><tt:Point x="10" y="11"/><tt:Point x="12" y="13"/></tt:Rectangle>
          <tt:Line Name="FarWidth"><tt:Point x="0" y="500"/><tt:Point x="100" y="500"/></tt:Line>
          <tt:ElementItem Name="PhysicalHeight">
            <tt:SimpleItem Name="Value" Value="70"/><tt:SimpleItem Name="Unit" Value="inch"/>
          </tt:ElementItem>
        </tt:ElementItem>
      </tt:Parameters>
    </tt:engine>
    <tt:engine Type="com.vantrel.engine.bare"/>
  </tt:engines>
  <tt:rules>
    <tt:Rule Type="com.vantrel.rule.x"><tt:Parameters><tt:SimpleItem Name="Limit" Value="3"/></tt:Parameters></tt:Rule>
    <tt:Rule Type="com.vantrel.rule.y"/>
    <tt:Rule Type="com.vantrel.rule.x"/>
  </tt:rules>
  <v:eventSink Type="com.vantrel.eventsink.alarm"/>
  <v:eventSink Type="com.vantrel.eventsink.tester"/>
  <tt:Extension>
    <v:Profile>
      <tt:Parameters>
        <tt:SimpleItem Name="Name" Value="Gate"/>
        <tt:SimpleItem Name="CameraPreset" Value="2"/>
        <tt:ElementItem Name="ActiveBehaviors">
          <tt:SimpleItem Name="com.vantrel.rule.x" Value="1"/>
          <tt:SimpleItem Name="com.vantrel.rule.y" Value="2"/>
          <tt:SimpleItem Name="com.vantrel.rule.z" Value="0"/>
        </tt:ElementItem>
      </tt:Parameters>
    </v:Profile>
  </tt:Extension>
</tt:analytics-profile>)";

class ProfileDocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        Settings::LoadSettings(std::string(TAVIK_SOURCE_DIR) + "/analytics/conf/analytics.ini"));
    ASSERT_TRUE(doc_.ParseString(kProfile));
  }
  ProfileDoc doc_;
};

TEST_F(ProfileDocTest, SelectsModulesByKindAndTypeWithTheQuoteRule) {
  const struct {
    std::function<DocumentNode*()> select;
    std::string type;  // "" for none
  } kCases[] = {
      {[&] { return doc_.SelectEngine(""); }, "com.vantrel.engine.a"},
      {[&] { return doc_.SelectEngine("com.vantrel.engine.b"); }, "com.vantrel.engine.b"},
      {[&] { return doc_.SelectEngine("com.vantrel.engine.none"); }, ""},
      {[&] { return doc_.SelectEngine("a\"] | //*[@Type=\"com.vantrel.engine.b"); }, ""},
      {[&] { return doc_.SelectRule("com.vantrel.rule.y"); }, "com.vantrel.rule.y"},
      {[&] { return doc_.SelectMediaSource(""); }, "com.vantrel.mediasource.snapshot"},
      {[&] { return doc_.SelectEventSink("com.vantrel.eventsink.tester"); },
       "com.vantrel.eventsink.tester"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    std::unique_ptr<DocumentNode> node(c.select());
    EXPECT_EQ(node ? node->GetProperty("Type") : "", c.type);
  }
  auto count = [](std::list<DocumentNode*> nodes) {
    const size_t n = nodes.size();
    for (DocumentNode* node : nodes) delete node;
    return n;
  };
  EXPECT_EQ(count(doc_.SelectEngines("")), 3u);
  EXPECT_EQ(count(doc_.SelectRules("com.vantrel.rule.x")), 2u);
  EXPECT_EQ(count(doc_.SelectEventSinks("")), 2u);
  EXPECT_EQ(count(doc_.SelectRules("x\"")), 0u);
}

TEST_F(ProfileDocTest, ProfileDataAndActiveBehaviours) {
  EXPECT_EQ(doc_.GetProfileName(), "Gate");
  EXPECT_EQ(doc_.GetCameraPreset(), "2");
  EXPECT_EQ(doc_.ActiveRules(), (std::list<std::string>{"com.vantrel.rule.x"}));
  EXPECT_TRUE(doc_.RuleIsActive("com.vantrel.rule.x"));
  EXPECT_TRUE(doc_.RuleIsActive("com.vantrel.rule.y"));  // "2" is non-zero
  EXPECT_FALSE(doc_.RuleIsActive("com.vantrel.rule.z"));
  EXPECT_FALSE(doc_.RuleIsActive("com.vantrel.rule.q"));
  EXPECT_FALSE(doc_.RuleIsActive("x' or '1'='1"));

  doc_.SetProfileName("");
  EXPECT_EQ(doc_.GetProfileName(), "Gate");
  doc_.SetProfileName("R&D <door>");
  EXPECT_EQ(doc_.GetProfileName(), "R&D <door>");
  doc_.SetCameraPreset("");
  EXPECT_EQ(doc_.GetCameraPreset(), "");

  EXPECT_EQ(doc_.DeleteRules(""), 0);
  EXPECT_EQ(doc_.DeleteRules("com.vantrel.rule.x"), 2);
  std::unique_ptr<DocumentNode> rule(doc_.SelectRule("com.vantrel.rule.x"));
  EXPECT_FALSE(rule);
  EXPECT_TRUE(doc_.ActiveRules().empty());
  EXPECT_TRUE(doc_.RuleIsActive("com.vantrel.rule.y"));
}

TEST_F(ProfileDocTest, SimpleItemsAreReadAndSetButNeverCreated) {
  std::unique_ptr<DocumentNode> rule(doc_.SelectRule("com.vantrel.rule.x"));
  ASSERT_TRUE(rule);
  EXPECT_EQ(doc_.GetSimpleItemValue("Limit", rule.get(), true), "3");
  EXPECT_EQ(doc_.GetSimpleItemValue("Limit", 0, rule.get(), true), 3);
  EXPECT_EQ(doc_.GetSimpleItemValue("Missing", 7, rule.get(), true), 7);
  doc_.SetSimpleItemValue("Limit", 9, rule.get());
  EXPECT_EQ(doc_.GetSimpleItemValue("Limit", 0, rule.get(), true), 9);
  doc_.SetSimpleItemValue("Missing", 1, rule.get());
  EXPECT_EQ(doc_.GetSimpleItemValue("Missing", rule.get(), true), "");
  std::unique_ptr<DocumentNode> parameters(doc_.SelectParametersNode(rule.get()));
  ASSERT_TRUE(parameters);
  EXPECT_EQ(doc_.GetSimpleItemValue("Limit", parameters.get(), false), "9");
  EXPECT_EQ(ProfileDoc::SimpleItemQry(true), "tt:Parameters/tt:SimpleItem");
  EXPECT_EQ(ProfileDoc::ElementItemQry(false), "tt:ElementItem");
}

TEST_F(ProfileDocTest, SceneComesFromOwnAndBaseModules) {
  Scene scene;
  EXPECT_FALSE(doc_.GetScene(scene, "com.vantrel.engine.none", ""));

  // An engine without parameters: defaults, calibration from the defaults.
  Scene bare;
  ASSERT_TRUE(doc_.GetScene(bare, "com.vantrel.engine.bare", ""));
  EXPECT_EQ(bare.Sensitivity(), 5);
  EXPECT_EQ(bare.Background(), 0);
  EXPECT_EQ(bare.MinObjectSize(), Scene().MinObjectSize());
  EXPECT_TRUE(bare.ExcludeZones().empty());
  EXPECT_EQ(bare.GetCalibration().PhysicalHeight(), 175);

  // Advanced owner: own sensitivity, min/max sizes and zones; base for the rest.
  Scene advanced;
  ASSERT_TRUE(doc_.GetScene(advanced, "com.vantrel.engine.a", "com.vantrel.engine.b"));
  EXPECT_EQ(advanced.Sensitivity(), 8);
  EXPECT_EQ(advanced.Background(), 6);
  EXPECT_EQ(advanced.SceneType(), 3);
  EXPECT_EQ(advanced.Tuning(), 4);
  EXPECT_EQ(advanced.MinObjectSize(), (Line{Point(1, 2), Point(3, 4)}));
  EXPECT_EQ(advanced.MaxObjectSize(), Scene().MaxObjectSize());  // one point: unchanged
  EXPECT_EQ(advanced.AvgObjectSize(), (Line{Point(20, 21), Point(22, 23)}));
  ASSERT_EQ(advanced.ExcludeZones().size(), 3u);
  EXPECT_EQ(advanced.ExcludeZones()[0].size(), 2u);                      // polygon
  EXPECT_EQ(advanced.ExcludeZones()[1], (types::Points{Point(3, 0)}));   // nested point
  EXPECT_EQ(advanced.ExcludeZones()[2], (types::Points{Point(9, 9)}));   // rectangle last
  const Calibration& calibration = advanced.GetCalibration();
  EXPECT_EQ(calibration.PhysicalHeight(), 177);  // 70 inches
  EXPECT_EQ(calibration.NearLeftSize(), (Line{Point(10, 11), Point(12, 13)}));
  EXPECT_EQ(calibration.FarWidth(), (Line{Point(0, 500), Point(100, 500)}));
  EXPECT_EQ(calibration.NearWidth(), Calibration().NearWidth());

  // Not advanced: everything from the other engine.
  Scene plain;
  ASSERT_TRUE(doc_.GetScene(plain, "com.vantrel.engine.bare", "com.vantrel.engine.b"));
  EXPECT_EQ(plain.Sensitivity(), 2);
  EXPECT_EQ(plain.Background(), 6);
  EXPECT_EQ(plain.MinObjectSize(), (Line{Point(30, 31), Point(32, 33)}));
  EXPECT_TRUE(plain.ExcludeZones().empty());
}

TEST_F(ProfileDocTest, PhysicalHeightUnits) {
  const struct {
    const char* unit;
    int height;
  } kCases[] = {{"inch", 177}, {"cm", 70}, {nullptr, 70}, {"Inch", 70}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.unit ? c.unit : "(none)");
    std::string text =
        "<tt:engine xmlns:tt=\"http://www.onvif.org/ver10/schema\"><tt:Parameters>"
        "<tt:ElementItem Name=\"Calibration\"><tt:ElementItem Name=\"PhysicalHeight\">"
        "<tt:SimpleItem Name=\"Value\" Value=\"70\"/>";
    if (c.unit) text += std::string("<tt:SimpleItem Name=\"Unit\" Value=\"") + c.unit + "\"/>";
    text += "</tt:ElementItem></tt:ElementItem></tt:Parameters></tt:engine>";
    ProfileDoc doc;
    ASSERT_TRUE(doc.ParseString(text));
    std::unique_ptr<DocumentNode> root(doc.SelectRootNode());
    Calibration calibration;
    EXPECT_TRUE(doc.GetCalibration(calibration, root.get()));
    EXPECT_EQ(calibration.PhysicalHeight(), c.height);
  }
}

}  // namespace
}  // namespace analytics
