// The object removal conversions against the build's plug-in repository
// (the stand-in rule's manifest and documents, the engine's default
// configuration, which is its bare module), and the real engine reading what
// they build.
#include "conversion/ObjectRemovalConverter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Configuration.h"
#include "EngineRuleTesting.h"
#include "TestRepository.h"
#include "analytics/PluginManager.h"
#include "conversion/Factory.h"

namespace profile_conversion {
namespace {

using namespace scena_api_testing;

const bool kSettingsChosen = setenv("ANALYTICS_INI", SCENA_ANALYTICS_INI, 1) == 0;

constexpr const char* kId = "com.vantrel.rule.objectremoval";
constexpr const char* kUrn = "urn:vantrel-com:AlgorithmId:ObjectRemoval:1";
constexpr const char* kEngine = "com.vantrel.engine.objectremoval";

const Pts kTwo = {{1000, 5000}, {9000, 5000}};
const Pts kTriangle = {{1000, 1000}, {5000, 1000}, {5000, 5000}};
const Pts kSquare = {{2000, 2000}, {8000, 2000}, {8000, 8000}, {2000, 8000}};

class ObjectRemovalConverterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(kSettingsChosen); }
};

Items RuleItems(int enable, int severity, int dwell, int delay) {
  return {{"EnableAlarm", std::to_string(enable)},
          {"Severity", std::to_string(severity)},
          {"DwellTime", std::to_string(dwell)},
          {"AlarmDelay", std::to_string(delay)}};
}

Items EngineZoneItems(int delay, int dwell) {
  return {{"AlarmDelay", std::to_string(delay)}, {"DwellTime", std::to_string(dwell)}};
}

Items EngineSettings(int advanced, int sensitivity) {
  return {{"AdvancedMode", std::to_string(advanced)}, {"Sensitivity", std::to_string(sensitivity)}};
}

