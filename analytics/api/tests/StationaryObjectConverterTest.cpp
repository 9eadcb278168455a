// The abandoned object and stopped vehicle conversions, one table over both,
// against the build's plug-in repository (the stand-in rules' manifests and
// documents, the engines' default configurations), and the engines' scene
// reading of what they build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AnalyticsId.h"
#include "EngineRuleTesting.h"
#include "TestRepository.h"
#include "analytics/PluginManager.h"
#include "analytics/Scene.h"
#include "conversion/AbandonedObjectConverter.h"
#include "conversion/Factory.h"
#include "conversion/StoppedVehicleConverter.h"

namespace profile_conversion {
namespace {

using namespace scena_api_testing;

const bool kSettingsChosen = setenv("ANALYTICS_INI", SCENA_ANALYTICS_INI, 1) == 0;

// What the table of each test runs over.
struct Kind {
  const char* id;
  const char* urn;
  const char* engine;
  const char* dwell_range;
  const char* delay_range;
  int odd_delay;  // outside the range the document tells
  std::function<ProfileDocConverter*()> make;
};

const Kind kKinds[] = {
    {"com.vantrel.rule.abandonedobject", "urn:vantrel-com:AlgorithmId:AbandonedObject:1",
     "com.vantrel.engine.abandonedobject", "5-1000", "30-1800", 5,
     [] { return new AbandonedObjectConverter(); }},
    {"com.vantrel.rule.stoppedvehicle", "urn:vantrel-com:AlgorithmId:StoppedVehicle:1",
     "com.vantrel.engine.stoppedvehicle", "3-1000", "3-300", 500,
     [] { return new StoppedVehicleConverter(); }},
};

class StationaryObjectConverterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(kSettingsChosen); }
};

std::string Size(const char* name, const Pts& points) {
  return std::string("<objectsize><name>") + name + "</name><resize>3</resize>" + Vertices(points) +
         "</objectsize>";
}

std::string ExcludeZone(const std::string& name, const Pts& points) {
  return "<excludeZone><name>" + name + "</name>" + Vertices(points) + "</excludeZone>";
}

Items RuleItems(int enable, int delay, int dwell, int severity) {
  return {{"EnableAlarm", std::to_string(enable)},
          {"AlarmDelay", std::to_string(delay)},
          {"DwellTime", std::to_string(dwell)},
          {"Severity", std::to_string(severity)}};
}

// The engine configuration's sizes and exclude zones: each child of the two
// items as a Zone (name, no items, shape kind, points).
struct EngineParts {
  Items settings;
  std::vector<Zone> sizes;
  std::vector<Zone> excluded;
};

bool ReadEngineParts(const std::string& text, const std::string& engine, EngineParts& parts) {
  analytics::ProfileDoc doc;
  if (!doc.ParseString(text)) {
    return false;
  }
  NodePtr module(doc.SelectEngine(engine));
  if (!module) {
    return false;
  }
  for (analytics::DocumentNode* item :
       doc.SelectNodes("tt:Parameters/tt:SimpleItem", module.get())) {
    parts.settings.emplace_back(item->GetProperty("Name"), item->GetProperty("Value"));
    delete item;
  }
  const struct {
    const char* item;
    std::vector<Zone>* out;
  } kItems[] = {{"ObjectSizeFilters", &parts.sizes}, {"ExcludeZones", &parts.excluded}};
  for (const auto& k : kItems) {
    for (analytics::DocumentNode* child : doc.SelectNodes(
             std::string("tt:Parameters/tt:ElementItem[@Name='") + k.item + "']/*", module.get())) {
      Zone zone;
      zone.name = child->GetProperty("Name");
      for (const char* shape : {"Rectangle", "Polygon"}) {
        if (NodePtr self(doc.SelectNode(std::string("self::tt:") + shape, child)); self) {
          zone.shape = shape;
        }
      }
      zone.points = PointsOf(doc, "tt:Point", child);
      k.out->push_back(zone);
      delete child;
    }
  }
  return true;
}

