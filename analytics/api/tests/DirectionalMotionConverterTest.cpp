// The directional motion conversions against the build's plug-in repository
// (the stand-in rule's manifest and documents, the engine's default
// configuration), and the real engine reading what they build.
#include "conversion/DirectionalMotionConverter.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

constexpr const char* kId = "com.vantrel.rule.directionalmotion";
constexpr const char* kUrn = "urn:vantrel-com:AlgorithmId:DirectionalMotion:1";
constexpr const char* kEngine = "com.vantrel.engine.directionalmotion";

const Pts kLine = {{1000, 5000}, {9000, 5000}};
const Pts kTriangle = {{1000, 1000}, {5000, 1000}, {5000, 5000}};
const Pts kSquare = {{2000, 2000}, {8000, 2000}, {8000, 8000}, {2000, 8000}};

class DirectionalMotionConverterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(kSettingsChosen); }
};

Items RuleItems(int enable, int severity, int dwell, int direction, int sensitivity) {
  return {{"EnableAlarm", std::to_string(enable)},
          {"Severity", std::to_string(severity)},
          {"DwellTime", std::to_string(dwell)},
          {"AlarmedDirection", std::to_string(direction)},
          {"ZoneSensitivity", std::to_string(sensitivity)}};
}

Items EngineZoneItems(int dwell, int direction, int sensitivity) {
  return {{"EnableAlarm", "1"},
          {"DwellTime", std::to_string(dwell)},
          {"AlarmedDirection", std::to_string(direction)},
          {"ZoneSensitivity", std::to_string(sensitivity)}};
}

Items EngineSettings(int advanced, int sensitivity, int speed) {
  return {{"AdvancedMode", std::to_string(advanced)},
          {"Sensitivity", std::to_string(sensitivity)},
          {"ObjectSpeed", std::to_string(speed)}};
}