TEST_F(ObjectRemovalConverterTest, MakerDocumentsBecomeRuleModulesAndTheEngineConfiguration) {
  const struct {
    const char* label;
    std::string doc;
    bool active;
    std::vector<Zone> modules;
    Items settings;
    std::vector<Zone> engine_zones;  // every zone, without alarm switch and severity
  } kCases[] = {
      {"all set: two points stay a polygon, a disabled zone, a zone without vertices",
       Behavior(kUrn, "active=\"1\" advanceMode=\"1\"",
                "<sensitivity>8</sensitivity>" +
                    Rois("<roi><name>Shelf</name><enable>1</enable><alarmSeverity>2</alarmSeverity>"
                         "<dwellTime>7</dwellTime><alarmDelay>500</alarmDelay>" +
                         Vertices(kTwo) + "</roi><roi><name>Wall</name><enable>0</enable>" +
                         Vertices(kTriangle) + "</roi><roi><name>Empty</name></roi>")),
       true,
       {{"Shelf", RuleItems(1, 2, 7, 500), "Polygon", kTwo},
        {"Wall", RuleItems(0, 0, 5, 3), "Polygon", kTriangle},
        {"Empty", RuleItems(0, 0, 5, 3), "", {}}},
       EngineSettings(1, 8),
       {{"Shelf", EngineZoneItems(500, 7), "Polygon", kTwo},
        {"Wall", EngineZoneItems(3, 5), "Polygon", kTriangle},
        {"Empty", EngineZoneItems(3, 5), "Polygon", {}}}},
      {"by plug-in id, defaults; \"true\" is off, severities clamped",
       Behavior(kId, "active=\"true\" advanceMode=\"true\"",
                Rois("<roi><enable>3</enable><alarmSeverity>9</alarmSeverity>" + Vertices(kSquare) +
                     "</roi><roi><alarmSeverity>-1</alarmSeverity><alarmDelay>soon</alarmDelay>"
                     "</roi>")),
       false,
       {{"", RuleItems(1, 3, 5, 3), "Polygon", kSquare}, {"", RuleItems(0, 0, 5, 3), "", {}}},
       EngineSettings(0, 5),
       {{"", EngineZoneItems(3, 5), "Polygon", kSquare},
        {"", EngineZoneItems(3, 5), "Polygon", {}}}},
      {"active without zones",
       Behavior(kUrn, "active=\"1\"", "<rois/>"),
       true,
       {},
       EngineSettings(0, 5),
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ObjectRemovalConverter converter;
    ProfileParameters params;
    params.Active(!c.active);
    const std::string onvif = converter.FromVantrelToOnvif(c.doc, params);
    EXPECT_EQ(params.Active(), c.active);
    std::vector<Zone> modules;
    ASSERT_TRUE(ReadModules(onvif, kId, modules)) << onvif;
    EXPECT_EQ(modules, c.modules) << onvif;
    EXPECT_EQ(onvif.find("ActiveBehaviors"), std::string::npos);
    EXPECT_EQ(onvif.find("AdvancedMode"), std::string::npos);

    std::string engine_id, config;
    ASSERT_TRUE(converter.AdditionalComponent(engine_id, config));
    EXPECT_EQ(engine_id, kEngine);
    Engine engine;
    ASSERT_TRUE(ReadEngine(config, kEngine, "", engine)) << config;
    EXPECT_EQ(engine.settings, c.settings);
    EXPECT_EQ(engine.zones, c.engine_zones) << config;
  }
}

TEST_F(ObjectRemovalConverterTest, UnreadableMakerDocumentsGiveNothing) {
  const std::string kCases[] = {
      "",
      "not xml",
      "<behavior id=\"" + std::string(kUrn) + "\">",
      Behavior("urn:vantrel-com:AlgorithmId:DirectionalMotion:1", "active=\"1\"", Rois("<roi/>")),
  };
  for (const std::string& doc : kCases) {
    SCOPED_TRACE(doc);
    ObjectRemovalConverter converter;
    ProfileParameters params;
    params.Active(true);
    EXPECT_EQ(converter.FromVantrelToOnvif(doc, params), "");
    EXPECT_TRUE(params.Active());
    std::string id = "x", config = "x";
    EXPECT_FALSE(converter.AdditionalComponent(id, config));
  }
}

std::map<std::string, std::string> Header(const char* active, const char* advance,
                                          const char* sensitivity) {
  return {{"version", "2.0"}, {"active", active}, {"advanceMode", advance},
          {"minPoints", "3"}, {"maxPoints", "6"}, {"sensitivity", sensitivity}};
}

std::map<std::string, std::string> RoiValues(const std::string& name, const char* enable,
                                             const char* severity, const char* dwell,
                                             const char* delay, const std::string& vertices) {
  std::map<std::string, std::string> values = {
      {"name", name},          {"enable", enable},       {"alarmSeverity", severity},
      {"dwellTime", dwell},    {"dwellTime@", "3-1000"}, {"alarmDelay", delay},
      {"alarmDelay@", "3-300"}};
  if (!vertices.empty()) {
    values["vertices"] = vertices;
  }
  return values;
}

TEST_F(ObjectRemovalConverterTest, RuleModulesAndTheEngineModuleBecomeMakerDocuments) {
  const std::string engine =
      Module("engine", kEngine, "", Item("AdvancedMode", "1") + Item("Sensitivity", "3"));
  const struct {
    const char* label;
    std::string doc;
    std::map<std::string, std::string> header;  // empty: no document at all
    std::vector<std::map<std::string, std::string>> rois;
  } kCases[] = {
      {"all set; a delay above its maximum passes",
       Profile(kId, engine,
               Module("Rule", kId, "Shelf",
                      Item("EnableAlarm", "1") + Item("Severity", "2") + Item("DwellTime", "9") +
                          Item("AlarmDelay", "500") + Shape("Polygon", kTwo)),
               "1"),
       Header("1", "1", "3"),
       {RoiValues("Shelf", "1", "2", "9", "500", "1000,5000;9000,5000;")}},
      {"no engine module, items missing: the delay reads 5; a line is no zone; clamping",
       Profile(kId, "",
               Module("Rule", kId, "", Item("Severity", "9") + Shape("Line", kTwo)) +
                   Module("Rule", kId, "B", Item("Severity", "-1") + Item("EnableAlarm", "2")),
               nullptr),
       Header("0", "0", "5"),
       {RoiValues("", "0", "3", "5", "5", ""), RoiValues("B", "1", "0", "5", "5", "")}},
      {"active without modules: the template",
       Profile(kId, engine, "", "1"),
       Header("1", "1", "3"),
       {}},
      {"inactive without modules gives nothing", Profile(kId, engine, "", nullptr), {}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ObjectRemovalConverter converter;
    const std::string text = converter.FromOnvifToVantrel(c.doc, ProfileParameters());
    if (c.header.empty()) {
      EXPECT_EQ(text, "");
      continue;
    }
    Maker maker;
    ASSERT_TRUE(ReadMaker(text, kUrn, maker)) << text;
    EXPECT_EQ(maker.header, c.header) << text;
    ASSERT_EQ(maker.rois.size(), c.rois.size()) << text;
    for (size_t i = 0; i < c.rois.size(); ++i) {
      EXPECT_EQ(maker.rois[i].values, c.rois[i]);
      std::vector<std::string> order = {"name", "enable", "alarmSeverity", "dwellTime",
                                        "alarmDelay"};
      if (c.rois[i].count("vertices") != 0) {
        order.push_back("vertices");
      }
      EXPECT_EQ(maker.rois[i].order, order);
    }
  }
}

TEST_F(ObjectRemovalConverterTest, TheEngineReadsEveryZoneWithItsDelayAndDwellTime) {
  ObjectRemovalConverter converter;
  ProfileParameters params;
  const std::string onvif = converter.FromVantrelToOnvif(
      Behavior(kUrn, "active=\"1\" advanceMode=\"1\"",
               "<sensitivity>8</sensitivity>" +
                   Rois("<roi><name>Shelf</name><enable>1</enable><dwellTime>40</dwellTime>"
                        "<alarmDelay>4</alarmDelay>" +
                        Vertices(kSquare) +
                        "</roi><roi><name>Wall</name><enable>0</enable><dwellTime>20</dwellTime>"
                        "<alarmDelay>6</alarmDelay>" +
                        Vertices(kTriangle) + "</roi>")),
      params);
  ASSERT_FALSE(onvif.empty());
  std::string id, config;
  ASSERT_TRUE(converter.AdditionalComponent(id, config));

  objectremoval_engine::Configuration read;
  ASSERT_TRUE(objectremoval_engine::ConfigDoc::Parse(config, read)) << config;
  EXPECT_EQ(read.Sensitivity(), 8);
  const auto rois = read.Rois();
  ASSERT_EQ(rois.size(), 2u);
  EXPECT_EQ(rois[0].Name(), "Shelf");
  EXPECT_EQ(rois[0].AlarmDelay(), 4);
  EXPECT_EQ(rois[0].DwellTime(), 40);
  EXPECT_EQ(rois[0].Points().size(), 4u);
  EXPECT_EQ(rois[1].Name(), "Wall");
  EXPECT_EQ(rois[1].AlarmDelay(), 6);
  EXPECT_EQ(rois[1].DwellTime(), 20);
  EXPECT_EQ(rois[1].Points().size(), 3u);
  analytics::AutoRef<analytics::IPlugin> plugin = CreatePlugin(id);
  ASSERT_NE(plugin.Raw(), nullptr);
  EXPECT_EQ(plugin->SetConfiguration(config), analytics::A_OK);
}

TEST_F(ObjectRemovalConverterTest, TheShippedMakerDefaultConvertsAndComesBack) {
  analytics::PluginManager manager;
  const std::string shipped = manager.GetVantrelDefaultConfiguration(kId);
  ASSERT_FALSE(shipped.empty());
  ObjectRemovalConverter converter;
  ProfileParameters params;
  params.Active(true);
  const std::string onvif = converter.FromVantrelToOnvif(shipped, params);
  EXPECT_FALSE(params.Active());
  std::vector<Zone> modules;
  ASSERT_TRUE(ReadModules(onvif, kId, modules)) << onvif;
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_FALSE(modules[0].points.empty());
  std::string id, config;
  ASSERT_TRUE(converter.AdditionalComponent(id, config));
  analytics::AutoRef<analytics::IPlugin> engine = CreatePlugin(id);
  ASSERT_NE(engine.Raw(), nullptr);
  EXPECT_EQ(engine->SetConfiguration(config), analytics::A_OK);
  analytics::AutoRef<analytics::IPlugin> rule = CreatePlugin(kId);
  ASSERT_NE(rule.Raw(), nullptr);
  EXPECT_EQ(rule->SetConfiguration(onvif), analytics::A_OK);

  analytics::ProfileDoc engine_doc;
  ASSERT_TRUE(engine_doc.ParseString(config));
  std::unique_ptr<analytics::DocumentNode> module(engine_doc.SelectEngine(id));
  ASSERT_NE(module, nullptr);
  const std::string profile = Profile(kId, module->DumpToString(), RuleModules(onvif), nullptr);
  Maker before, after;
  ASSERT_TRUE(ReadMaker(shipped, kUrn, before));
  ASSERT_TRUE(ReadMaker(converter.FromOnvifToVantrel(profile, params), kUrn, after)) << profile;
  EXPECT_EQ(after.header, before.header);
  ASSERT_EQ(after.rois.size(), 1u);
  EXPECT_EQ(after.rois[0].values, before.rois[0].values);
}

TEST(ObjectRemovalFactoryTest, FoundByEitherIdAfterDirectionalMotion) {
  ASSERT_TRUE(kSettingsChosen);
  const std::vector<std::string> ids = Factory::ConverterIds();
  ASSERT_GE(ids.size(), 7u);
  EXPECT_EQ(ids[6], kId);
  for (const char* id : {kId, kUrn}) {
    std::unique_ptr<ProfileDocConverter> converter(Factory::CreateConverter(id));
    EXPECT_NE(dynamic_cast<ObjectRemovalConverter*>(converter.get()), nullptr) << id;
  }
}

}  // namespace
}  // namespace profile_conversion
