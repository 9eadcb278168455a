// The behaviours that come with an engine configuration against a repository
// of the test's own: a rule whose manifest names no engine, and engine and
// rule defaults that fail apart from each other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineRuleTesting.h"
#include "TestRepository.h"
#include "conversion/AbandonedObjectConverter.h"
#include "conversion/DirectionalMotionConverter.h"
#include "conversion/ObjectRemovalConverter.h"
#include "conversion/StoppedVehicleConverter.h"

namespace profile_conversion {
namespace {

using namespace scena_api_testing;

constexpr const char* kMotion = "com.vantrel.rule.directionalmotion";
constexpr const char* kMotionUrn = "urn:vantrel-com:AlgorithmId:DirectionalMotion:1";
constexpr const char* kRemoval = "com.vantrel.rule.objectremoval";
constexpr const char* kRemovalUrn = "urn:vantrel-com:AlgorithmId:ObjectRemoval:1";
constexpr const char* kRemovalEngine = "com.vantrel.engine.objectremoval";
constexpr const char* kAbandoned = "com.vantrel.rule.abandonedobject";
constexpr const char* kAbandonedUrn = "urn:vantrel-com:AlgorithmId:AbandonedObject:1";
constexpr const char* kAbandonedEngine = "com.vantrel.engine.abandonedobject";
constexpr const char* kStopped = "com.vantrel.rule.stoppedvehicle";
constexpr const char* kStoppedUrn = "urn:vantrel-com:AlgorithmId:StoppedVehicle:1";

const char kRulesDefault[] =
    "<?xml version=\"1.0\"?>\n<tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\">"
    "<tt:rules/></tt:analytics-profile>";
const char kEngineDefault[] =
    "<?xml version=\"1.0\"?>\n<tt:engine xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
    "Type=\"com.vantrel.engine.objectremoval\"><tt:Parameters>"
    "<tt:SimpleItem Name=\"Sensitivity\" Value=\"5\"/><tt:ElementItem Name=\"Regions\"/>"
    "</tt:Parameters></tt:engine>";

scena_api_testing::TestRepository* g_repository = nullptr;

class RepositoryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_repository = new scena_api_testing::TestRepository();
    // Its only dependency is no engine.
    g_repository->AddPlugin("directionalmotionrule", kMotion, kMotionUrn,
                            {{"DefaultConfig.xml", kRulesDefault}}, {"com.vantrel.rule.other"});
    g_repository->AddPlugin("objectremovalrule", kRemoval, kRemovalUrn,
                            {{"DefaultConfig.xml", kRulesDefault}},
                            {"com.vantrel.mediasource.yuvfile", kRemovalEngine});
    g_repository->AddPlugin("objectremoval", kRemovalEngine, "");
    g_repository->AddPlugin("abandonedobjectrule", kAbandoned, kAbandonedUrn,
                            {{"DefaultConfig.xml", kRulesDefault}}, {kAbandonedEngine});
    g_repository->AddPlugin("abandonedobject", kAbandonedEngine, "");
    g_repository->AddPlugin("stoppedvehiclerule", kStopped, kStoppedUrn,
                            {{"DefaultConfig.xml", kRulesDefault}});
    ASSERT_TRUE(g_repository->Use());
  }
  void TearDown() override { delete g_repository; }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new RepositoryEnvironment);

std::string Zone(const std::string& id) {
  return Behavior(
      id, "active=\"1\" advanceMode=\"1\"",
      "<sensitivity>7</sensitivity>" + Rois("<roi><name>Z</name><enable>1</enable>" +
                                            Vertices({{1, 1}, {9, 1}, {9, 9}}) + "</roi>"));
}

TEST(EngineDefaultTest, ARuleWhoseManifestNamesNoEngineGivesNoEnginePiece) {
  DirectionalMotionConverter converter;
  ProfileParameters params;
  const std::string onvif = converter.FromVantrelToOnvif(Zone(kMotionUrn), params);
  EXPECT_TRUE(params.Active());
  std::vector<scena_api_testing::Zone> modules;
  ASSERT_TRUE(ReadModules(onvif, kMotion, modules)) << onvif;
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(modules[0].name, "Z");
  std::string id = "x", config = "x";
  EXPECT_FALSE(converter.AdditionalComponent(id, config));
  EXPECT_EQ(id, "");
  EXPECT_EQ(config, "");
}

