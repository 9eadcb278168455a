// The scene conversions against the build's plug-in repository: the shipped
// scene analyzer documents and the real scene analyzer plug-in.
#include "conversion/SceneAnalyzerConverter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "AnalyticsId.h"
#include "TestRepository.h"
#include "analytics/Document.h"
#include "analytics/PluginManager.h"
#include "analytics/ProfileDoc.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/Scene.h"
#include "conversion/Factory.h"
#include "conversion/sceneanalyzer/Config.h"
#include "conversion/sceneanalyzer/OnvifDoc.h"
#include "conversion/sceneanalyzer/VantrelDoc.h"

namespace profile_conversion::sceneanalyzer {
namespace {

using analytics::types::Point;
using analytics::types::Points;

constexpr const char* kId = "com.vantrel.engine.sceneanalyzer";

const bool kSettingsChosen = setenv("ANALYTICS_INI", SCENA_ANALYTICS_INI, 1) == 0;

TwoPoints Two(int x0, int y0, int x1, int y1) {
  return TwoPoints{Point(x0, y0), Point(x1, y1)};
}

// A scene in which every field differs from its default and from the
// shipped default documents.
Config FullScene() {
  Config c;
  c.ProfileName("Front & back");
  c.CameraPreset("Gate");
  c.SceneType(2);
  c.Background(1);
  c.Tuning(-3);
  c.Sensitivity(9);
  Calibration& cal = c.GetCalibration();
  cal.Calibrated(true);
  cal.PhysicalHeight(70);
  cal.PhysicalHeightUnit("inch");
  cal.ObjectAtNearLeft(Two(100, 2000, 900, 4000));
  cal.ObjectAtNearRight(Two(8000, 2100, 8900, 4100));
  cal.ObjectAtDistance(Two(4500, 7000, 4700, 7400));
  cal.NearWidth(Two(-50, 3000, 9900, 3000));
  cal.FarWidth(Two(2000, 8000, 7000, 8000));
  c.MinObjectSize(Two(10, 20, 30, 40));
  c.MaxObjectSize(Two(500, 600, 9500, 9600));
  c.AddExcludeZone({Point(0, 0), Point(1000, 0), Point(1000, 1000)});
  c.AddExcludeZone({Point(-5, 6), Point(7, -8), Point(9, 10), Point(11, 12)});
  return c;
}

std::string Maker(const std::string& body, const std::string& attributes = "version=\"2.0\"") {
  return "<?xml version=\"1.0\"?>\n<analyticProfile " + attributes + ">" + body +
         "</analyticProfile>";
}

std::string Vertex(int x, int y) {
  return "<vertex><x>" + std::to_string(x) + "</x><y>" + std::to_string(y) + "</y></vertex>";
}

std::string TwoVertex(const std::string& element, const std::string& name,
                      const std::string& vertices) {
  return "<" + element + "><name>" + name +
         "</name><minValue>3</minValue><maxValue>100</maxValue>"
         "<vertices>" +
         vertices + "</vertices></" + element + ">";
}

TEST(SceneConfigTest, DefaultsAndValueSemantics) {
  const Config c;
  EXPECT_EQ(c.Sensitivity(), 5);
  EXPECT_EQ(c.SceneType() + c.Background() + c.Tuning(), 0);
  EXPECT_EQ(c.ProfileName() + c.CameraPreset(), "");
  EXPECT_TRUE(c.ExcludeZones().empty());
  EXPECT_FALSE(c.GetCalibration().Calibrated());
  EXPECT_EQ(c.GetCalibration().PhysicalHeight(), 175);
  EXPECT_EQ(c.GetCalibration().PhysicalHeightUnit(), "cm");
  const TwoPoints zero{};
  for (const TwoPoints* p :
       {&c.MinObjectSize(), &c.MaxObjectSize(), &c.GetCalibration().ObjectAtNearLeft(),
        &c.GetCalibration().ObjectAtNearRight(), &c.GetCalibration().ObjectAtDistance(),
        &c.GetCalibration().NearWidth(), &c.GetCalibration().FarWidth()}) {
    EXPECT_EQ(*p, zero);
  }

  Config d;
  TwoPoints box = Two(1, 2, 3, 4);
  d.MinObjectSize(box);
  d.GetCalibration().FarWidth(box);
  box[0].Set(9, 9);
  EXPECT_EQ(d.MinObjectSize(), Two(1, 2, 3, 4));
  EXPECT_EQ(d.GetCalibration().FarWidth(), Two(1, 2, 3, 4));
  d.AddExcludeZone({Point(1, 1)});
  d.AddExcludeZone({});
  d.AddExcludeZone({Point(2, 2)});
  EXPECT_EQ(d.ExcludeZones(), (std::vector<Points>{{Point(1, 1)}, {}, {Point(2, 2)}}));
}

TEST(SceneVantrelDocTest, WrittenScenesReadBackWithEmptyZonesDropped) {
  for (const Config& scene : {Config(), FullScene()}) {
    std::string text;
    ASSERT_TRUE(VantrelDoc::ConfigToDoc(scene, text));
    Config read;
    ASSERT_TRUE(VantrelDoc::DocToConfig(text, read)) << text;
    EXPECT_EQ(read, scene) << text;
  }

  Config zones;
  zones.AddExcludeZone({Point(1, 2), Point(3, 4), Point(5, 6)});
  zones.AddExcludeZone({});
  zones.AddExcludeZone({Point(-7, 8)});
  std::string text = "unchanged";
  ASSERT_TRUE(VantrelDoc::ConfigToDoc(zones, text));
  analytics::Document doc;
  ASSERT_TRUE(doc.ParseString(text));
  EXPECT_EQ(doc.GetMultipleValues("/analyticProfile/excludeZones/excludeZone/name"),
            (std::list<std::string>{"Exclude 1", "Exclude 3"}));
  // The limits are written for the document's readers.
  EXPECT_EQ(doc.GetSingleValue("//fov[name='farWidth']/minValue"), "1");
  EXPECT_EQ(doc.GetSingleValue("//objectsize[name='object2']/minValue"), "3");
  EXPECT_EQ(doc.GetSingleValue("//objectsize[name='maxObj']/maxValue"), "100");
  Config read;
  ASSERT_TRUE(VantrelDoc::DocToConfig(text, read));
  EXPECT_EQ(read.ExcludeZones(),
            (std::vector<Points>{{Point(1, 2), Point(3, 4), Point(5, 6)}, {Point(-7, 8)}}));

  // No zone at all still writes the container.
  ASSERT_TRUE(VantrelDoc::ConfigToDoc(Config(), text));
  ASSERT_TRUE(doc.ParseString(text));
  EXPECT_NE(
      std::unique_ptr<analytics::DocumentNode>(doc.SelectNode("/analyticProfile/excludeZones")),
      nullptr);
}

TEST(SceneVantrelDocTest, ReadsWhatIsThereOverTheCurrentValues) {
  const Config before = FullScene();
  const std::string calibration_objects =
      TwoVertex("objectsize", "object1", Vertex(1, 1) + Vertex(2, 2)) +
      TwoVertex("objectsize", "object2", Vertex(3, 3) + Vertex(4, 4) + Vertex(5, 5)) +
      TwoVertex("objectsize", "object3", Vertex(6, 6) + Vertex(7, 7));
  const struct {
    const char* label;
    std::string doc;
    bool ok;
    void (*expect)(Config&);
  } kCases[] = {
      {"nothing but a name", Maker("", "name=\"P\""), true, [](Config& c) { c.ProfileName("P"); }},
      {"below another root, no name",
       "<outer><analyticProfile><sensitivity>2</sensitivity></analyticProfile></outer>", true,
       [](Config& c) {
         c.ProfileName("");
         c.Sensitivity(2);
       }},
      {"in a default namespace",
       Maker("<sensitivity>2</sensitivity>", "xmlns=\"urn:x\" name=\"P\""), false, nullptr},
      {"not XML", "<analyticProfile name=\"P\">", false, nullptr},
      {"no scene", "<behavior name=\"P\"/>", false, nullptr},
      {"empty preset and codes keep their values",
       Maker("<cameraPreset/><sceneType/><tuning>x</tuning><background>4</background>",
             "name=\"N\""),
       true,
       [](Config& c) {
         c.ProfileName("N");
         c.Background(4);
       }},
      {"three vertices leave the distant object alone",
       Maker("<calibration calibrated=\"1\"><objectsizes>" + calibration_objects +
                 "</objectsizes></calibration>",
             "name=\"N\""),
       true,
       [](Config& c) {
         c.ProfileName("N");
         c.GetCalibration().ObjectAtNearLeft(Two(1, 1, 2, 2));
         c.GetCalibration().ObjectAtNearRight(Two(6, 6, 7, 7));
       }},
      {"height without unit, calibration without flag",
       Maker("<calibration><objectsizes><physicalHeight>180</physicalHeight></objectsizes>"
             "<fovs>" +
                 TwoVertex("fov", "farWidth", "<vertex><x>5</x></vertex>" + Vertex(6, 7)) +
                 TwoVertex("fov", "nearWidth", Vertex(1, 2)) + "</fovs></calibration>",
             "name=\"N\""),
       true,
       [](Config& c) {
         c.ProfileName("N");
         c.GetCalibration().Calibrated(false);
         c.GetCalibration().PhysicalHeight(180);
         c.GetCalibration().PhysicalHeightUnit("");
         c.GetCalibration().FarWidth(Two(5, 0, 6, 7));
       }},
      {"filters, and zones appended after the current ones",
       Maker("<cameraPreset>P1</cameraPreset><filters><objectsizes>" +
                 TwoVertex("objectsize", "maxObj", Vertex(8, 9) + Vertex(10, 11)) +
                 "</objectsizes></filters><excludeZones>"
                 "<excludeZone><name>Exclude 9</name><vertices/></excludeZone>"
                 "<excludeZone><name>x</name><a><vertices>" +
                 Vertex(1, 2) + "</vertices></a><vertices>" + Vertex(3, 4) +
                 "</vertices></excludeZone></excludeZones>",
             "name=\"N\""),
       true,
       [](Config& c) {
         c.ProfileName("N");
         c.CameraPreset("P1");
         c.MaxObjectSize(Two(8, 9, 10, 11));
         c.AddExcludeZone({Point(1, 2), Point(3, 4)});
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Config read = before;
    EXPECT_EQ(VantrelDoc::DocToConfig(c.doc, read), c.ok);
    Config expected = before;
    if (c.expect != nullptr) {
      c.expect(expected);
    }
    EXPECT_EQ(read, expected);
  }
}

// A profile document whose scene analyzer module holds `parameters`.
std::string Engine(const std::string& parameters, const std::string& type = kId) {
  return "<tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\"><tt:engines>"
         "<tt:engine Type=\"" +
         type + "\"><tt:Parameters>" + parameters +
         "</tt:Parameters></tt:engine></tt:engines></tt:analytics-profile>";
}

std::string OnvifPoints(const std::vector<Point>& points) {
  std::string text;
  for (const Point& p : points) {
    text += "<tt:Point x=\"" + std::to_string(p.X()) + "\" y=\"" + std::to_string(p.Y()) + "\"/>";
  }
  return text;
}

TEST(SceneOnvifDocTest, ReadsTheModuleOverTheCurrentValues) {
  ASSERT_TRUE(kSettingsChosen);
  const Config before = FullScene();
  const struct {
    const char* label;
    std::string doc;
    bool ok;
    void (*expect)(Config&);
  } kCases[] = {
      {"another engine",
       Engine("<tt:SimpleItem Name=\"Sensitivity\" Value=\"1\"/>", "com.vantrel.engine.other"),
       false, nullptr},
      {"not XML", "<tt:analytics-profile", false, nullptr},
      {"empty module", Engine(""), true, nullptr},
      {"codes",
       Engine("<tt:SimpleItem Name=\"Sensitivity\" Value=\"1\"/>"
              "<tt:SimpleItem Name=\"SceneType\" Value=\"-2\"/>"
              "<tt:SimpleItem Name=\"Tuning\" Value=\"\"/>"),
       true,
       [](Config& c) {
         c.Sensitivity(1);
         c.SceneType(-2);
       }},
      {"calibration without flag and height",
       Engine("<tt:ElementItem Name=\"Calibration\"><tt:Rectangle Name=\"ObjectAtDistance\">" +
              OnvifPoints({Point(1, 2), Point(3, 4), Point(5, 6)}) +
              "</tt:Rectangle><tt:Line Name=\"NearWidth\">" + OnvifPoints({Point(7, 8)}) +
              "</tt:Line></tt:ElementItem>"),
       true,
       [](Config& c) {
         c.GetCalibration().Calibrated(false);
         c.GetCalibration().PhysicalHeightUnit("");
         c.GetCalibration().ObjectAtDistance(Two(1, 2, 3, 4));
       }},
      {"height without unit",
       Engine("<tt:ElementItem Name=\"Calibration\"><tt:SimpleItem Name=\"Calibrated\" "
              "Value=\"5\"/><tt:ElementItem Name=\"PhysicalHeight\"><tt:SimpleItem "
              "Name=\"Value\" Value=\"180\"/></tt:ElementItem></tt:ElementItem>"),
       true,
       [](Config& c) {
         c.GetCalibration().PhysicalHeight(180);
         c.GetCalibration().PhysicalHeightUnit("");
       }},
      {"filters from their first two points, zones appended",
       Engine("<tt:ElementItem Name=\"ObjectSizeFilters\"><tt:Rectangle Name=\"MinSize\">" +
              OnvifPoints({Point(1, 2), Point(3, 4), Point(5, 6)}) +
              "</tt:Rectangle></tt:ElementItem><tt:ElementItem Name=\"ExcludeZones\">"
              "<tt:Polygon/><tt:Polygon>" +
              OnvifPoints({Point(-1, -2), Point(0, 9)}) + "</tt:Polygon></tt:ElementItem>"),
       true,
       [](Config& c) {
         c.MinObjectSize(Two(1, 2, 3, 4));
         c.AddExcludeZone({Point(-1, -2), Point(0, 9)});
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Config read = before;
    EXPECT_EQ(OnvifDoc::DocToConfig(c.doc, read), c.ok);
    Config expected = before;
    if (c.expect != nullptr) {
      c.expect(expected);
    }
    EXPECT_EQ(read, expected);
  }
}

TEST(SceneOnvifDocTest, WritesEveryItemOfTheShippedDefault) {
  ASSERT_TRUE(kSettingsChosen);
  const Config scene = FullScene();
  std::string text;
  ASSERT_TRUE(OnvifDoc::ConfigToDoc(scene, text));
  Config read;
  ASSERT_TRUE(OnvifDoc::DocToConfig(text, read)) << text;
  Config expected = scene;
  expected.ProfileName("");
  expected.CameraPreset("");
  EXPECT_EQ(read, expected) << text;
  // What the default holds beyond the scene passes through.
  analytics::ProfileDoc doc;
  ASSERT_TRUE(doc.ParseString(text));
  std::unique_ptr<analytics::DocumentNode> engine(doc.SelectEngine(kId));
  ASSERT_TRUE(engine);
  EXPECT_EQ(doc.GetSimpleItemValue("AdvancedMode", -1, engine.get(), true), 0);
  analytics::types::Line average;
  EXPECT_TRUE(doc.GetLine(average,
                          "tt:Parameters/tt:ElementItem[@Name='ObjectSizeFilters']/"
                          "tt:Rectangle[@Name='AvgSize']/tt:Point",
                          engine.get()));
  EXPECT_EQ(average, Two(2000, 1500, 4000, 2500));
}

class SceneAnalyzerConverterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(kSettingsChosen); }
  SceneAnalyzerConverter converter_;
};

TEST_F(SceneAnalyzerConverterTest, OnlyThePluginIdInItsOwnCase) {
  EXPECT_TRUE(SceneAnalyzerConverter::CanConvert(kId));
  for (const char* id :
       {"", "COM.VANTREL.ENGINE.SCENEANALYZER", "urn:vantrel-com:AlgorithmId:SceneAnalyzer:1",
        "urn:vantrel-com:AlgorithmId:CameraSabotage:1"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(SceneAnalyzerConverter::CanConvert(id));
  }
  std::unique_ptr<ProfileDocConverter> made(Factory::CreateConverter(kId));
  EXPECT_NE(dynamic_cast<SceneAnalyzerConverter*>(made.get()), nullptr);
  EXPECT_EQ(std::unique_ptr<ProfileDocConverter>(
                Factory::CreateConverter("urn:vantrel-com:AlgorithmId:SceneAnalyzer:1")),
            nullptr);
  EXPECT_EQ(vantrelapi::AnalyticsId::SceneAnalyzerId(), kId);
}

TEST_F(SceneAnalyzerConverterTest, RoundTripKeepsTheSceneButNameAndPresetFromTheParameters) {
  Config scene = FullScene();
  scene.AddExcludeZone({});
  scene.AddExcludeZone({Point(42, 43)});
  std::string maker;
  ASSERT_TRUE(VantrelDoc::ConfigToDoc(scene, maker));

  ProfileParameters params;
  const std::string onvif = converter_.FromVantrelToOnvif(maker, params);
  ASSERT_FALSE(onvif.empty());
  EXPECT_EQ(params.ProfileName(), "Front & back");
  EXPECT_EQ(params.CameraPreset(), "Gate");
  EXPECT_EQ(onvif.find("Gate"), std::string::npos);

  params.ProfileName("Other");
  params.CameraPreset("");
  const std::string back = converter_.FromOnvifToVantrel(onvif, params);
  Config read;
  ASSERT_TRUE(VantrelDoc::DocToConfig(back, read)) << back;
  Config expected = FullScene();
  expected.AddExcludeZone({Point(42, 43)});
  expected.ProfileName("Other");
  expected.CameraPreset("");
  EXPECT_EQ(read, expected) << back;
  analytics::Document doc;
  ASSERT_TRUE(doc.ParseString(back));
  EXPECT_EQ(doc.GetMultipleValues("//excludeZone/name"),
            (std::list<std::string>{"Exclude 1", "Exclude 2", "Exclude 3"}));
}

TEST_F(SceneAnalyzerConverterTest, UnreadableDocumentsGiveNothing) {
  ProfileParameters params;
  params.ProfileName("kept");
  for (const std::string& doc : {std::string(), std::string("<analyticProfile"),
                                 Maker("", "xmlns=\"urn:x\" name=\"P\""), Engine("")}) {
    SCOPED_TRACE(doc);
    EXPECT_EQ(converter_.FromVantrelToOnvif(doc, params), "");
    EXPECT_EQ(params.ProfileName(), "kept");
  }
  for (const std::string& doc : {std::string(), Maker(""), Engine("", "com.vantrel.engine.other"),
                                 std::string("<tt:engine Type=\"x\"")}) {
    SCOPED_TRACE(doc);
    EXPECT_EQ(converter_.FromOnvifToVantrel(doc, params), "");
  }
}

TEST_F(SceneAnalyzerConverterTest, ShippedMakerDefaultIsTheShippedModule) {
  analytics::PluginManager manager;
  Config maker, onvif;
  ASSERT_TRUE(VantrelDoc::DocToConfig(manager.GetVantrelDefaultConfiguration(kId), maker));
  ASSERT_TRUE(OnvifDoc::DocToConfig(manager.GetDefaultConfiguration(kId), onvif));
  EXPECT_EQ(maker, onvif);
  EXPECT_EQ(maker.ProfileName(), "");
  // The default is complete: every item takes a written value.
  const Config scene = FullScene();
  std::string text;
  ASSERT_TRUE(OnvifDoc::ConfigToDoc(scene, text));
  Config read = maker;
  ASSERT_TRUE(OnvifDoc::DocToConfig(text, read));
  EXPECT_EQ(read.GetCalibration(), scene.GetCalibration());
}

TEST_F(SceneAnalyzerConverterTest, RepeatedRoundTripsKeepTheNumberOfZones) {
  Config scene = FullScene();
  std::string maker;
  ASSERT_TRUE(VantrelDoc::ConfigToDoc(scene, maker));
  ProfileParameters params;
  for (int i = 0; i < 10; ++i) {
    const std::string onvif = converter_.FromVantrelToOnvif(maker, params);
    maker = converter_.FromOnvifToVantrel(onvif, params);
    Config read;
    ASSERT_TRUE(VantrelDoc::DocToConfig(maker, read)) << i;
    EXPECT_EQ(read.ExcludeZones(), scene.ExcludeZones()) << i;
  }
}

TEST_F(SceneAnalyzerConverterTest, TheEngineReadsWhatTheConverterWrites) {
  Config scene = FullScene();
  std::string maker;
  ASSERT_TRUE(VantrelDoc::ConfigToDoc(scene, maker));
  ProfileParameters params;
  const std::string onvif = converter_.FromVantrelToOnvif(maker, params);
  ASSERT_FALSE(onvif.empty());

  analytics::ProfileDoc doc;
  ASSERT_TRUE(doc.ParseString(onvif));
  analytics::Scene read;
  ASSERT_TRUE(doc.GetScene(read, kId, ""));
  EXPECT_EQ(read.Sensitivity(), 9);
  EXPECT_EQ(read.SceneType(), 2);
  EXPECT_EQ(read.Background(), 1);
  EXPECT_EQ(read.Tuning(), -3);
  EXPECT_EQ(read.MinObjectSize(), scene.MinObjectSize());
  EXPECT_EQ(read.MaxObjectSize(), scene.MaxObjectSize());
  EXPECT_EQ(read.ExcludeZones(), scene.ExcludeZones());
  const analytics::Calibration& cal = read.GetCalibration();
  EXPECT_EQ(cal.NearLeftSize(), scene.GetCalibration().ObjectAtNearLeft());
  EXPECT_EQ(cal.NearRightSize(), scene.GetCalibration().ObjectAtNearRight());
  EXPECT_EQ(cal.DistanceSize(), scene.GetCalibration().ObjectAtDistance());
  EXPECT_EQ(cal.NearWidth(), scene.GetCalibration().NearWidth());
  EXPECT_EQ(cal.FarWidth(), scene.GetCalibration().FarWidth());
  EXPECT_EQ(cal.PhysicalHeight(), static_cast<int>(70 * 2.54));  // the engine's own conversion

  analytics::PluginManager manager;
  analytics::AutoRef<analytics::IPlugin> plugin = scena_api_testing::CreatePlugin(kId);
  ASSERT_NE(plugin.Raw(), nullptr);
  EXPECT_EQ(plugin->SetConfiguration(onvif), analytics::A_OK);
  EXPECT_EQ(plugin->SetConfiguration(manager.GetDefaultConfiguration(kId)), analytics::A_OK);
}

}  // namespace
}  // namespace profile_conversion::sceneanalyzer