TEST_F(DirectionalMotionConverterTest, MakerDocumentsBecomeRuleModulesAndTheEngineConfiguration) {
  const struct {
    const char* label;
    std::string doc;
    bool active;
    std::vector<Zone> modules;
    Items settings;
    std::vector<Zone> engine_zones;  // only the alarm-enabled ones, without severity
  } kCases[] = {
      {"all set: a line, a disabled polygon, an enabled zone without vertices",
       Behavior(kUrn, "active=\"1\" advanceMode=\"1\"",
                "<minPoints>9</minPoints><objectSpeed>7</objectSpeed><sensitivity>8</sensitivity>" +
                    Rois("<roi><name>Gate</name><enable>1</enable><alarmSeverity>2</alarmSeverity>"
                         "<dwellTime>5000</dwellTime><include>0</include>"
                         "<zoneSensitivity>3</zoneSensitivity><direction>4</direction>" +
                         Vertices(kLine) +
                         "</roi><roi><name>Hall</name><enable>0</enable><direction>6</direction>" +
                         Vertices(kTriangle) +
                         "</roi><roi><name>Empty</name><enable>1</enable><direction>2</direction>"
                         "</roi>")),
       true,
       {{"Gate", RuleItems(1, 2, 5000, 4, 3), "Line", kLine},
        {"Hall", RuleItems(0, 0, 5, 6, 5), "Polygon", kTriangle},
        {"Empty", RuleItems(1, 0, 5, 2, 5), "", {}}},
       EngineSettings(1, 8, 7),
       {{"Gate", EngineZoneItems(5000, 4, 3), "Line", kLine},
        {"Empty", EngineZoneItems(5, 2, 5), "", {}}}},
      {"by plug-in id, defaults; \"true\" is off, severities clamped, a vertex without y",
       Behavior(kId, "active=\"true\" advanceMode=\"true\"",
                Rois("<roi><enable>2</enable><alarmSeverity>9</alarmSeverity>" + Vertices(kSquare) +
                     "</roi><roi><alarmSeverity>-1</alarmSeverity><direction>east</direction>"
                     "<vertices><vertex><x>5</x></vertex></vertices></roi>")),
       false,
       {{"", RuleItems(1, 3, 5, 0, 5), "Polygon", kSquare},
        {"", RuleItems(0, 0, 5, 0, 5), "Polygon", {{5, 0}}}},
       EngineSettings(0, 5, 5),
       {{"", EngineZoneItems(5, 0, 5), "Polygon", kSquare}}},
      {"active without zones",
       Behavior(kUrn, "active=\"1\"", "<sensitivity>2</sensitivity><rois/>"),
       true,
       {},
       EngineSettings(0, 2, 5),
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    DirectionalMotionConverter converter;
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
    ASSERT_TRUE(ReadEngine(config, kEngine, "tt:ElementItem[not(@Name)]/", engine)) << config;
    EXPECT_EQ(engine.settings, c.settings);
    EXPECT_EQ(engine.zones, c.engine_zones) << config;
    // The zones hang directly below their items, with no Parameters level.
    EXPECT_EQ(config.find("<tt:Parameters>", config.find("RegionOfInterests")), std::string::npos);
  }
}

TEST_F(DirectionalMotionConverterTest, UnreadableMakerDocumentsGiveNothing) {
  const std::string kCases[] = {
      "",
      "not xml",
      "<behavior id=\"" + std::string(kUrn) + "\">",
      Behavior("urn:vantrel-com:AlgorithmId:ObjectRemoval:1", "active=\"1\"", Rois("<roi/>")),
      "<other id=\"" + std::string(kUrn) + "\"/>",
  };
  for (const std::string& doc : kCases) {
    SCOPED_TRACE(doc);
    DirectionalMotionConverter converter;
    ProfileParameters params;
    params.Active(true);
    EXPECT_EQ(converter.FromVantrelToOnvif(doc, params), "");
    EXPECT_TRUE(params.Active());
    std::string id = "x", config = "x";
    EXPECT_FALSE(converter.AdditionalComponent(id, config));
    EXPECT_EQ(id, "");
    EXPECT_EQ(config, "");
  }
}

const std::vector<std::string> kRoiOrder = {
    "name", "enable", "alarmSeverity", "dwellTime", "include", "zoneSensitivity", "direction"};

std::map<std::string, std::string> Header(const char* active, const char* advance,
                                          const char* sensitivity, const char* speed) {
  return {{"version", "2.0"},          {"active", active}, {"advanceMode", advance},
          {"minPoints", "2"},          {"maxPoints", "6"}, {"objectSpeed", speed},
          {"sensitivity", sensitivity}};
}

std::map<std::string, std::string> RoiValues(const std::string& name, const char* enable,
                                             const char* severity, const char* dwell,
                                             const char* sensitivity, const char* direction,
                                             const std::string& vertices) {
  std::map<std::string, std::string> values = {{"name", name},
                                               {"enable", enable},
                                               {"alarmSeverity", severity},
                                               {"dwellTime", dwell},
                                               {"dwellTime@", "3-3000"},
                                               {"include", "1"},
                                               {"zoneSensitivity", sensitivity},
                                               {"direction", direction}};
  if (!vertices.empty()) {
    values["vertices"] = vertices;
  }
  return values;
}

TEST_F(DirectionalMotionConverterTest, RuleModulesAndTheEngineModuleBecomeMakerDocuments) {
  const std::string engine =
      Module("engine", kEngine, "",
             Item("AdvancedMode", "1") + Item("Sensitivity", "3") + Item("ObjectSpeed", "9"));
  const struct {
    const char* label;
    std::string doc;
    std::map<std::string, std::string> header;  // empty: no document at all
    std::vector<std::map<std::string, std::string>> rois;
  } kCases[] = {
      {"all set; a line reads back as its two points",
       Profile(kId, engine,
               Module("Rule", kId, "Gate",
                      Item("EnableAlarm", "1") + Item("Severity", "2") + Item("DwellTime", "5000") +
                          Item("AlarmedDirection", "4") + Item("ZoneSensitivity", "3") +
                          Shape("Line", kLine)),
               "1"),
       Header("1", "1", "3", "9"),
       {RoiValues("Gate", "1", "2", "5000", "3", "4", "1000,5000;9000,5000;")}},
      {"no engine module, items missing; clamping and a fraction",
       Profile(kId, "",
               Module("Rule", kId, "",
                      Item("Severity", "9") +
                          "<tt:ElementItem><tt:Polygon><tt:Point x=\"12.7\" y=\"3\"/>"
                          "</tt:Polygon></tt:ElementItem>"),
               nullptr),
       Header("0", "0", "5", "5"),
       {RoiValues("", "0", "3", "5", "5", "0", "12,3;")}},
      {"another engine's module is not read; a polygon wins over a line; modules in order",
       Profile(kId,
               Module("engine", "com.vantrel.engine.sceneanalyzer", "",
                      Item("AdvancedMode", "1") + Item("Sensitivity", "2")),
               Module("Rule", kId, "A",
                      Item("Severity", "-1") + Shape("Line", kLine) + Shape("Polygon", kTriangle)) +
                   Module("Rule", "com.vantrel.rule.objectremoval", "other", "") +
                   Module("Rule", kId, "B", Item("EnableAlarm", "true")),
               "0"),
       Header("0", "0", "5", "5"),
       {RoiValues("A", "0", "0", "5", "5", "0", "1000,1000;5000,1000;5000,5000;"),
        RoiValues("B", "0", "0", "5", "5", "0", "")}},
      {"active without modules: the template",
       Profile(kId, engine, "", "1"),
       Header("1", "1", "3", "9"),
       {}},
      {"inactive without modules gives nothing", Profile(kId, engine, "", "0"), {}, {}},
      {"not xml", "<tt:rules", {}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    DirectionalMotionConverter converter;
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
      std::vector<std::string> order = kRoiOrder;
      if (c.rois[i].count("vertices") != 0) {
        order.push_back("vertices");
      }
      EXPECT_EQ(maker.rois[i].order, order);
    }
  }
}

TEST_F(DirectionalMotionConverterTest, TheEngineReadsTheZonesWhoseAlarmIsOn) {
  DirectionalMotionConverter converter;
  ProfileParameters params;
  const std::string onvif = converter.FromVantrelToOnvif(
      Behavior(kUrn, "active=\"1\" advanceMode=\"1\"",
               "<objectSpeed>7</objectSpeed><sensitivity>8</sensitivity>" +
                   Rois("<roi><name>Gate</name><enable>1</enable><dwellTime>9</dwellTime>"
                        "<zoneSensitivity>3</zoneSensitivity><direction>4</direction>" +
                        Vertices(kLine) + "</roi><roi><name>Off</name><enable>0</enable>" +
                        Vertices(kSquare) +
                        "</roi><roi><name>Hall</name><enable>1</enable>"
                        "<zoneSensitivity>7</zoneSensitivity><direction>6</direction>" +
                        Vertices(kSquare) + "</roi>")),
      params);
  ASSERT_FALSE(onvif.empty());
  std::string id, config;
  ASSERT_TRUE(converter.AdditionalComponent(id, config));

  directionalmotion_engine::Configuration read;
  ASSERT_TRUE(directionalmotion_engine::ConfigDoc::Parse(config, read)) << config;
  EXPECT_EQ(read.Sensitivity(), 8);
  EXPECT_EQ(read.ObjectSpeed(), 7);
  ASSERT_EQ(read.Rois().size(), 2u);
  const struct {
    const char* name;
    int direction;
    int sensitivity;
    int dwell;
    size_t points;
  } kExpected[] = {{"Gate", 4, 3, 9, 2}, {"Hall", 6, 7, 5, 4}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(kExpected[i].name);
    const directionalmotion_engine::RegionOfInterest& roi = read.Rois()[i];
    EXPECT_EQ(roi.m_name, kExpected[i].name);
    EXPECT_EQ(roi.m_direction, kExpected[i].direction);
    EXPECT_EQ(roi.m_sensitivity, kExpected[i].sensitivity);
    EXPECT_EQ(roi.m_dwellTime, kExpected[i].dwell);
    EXPECT_TRUE(roi.m_alarmEnabled);
    EXPECT_EQ(roi.m_vertices.size(), kExpected[i].points);
  }
  // The engine plug-in takes it.
  analytics::AutoRef<analytics::IPlugin> plugin = CreatePlugin(id);
  ASSERT_NE(plugin.Raw(), nullptr);
  EXPECT_EQ(plugin->SetConfiguration(config), analytics::A_OK);
}

TEST_F(DirectionalMotionConverterTest, TheShippedMakerDefaultConvertsAndComesBack) {
  analytics::PluginManager manager;
  const std::string shipped = manager.GetVantrelDefaultConfiguration(kId);
  ASSERT_FALSE(shipped.empty());
  DirectionalMotionConverter converter;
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

  // Back, with the engine module stored beside the rules as a profile has it.
  std::unique_ptr<analytics::DocumentNode> module;
  analytics::ProfileDoc engine_doc;
  ASSERT_TRUE(engine_doc.ParseString(config));
  module.reset(engine_doc.SelectEngine(id));
  ASSERT_NE(module, nullptr);
  const std::string profile = Profile(kId, module->DumpToString(), RuleModules(onvif), nullptr);
  Maker before, after;
  ASSERT_TRUE(ReadMaker(shipped, kUrn, before));
  ASSERT_TRUE(ReadMaker(converter.FromOnvifToVantrel(profile, params), kUrn, after)) << profile;
  EXPECT_EQ(after.header, before.header);
  ASSERT_EQ(after.rois.size(), 1u);
  EXPECT_EQ(after.rois[0].values, before.rois[0].values);
}

TEST(DirectionalMotionFactoryTest, FoundByEitherIdAfterTheRegionBehaviours) {
  ASSERT_TRUE(kSettingsChosen);
  const std::vector<std::string> ids = Factory::ConverterIds();
  ASSERT_GE(ids.size(), 6u);
  EXPECT_EQ(ids[5], kId);
  for (const char* id : {kId, kUrn}) {
    std::unique_ptr<ProfileDocConverter> converter(Factory::CreateConverter(id));
    ASSERT_NE(dynamic_cast<DirectionalMotionConverter*>(converter.get()), nullptr) << id;
    std::string engine = "unchanged", config = "unchanged";
    EXPECT_FALSE(converter->AdditionalComponent(engine, config));
  }
}

}  // namespace
}  // namespace profile_conversion