TEST(EngineDefaultTest, WithoutAnEngineIdTheFirstEngineModuleIsRead) {
  const std::string profile = Profile(
      kMotion,
      Module("engine", "com.vantrel.engine.sceneanalyzer", "",
             Item("AdvancedMode", "1") + Item("Sensitivity", "2") + Item("ObjectSpeed", "3")) +
          Module("engine", "com.vantrel.engine.directionalmotion", "", Item("Sensitivity", "8")),
      Module("Rule", kMotion, "Z", ""), "1");
  DirectionalMotionConverter converter;
  Maker maker;
  ASSERT_TRUE(
      ReadMaker(converter.FromOnvifToVantrel(profile, ProfileParameters()), kMotionUrn, maker));
  EXPECT_EQ(maker.header["advanceMode"], "1");
  EXPECT_EQ(maker.header["sensitivity"], "2");
  EXPECT_EQ(maker.header["objectSpeed"], "3");
  EXPECT_EQ(maker.rois.size(), 1u);
}

TEST(EngineDefaultTest, TheEnginePieceAndTheRuleDocumentFailApart) {
  const std::string engine_home = g_repository->Repository() + "/objectremoval";
  const std::string rule_home = g_repository->Repository() + "/objectremovalrule";
  const struct {
    const char* label;
    const char* engine_default;  // null: no file
    const char* rule_default;
    bool rule_document;
    bool engine_piece;
  } kCases[] = {
      {"engine default does not parse", "<tt:engine", kRulesDefault, true, false},
      {"no engine default", nullptr, kRulesDefault, true, false},
      {"rule default without rules container", kEngineDefault,
       "<tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\"/>", false, true},
      {"rule default does not parse", kEngineDefault, "", false, true},
      {"both there", kEngineDefault, kRulesDefault, true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(engine_home + "/DefaultConfig.xml");
    if (c.engine_default != nullptr) {
      WriteText(engine_home + "/DefaultConfig.xml", c.engine_default);
    }
    WriteText(rule_home + "/DefaultConfig.xml", c.rule_default);
    ObjectRemovalConverter converter;
    ProfileParameters params;
    const std::string onvif = converter.FromVantrelToOnvif(Zone(kRemovalUrn), params);
    EXPECT_TRUE(params.Active());
    EXPECT_EQ(!onvif.empty(), c.rule_document) << onvif;
    std::string id, config;
    EXPECT_EQ(converter.AdditionalComponent(id, config), c.engine_piece);
    // The first dependency that is an engine.
    EXPECT_EQ(id, kRemovalEngine);
    Engine engine;
    EXPECT_EQ(ReadEngine(config, kRemovalEngine, "", engine), c.engine_piece) << config;
    if (c.engine_piece) {
      // An item the default lacks is not added.
      EXPECT_EQ(engine.settings, (Items{{"Sensitivity", "7"}}));
      ASSERT_EQ(engine.zones.size(), 1u);
      EXPECT_EQ(engine.zones[0].name, "Z");
    }
  }
}

std::string Stationary(const std::string& id) {
  return Behavior(
      id, "active=\"1\" advanceMode=\"1\"",
      "<sensitivity>7</sensitivity><filters><objectsizes><objectsize><name>minObj</name>" +
          Vertices({{1, 2}, {3, 4}}) +
          "</objectsize></objectsizes></filters>"
          "<excludeZones><excludeZone>" +
          Vertices({{5, 5}, {6, 6}, {7, 5}}) + "</excludeZone></excludeZones>" +
          Rois("<roi><name>Z</name></roi>"));
}

// The children of the engine module's item of that name: "<element> <Name>".
std::vector<std::string> ItemChildren(const std::string& config, const std::string& item) {
  analytics::ProfileDoc doc;
  std::vector<std::string> children;
  if (!doc.ParseString(config)) {
    return children;
  }
  for (analytics::DocumentNode* child :
       doc.SelectNodes("/tt:engine/tt:Parameters/tt:ElementItem[@Name='" + item + "']/*")) {
    std::string element = "?";
    for (const char* name : {"SimpleItem", "Rectangle", "Polygon"}) {
      if (NodePtr self(doc.SelectNode(std::string("self::tt:") + name, child)); self) {
        element = name;
      }
    }
    children.push_back(element + " " + child->GetProperty("Name"));
    delete child;
  }
  return children;
}

TEST(EngineDefaultTest, TheStationaryEngineConfigurationKeepsWhatTheDefaultHolds) {
  const std::string home = g_repository->Repository() + "/abandonedobject";
  const struct {
    const char* label;
    const char* engine_default;
    Items settings;
    std::vector<std::string> sizes;
    std::vector<std::string> excluded;
  } kCases[] = {
      {"other children stay, the rectangles go; no advanced mode item is added",
       "<tt:engine xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
       "Type=\"com.vantrel.engine.abandonedobject\"><tt:Parameters>"
       "<tt:SimpleItem Name=\"Sensitivity\" Value=\"5\"/>"
       "<tt:ElementItem Name=\"ObjectSizeFilters\"><tt:Rectangle Name=\"AvgSize\"/>"
       "<tt:SimpleItem Name=\"Keep\" Value=\"1\"/><tt:Rectangle Name=\"MinSize\"/>"
       "</tt:ElementItem><tt:ElementItem Name=\"ExcludeZones\"><tt:Polygon Name=\"Shipped\">"
       "<tt:Point x=\"1\" y=\"1\"/></tt:Polygon></tt:ElementItem></tt:Parameters></tt:engine>",
       {{"Sensitivity", "7"}},
       {"SimpleItem Keep", "Rectangle MinSize", "Rectangle MaxSize"},
       {"Polygon Shipped", "Polygon Exclude 1"}},
      {"without the two items they are added",
       "<tt:engine xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
       "Type=\"com.vantrel.engine.abandonedobject\"><tt:Parameters>"
       "<tt:SimpleItem Name=\"AdvancedMode\" Value=\"0\"/></tt:Parameters></tt:engine>",
       {{"AdvancedMode", "1"}},
       {"Rectangle MinSize", "Rectangle MaxSize"},
       {"Polygon Exclude 1"}},
      {"without parameters they are added too",
       "<tt:engine xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
       "Type=\"com.vantrel.engine.abandonedobject\"/>",
       {},
       {"Rectangle MinSize", "Rectangle MaxSize"},
       {"Polygon Exclude 1"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    WriteText(home + "/DefaultConfig.xml", c.engine_default);
    AbandonedObjectConverter converter;
    ProfileParameters params;
    EXPECT_NE(converter.FromVantrelToOnvif(Stationary(kAbandonedUrn), params), "");
    std::string id, config;
    ASSERT_TRUE(converter.AdditionalComponent(id, config));
    EXPECT_EQ(id, kAbandonedEngine);
    Engine engine;
    ASSERT_TRUE(ReadEngine(config, kAbandonedEngine, "", engine)) << config;
    EXPECT_EQ(engine.settings, c.settings);
    EXPECT_EQ(ItemChildren(config, "ObjectSizeFilters"), c.sizes) << config;
    EXPECT_EQ(ItemChildren(config, "ExcludeZones"), c.excluded) << config;
  }
}

TEST(EngineDefaultTest, AStationaryRuleNamingNoEngineGivesNoEnginePiece) {
  StoppedVehicleConverter converter;
  ProfileParameters params;
  const std::string onvif = converter.FromVantrelToOnvif(Stationary(kStoppedUrn), params);
  std::vector<scena_api_testing::Zone> modules;
  ASSERT_TRUE(ReadModules(onvif, kStopped, modules)) << onvif;
  EXPECT_EQ(modules.size(), 1u);
  std::string id = "x", config = "x";
  EXPECT_FALSE(converter.AdditionalComponent(id, config));
  EXPECT_EQ(id, "");
  EXPECT_EQ(config, "");
}

}  // namespace
}  // namespace profile_conversion
