// The scene written into a scene analyzer default of another make: an
// incomplete module with a zone of its own.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "TestRepository.h"
#include "analytics/ProfileDoc.h"
#include "conversion/sceneanalyzer/Config.h"
#include "conversion/sceneanalyzer/OnvifDoc.h"

namespace profile_conversion::sceneanalyzer {
namespace {

using analytics::types::Point;
using analytics::types::Points;

constexpr const char* kId = "com.vantrel.engine.sceneanalyzer";

constexpr const char* kDefault = R"(<?xml version="1.0"?>
<tt:analytics-profile xmlns:tt="http://www.onvif.org/ver10/schema">
  <tt:engines><tt:engine Type="com.vantrel.engine.sceneanalyzer"><tt:Parameters>
    <tt:SimpleItem Name="Sensitivity" Value="5"/>
    <tt:ElementItem Name="ObjectSizeFilters">
      <tt:Rectangle Name="MinSize"><tt:Point x="1" y="2"/><tt:Point x="3" y="4"/><tt:Point x="5" y="6"/></tt:Rectangle>
      <tt:Rectangle Name="MaxSize"><tt:Point x="7" y="8"/><tt:Point x="9" y="10"/></tt:Rectangle>
    </tt:ElementItem>
    <tt:ElementItem Name="ExcludeZones"><tt:Polygon><tt:Point x="11" y="12"/></tt:Polygon></tt:ElementItem>
  </tt:Parameters></tt:engine></tt:engines>
</tt:analytics-profile>
)";

scena_api_testing::TestRepository* g_repository = nullptr;

class RepositoryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_repository = new scena_api_testing::TestRepository();
    g_repository->AddPlugin("sceneanalyzer", kId, "", {{"DefaultConfig.xml", kDefault}});
    ASSERT_TRUE(g_repository->Use());
  }
  void TearDown() override { delete g_repository; }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new RepositoryEnvironment);

TEST(SceneDefaultTest, OnlyTheDefaultsItemsAreWrittenAndZonesFollowItsOwn) {
  Config scene;
  scene.SceneType(3);
  scene.Sensitivity(8);
  scene.GetCalibration().Calibrated(true);
  scene.MinObjectSize({Point(100, 100), Point(200, 200)});
  scene.MaxObjectSize({Point(-1, -2), Point(300, 400)});
  scene.AddExcludeZone({Point(20, 21), Point(22, 23)});
  scene.AddExcludeZone({});
  std::string text;
  ASSERT_TRUE(OnvifDoc::ConfigToDoc(scene, text));

  analytics::ProfileDoc doc;
  ASSERT_TRUE(doc.ParseString(text));
  const std::string zones = "//tt:ElementItem[@Name='ExcludeZones']/tt:Polygon";
  std::list<analytics::DocumentNode*> polygons = doc.SelectNodes(zones);
  EXPECT_EQ(polygons.size(), 3u);
  for (analytics::DocumentNode* node : polygons)
    delete node;
  EXPECT_EQ(doc.GetMultipleValues(zones + "[1]/tt:Point/@x"), (std::list<std::string>{"11"}));
  EXPECT_EQ(doc.GetMultipleValues(zones + "[2]/tt:Point/@x"), (std::list<std::string>{"20", "22"}));
  EXPECT_EQ(doc.GetMultipleValues(zones + "[3]/*"), std::list<std::string>{});
  // Three points: left as they are; two: written.
  EXPECT_EQ(doc.GetMultipleValues("//tt:Rectangle[@Name='MinSize']/tt:Point/@x"),
            (std::list<std::string>{"1", "3", "5"}));
  EXPECT_EQ(doc.GetMultipleValues("//tt:Rectangle[@Name='MaxSize']/tt:Point/@y"),
            (std::list<std::string>{"-2", "400"}));
  // Items the default lacks are not added.
  EXPECT_EQ(doc.GetMultipleValues("//tt:SimpleItem/@Name"), std::list<std::string>{"Sensitivity"});
  EXPECT_EQ(doc.GetSingleValue("//tt:SimpleItem/@Value"), "8");

  Config read;
  ASSERT_TRUE(OnvifDoc::DocToConfig(text, read));
  EXPECT_EQ(read.MinObjectSize(), (TwoPoints{Point(1, 2), Point(3, 4)}));
  EXPECT_EQ(read.ExcludeZones(),
            (std::vector<Points>{{Point(11, 12)}, {Point(20, 21), Point(22, 23)}}));
  EXPECT_EQ(read.SceneType(), 0);
  EXPECT_FALSE(read.GetCalibration().Calibrated());
  EXPECT_EQ(read.GetCalibration().PhysicalHeightUnit(), "cm");
}

}  // namespace
}  // namespace profile_conversion::sceneanalyzer