TEST_F(StationaryObjectConverterTest, AFreshConfigurationAndItsRules) {
  abandonedobject::Config config;
  EXPECT_FALSE(config.Active());
  EXPECT_FALSE(config.AdvancedMode());
  EXPECT_EQ(config.Sensitivity(), 5);
  EXPECT_EQ(config.MinSizeFilter(), analytics::types::Line{});
  EXPECT_EQ(config.MaxSizeFilter(), analytics::types::Line{});
  EXPECT_TRUE(config.ExcludeZones().empty());
  EXPECT_TRUE(config.GetRules().empty());
  config.AddRule(nullptr);
  EXPECT_TRUE(config.GetRules().empty());
  config.AddExcludeZone({});
  ASSERT_EQ(config.ExcludeZones().size(), 1u);
  EXPECT_TRUE(config.ExcludeZones()[0].empty());
  abandonedobject::Rule rule;
  EXPECT_EQ(rule.Name(), "");
  EXPECT_FALSE(rule.EnableAlarm());
  EXPECT_EQ(rule.Severity(), analytics::Minor);
  EXPECT_EQ(rule.DwellTime(), 5);
  EXPECT_EQ(rule.AlarmDelay(), 3);
  EXPECT_TRUE(rule.Zone().empty());
  rule.Severity(analytics::Critical);
  EXPECT_EQ(rule.Severity(), analytics::Critical);
  for (const Kind& k : kKinds) {
    EXPECT_EQ(k.id == std::string("com.vantrel.rule.abandonedobject")
                  ? abandonedobject::Config::Alias()
                  : stoppedvehicle::Config::Alias(),
              k.urn);
  }
  EXPECT_EQ(stoppedvehicle::Config::Id(), "com.vantrel.rule.stoppedvehicle");
}

TEST_F(StationaryObjectConverterTest, MakerDocumentsBecomeRuleModulesAndTheEngineConfiguration) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.id);
    const Pts a = {{100, 100}, {900, 100}, {900, 900}};
    const Pts c = {{5, 5}, {6, 6}, {7, 5}};
    const Pts two = {{1000, 5000}, {9000, 5000}};
    const struct {
      const char* label;
      std::string doc;
      bool active;
      std::vector<Zone> modules;
      Items settings;
      std::vector<Zone> sizes;
      std::vector<Zone> excluded;
    } kCases[] = {
        {"all set: one pair for both sizes, numbered exclude zones, a two-point zone",
         Behavior(k.urn, "active=\"1\" advanceMode=\"1\"",
                  "<sensitivity>8</sensitivity><filters><objectsizes>" +
                      Size("minObj", {{1, 2}, {3, 4}, {5, 6}}) + Size("maxObj", {{10, 20}}) +
                      "</objectsizes></filters><excludeZones>" + ExcludeZone("door", a) +
                      ExcludeZone("none", {}) + ExcludeZone("", c) + "</excludeZones>" +
                      Rois("<roi><name>R1</name><enable>1</enable><alarmSeverity>2</alarmSeverity>"
                           "<dwellTime>7</dwellTime><alarmDelay>" +
                           std::to_string(k.odd_delay) + "</alarmDelay>" + Vertices(two) +
                           "</roi><roi><name>R2</name></roi>")),
         true,
         {{"R1", RuleItems(1, k.odd_delay, 7, 2), "Polygon", two},
          {"R2", RuleItems(0, 3, 5, 0), "", {}}},
         {{"AdvancedMode", "1"},
          {"Sensitivity", "8"},
          {"Background", "0"},
          {"SceneType", "1"},
          {"Tuning", "1"}},
         {{"MinSize", {}, "Rectangle", {{1, 2}, {3, 4}}},
          {"MaxSize", {}, "Rectangle", {{10, 20}, {3, 4}}}},
         {{"Exclude 1", {}, "Polygon", a}, {"Exclude 3", {}, "Polygon", c}}},
        {"by plug-in id, defaults: a largest size without vertices is the smallest one",
         Behavior(k.id, "active=\"true\"",
                  "<filters><objectsizes>" + Size("minObj", {{7, 8}}) + "</objectsizes></filters>" +
                      Rois("<roi><alarmSeverity>9</alarmSeverity><vertices><vertex><x>4</x>"
                           "</vertex></vertices></roi><roi><alarmSeverity>-1</alarmSeverity>"
                           "</roi>")),
         false,
         {{"", RuleItems(0, 3, 5, 3), "Polygon", {{4, 0}}}, {"", RuleItems(0, 3, 5, 0), "", {}}},
         {{"AdvancedMode", "0"},
          {"Sensitivity", "5"},
          {"Background", "0"},
          {"SceneType", "1"},
          {"Tuning", "1"}},
         {{"MinSize", {}, "Rectangle", {{7, 8}, {0, 0}}},
          {"MaxSize", {}, "Rectangle", {{7, 8}, {0, 0}}}},
         {}},
        {"active without zones",
         Behavior(k.urn, "active=\"1\"", Rois("")),
         true,
         {},
         {{"AdvancedMode", "0"},
          {"Sensitivity", "5"},
          {"Background", "0"},
          {"SceneType", "1"},
          {"Tuning", "1"}},
         {{"MinSize", {}, "Rectangle", {{0, 0}, {0, 0}}},
          {"MaxSize", {}, "Rectangle", {{0, 0}, {0, 0}}}},
         {}},
    };
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.label);
      std::unique_ptr<ProfileDocConverter> converter(k.make());
      ProfileParameters params;
      params.Active(!c.active);
      const std::string onvif = converter->FromVantrelToOnvif(c.doc, params);
      EXPECT_EQ(params.Active(), c.active);
      std::vector<Zone> modules;
      ASSERT_TRUE(ReadModules(onvif, k.id, modules)) << onvif;
      EXPECT_EQ(modules, c.modules) << onvif;
      EXPECT_EQ(onvif.find("ObjectSizeFilters"), std::string::npos);
      std::string engine, config;
      ASSERT_TRUE(converter->AdditionalComponent(engine, config));
      EXPECT_EQ(engine, k.engine);
      EngineParts parts;
      ASSERT_TRUE(ReadEngineParts(config, k.engine, parts)) << config;
      EXPECT_EQ(parts.settings, c.settings);
      EXPECT_EQ(parts.sizes, c.sizes) << config;
      EXPECT_EQ(parts.excluded, c.excluded) << config;
    }
  }
}

TEST_F(StationaryObjectConverterTest, EachConverterKeepsToItsBehaviour) {
  AbandonedObjectConverter abandoned;
  StoppedVehicleConverter stopped;
  for (const char* id : {kKinds[0].id, kKinds[0].urn}) {
    EXPECT_TRUE(AbandonedObjectConverter::CanConvert(id)) << id;
    EXPECT_FALSE(StoppedVehicleConverter::CanConvert(id)) << id;
  }
  for (const char* id : {kKinds[1].id, kKinds[1].urn}) {
    EXPECT_FALSE(AbandonedObjectConverter::CanConvert(id)) << id;
    EXPECT_TRUE(StoppedVehicleConverter::CanConvert(id)) << id;
  }
  EXPECT_FALSE(AbandonedObjectConverter::CanConvert(""));
  ProfileParameters params;
  EXPECT_EQ(
      abandoned.FromVantrelToOnvif(Behavior(kKinds[1].urn, "active=\"1\"", Rois("<roi/>")), params),
      "");
  std::string engine, config;
  EXPECT_FALSE(abandoned.AdditionalComponent(engine, config));
  EXPECT_NE(
      stopped.FromVantrelToOnvif(Behavior(kKinds[1].urn, "active=\"1\"", Rois("<roi/>")), params),
      "");
  // A behaviour element in a namespace is not the behaviour's.
  EXPECT_EQ(stopped.FromVantrelToOnvif("<behavior xmlns=\"urn:x\" id=\"" +
                                           std::string(kKinds[1].urn) + "\" active=\"1\"/>",
                                       params),
            "");
}

TEST_F(StationaryObjectConverterTest, TheRuleAndEngineModulesBecomeMakerDocuments) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.id);
    const std::string engine = Module(
        "engine", k.engine, "",
        Item("AdvancedMode", "1") + Item("Sensitivity", "3") +
            "<tt:ElementItem Name=\"ObjectSizeFilters\"><tt:Rectangle Name=\"MinSize\">"
            "<tt:Point x=\"7\" y=\"8\"/></tt:Rectangle><tt:Rectangle Name=\"MaxSize\">"
            "<tt:Point x=\"1\" y=\"1\"/><tt:Point x=\"2\" y=\"2\"/><tt:Point x=\"3\" y=\"3\"/>"
            "</tt:Rectangle></tt:ElementItem><tt:ElementItem Name=\"ExcludeZones\">"
            "<tt:Polygon Name=\"mine\"><tt:Point x=\"1\" y=\"1\"/><tt:Point x=\"2\" y=\"2\"/>"
            "<tt:Point x=\"3\" y=\"3\"/></tt:Polygon><tt:Polygon/></tt:ElementItem>");
    auto roi = [&k](const std::string& name, const char* enable, const char* severity,
                    const char* dwell, const std::string& delay, const std::string& vertices) {
      std::map<std::string, std::string> values = {{"name", name},
                                                   {"enable", enable},
                                                   {"alarmSeverity", severity},
                                                   {"dwellTime", dwell},
                                                   {"dwellTime@", k.dwell_range},
                                                   {"alarmDelay", delay},
                                                   {"alarmDelay@", k.delay_range}};
      if (!vertices.empty()) {
        values["vertices"] = vertices;
      }
      return values;
    };
    const struct {
      const char* label;
      std::string doc;
      const char* active;  // null: no document at all
      const char* advance;
      const char* sensitivity;
      std::string min, max;
      std::vector<std::pair<std::string, std::string>> excluded;
      std::vector<std::map<std::string, std::string>> rois;
    } kCases[] = {
        {"all set; sizes read apart, exclude zones renumbered",
         Profile(k.id, engine,
                 Module("Rule", k.id, "R1",
                        Item("EnableAlarm", "1") + Item("AlarmDelay", std::to_string(k.odd_delay)) +
                            Item("DwellTime", "4") + Item("Severity", "-1") +
                            Shape("Polygon", {{1000, 5000}, {9000, 5000}})),
                 "1"),
         "1",
         "1",
         "3",
         "7,8;0,0;",
         "1,1;2,2;",
         {{"Exclude 1", "1,1;2,2;3,3;"}, {"Exclude 2", ""}},
         {roi("R1", "1", "0", "4", std::to_string(k.odd_delay), "1000,5000;9000,5000;")}},
        {"no engine module; a module without items reads delay 5; a line is no zone",
         Profile(k.id, "",
                 Module("Rule", k.id, "", Item("Severity", "9") + Shape("Line", {{1, 1}, {2, 2}})),
                 nullptr),
         "0",
         "0",
         "5",
         "0,0;0,0;",
         "0,0;0,0;",
         {},
         {roi("", "0", "3", "5", "5", "")}},
        {"active without zones: the template",
         Profile(k.id, "", "", "1"),
         "1",
         "0",
         "5",
         "0,0;0,0;",
         "0,0;0,0;",
         {},
         {}},
        {"inactive without zones gives nothing",
         Profile(k.id, engine, "", "0"),
         nullptr,
         "",
         "",
         "",
         "",
         {},
         {}},
    };
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.label);
      std::unique_ptr<ProfileDocConverter> converter(k.make());
      const std::string text = converter->FromOnvifToVantrel(c.doc, ProfileParameters());
      if (c.active == nullptr) {
        EXPECT_EQ(text, "");
        continue;
      }
      analytics::Document doc;
      ASSERT_TRUE(doc.ParseString(text)) << text;
      NodePtr behavior(doc.SelectNode(std::string("/behavior[@id='") + k.urn + "']"));
      ASSERT_NE(behavior, nullptr) << text;
      EXPECT_EQ(behavior->GetProperty("active"), c.active);
      EXPECT_EQ(behavior->GetProperty("advanceMode"), c.advance);
      EXPECT_EQ(doc.GetSingleValue("sensitivity", behavior.get()), c.sensitivity);
      for (const auto& [name, expected] :
           {std::pair{"minObj", c.min}, std::pair{"maxObj", c.max}}) {
        NodePtr size(doc.SelectNode(
            std::string("filters/objectsizes/objectsize[name='") + name + "']", behavior.get()));
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(VertexText(doc, size.get()), expected) << name;
      }
      std::vector<std::pair<std::string, std::string>> excluded;
      for (analytics::DocumentNode* zone :
           doc.SelectNodes("excludeZones/excludeZone", behavior.get())) {
        NodePtr vertices(doc.SelectNode("vertices", zone));
        EXPECT_NE(vertices, nullptr);
        excluded.emplace_back(doc.GetSingleValue("name", zone), VertexText(doc, zone));
        delete zone;
      }
      EXPECT_EQ(excluded, c.excluded);
      Maker maker;
      ASSERT_TRUE(ReadMaker(text, k.urn, maker));
      ASSERT_EQ(maker.rois.size(), c.rois.size());
      for (size_t i = 0; i < c.rois.size(); ++i) {
        EXPECT_EQ(maker.rois[i].values, c.rois[i]);
      }
    }
  }
}

TEST_F(StationaryObjectConverterTest, TheEnginesSceneIsWhatTheMakerDocumentSays) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.id);
    std::unique_ptr<ProfileDocConverter> converter(k.make());
    ProfileParameters params;
    ASSERT_NE(converter->FromVantrelToOnvif(
                  Behavior(k.urn, "active=\"1\" advanceMode=\"1\"",
                           "<sensitivity>9</sensitivity><filters><objectsizes>" +
                               Size("minObj", {{10, 10}, {400, 400}}) +
                               Size("maxObj", {{0, 0}, {5000, 4000}}) +
                               "</objectsizes></filters><excludeZones>" +
                               ExcludeZone("", {{1, 1}, {500, 1}, {500, 500}}) + "</excludeZones>" +
                               Rois("<roi><name>Z</name></roi>")),
                  params),
              "");
    std::string engine, config;
    ASSERT_TRUE(converter->AdditionalComponent(engine, config));
    analytics::ProfileDoc doc;
    ASSERT_TRUE(doc.ParseString(config));
    analytics::Scene scene;
    ASSERT_TRUE(doc.GetScene(scene, engine, "com.vantrel.engine.sceneanalyzer"));
    EXPECT_EQ(scene.Sensitivity(), 9);
    EXPECT_EQ(scene.MinObjectSize()[1].X(), 400);
    EXPECT_EQ(scene.MinObjectSize()[0].X(), 10);
    EXPECT_EQ(scene.MaxObjectSize()[1].X(), 5000);
    EXPECT_EQ(scene.MaxObjectSize()[1].Y(), 4000);
    ASSERT_EQ(scene.ExcludeZones().size(), 1u);
    EXPECT_EQ(scene.ExcludeZones()[0].size(), 3u);
    // The engine plug-in takes it.
    analytics::AutoRef<analytics::IPlugin> plugin = CreatePlugin(engine);
    ASSERT_NE(plugin.Raw(), nullptr);
    EXPECT_EQ(plugin->SetConfiguration(config), analytics::A_OK);
  }
}

TEST_F(StationaryObjectConverterTest, TheShippedMakerDefaultsConvertAndComeBack) {
  analytics::PluginManager manager;
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.id);
    const std::string shipped = manager.GetVantrelDefaultConfiguration(k.id);
    ASSERT_FALSE(shipped.empty());
    std::unique_ptr<ProfileDocConverter> converter(k.make());
    ProfileParameters params;
    params.Active(true);
    const std::string onvif = converter->FromVantrelToOnvif(shipped, params);
    EXPECT_FALSE(params.Active());
    std::vector<Zone> modules;
    ASSERT_TRUE(ReadModules(onvif, k.id, modules)) << onvif;
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_FALSE(modules[0].points.empty());
    std::string engine, config;
    ASSERT_TRUE(converter->AdditionalComponent(engine, config));
    analytics::AutoRef<analytics::IPlugin> plugin = CreatePlugin(engine);
    ASSERT_NE(plugin.Raw(), nullptr);
    EXPECT_EQ(plugin->SetConfiguration(config), analytics::A_OK);
    analytics::AutoRef<analytics::IPlugin> rule = CreatePlugin(k.id);
    ASSERT_NE(rule.Raw(), nullptr);
    EXPECT_EQ(rule->SetConfiguration(onvif), analytics::A_OK);

    analytics::ProfileDoc engine_doc;
    ASSERT_TRUE(engine_doc.ParseString(config));
    NodePtr module(engine_doc.SelectEngine(engine));
    ASSERT_NE(module, nullptr);
    const std::string back = converter->FromOnvifToVantrel(
        Profile(k.id, module->DumpToString(), RuleModules(onvif), nullptr), params);
    Maker before, after;
    ASSERT_TRUE(ReadMaker(shipped, k.urn, before));
    ASSERT_TRUE(ReadMaker(back, k.urn, after)) << back;
    ASSERT_EQ(after.rois.size(), 1u);
    EXPECT_EQ(after.rois[0].values, before.rois[0].values);
    analytics::Document a, b;
    ASSERT_TRUE(a.ParseString(shipped));
    ASSERT_TRUE(b.ParseString(back));
    for (const char* name : {"minObj", "maxObj"}) {
      const std::string path =
          std::string("/behavior/filters/objectsizes/objectsize[name='") + name + "']";
      NodePtr x(a.SelectNode(path)), y(b.SelectNode(path));
      ASSERT_NE(x, nullptr);
      ASSERT_NE(y, nullptr);
      EXPECT_EQ(VertexText(a, x.get()), VertexText(b, y.get())) << name;
    }
  }
}

TEST(StationaryObjectFactoryTest, TheStoppedVehicleMakerIdMapsToTheRuleItSharesWithTheEngine) {
  ASSERT_TRUE(kSettingsChosen);
  // The engine's manifest carries the same alias.
  analytics::PluginManager manager;
  analytics::Manifest engine;
  manager.GetManifest(engine, kKinds[1].engine);
  EXPECT_EQ(engine.Alias(), kKinds[1].urn);
  EXPECT_EQ(vantrelapi::AnalyticsId::AnalyticsIdFromVantrelId(kKinds[1].urn), kKinds[1].id);
  const std::vector<std::string> ids = Factory::ConverterIds();
  ASSERT_GE(ids.size(), 9u);
  EXPECT_EQ(ids[7], kKinds[0].id);
  EXPECT_EQ(ids[8], kKinds[1].id);
  std::unique_ptr<ProfileDocConverter> stopped(Factory::CreateConverter(kKinds[1].urn));
  ASSERT_NE(dynamic_cast<StoppedVehicleConverter*>(stopped.get()), nullptr);
  ProfileParameters params;
  EXPECT_NE(stopped->FromVantrelToOnvif(
                Behavior(kKinds[1].urn, "active=\"1\"", Rois("<roi><name>Z</name></roi>")), params),
            "");
  for (const char* id : {kKinds[0].id, kKinds[0].urn}) {
    std::unique_ptr<ProfileDocConverter> converter(Factory::CreateConverter(id));
    EXPECT_NE(dynamic_cast<AbandonedObjectConverter*>(converter.get()), nullptr) << id;
  }
}

}  // namespace
}  // namespace profile_conversion
