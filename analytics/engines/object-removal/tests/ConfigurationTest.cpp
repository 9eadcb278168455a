#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Configuration.h"
#include "Manifest.h"
#include "ParametersTable.h"

namespace objectremoval_engine {
namespace {

using objectremoval::ConfigList;
using objectremoval::SharedROI;

const bool kSettingsChosen = setenv("ANALYTICS_INI", OR_EMPTY_INI, 1) == 0;

class ObjectRemovalConfigurationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(kSettingsChosen); }
  void SetUp() override {
    char pattern[] = "/tmp/orconfig-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name) << text;
    return dir_ + "/" + name;
  }
  std::string dir_;
};

TEST_F(ObjectRemovalConfigurationTest, TablesUnderTheirRoot) {
  ParametersTable& t = ParametersTable::Instance();
  t.LoadConstantTable(Write("c.xml",
                            "<sensitivies><sensitivity><generateQuadsImage>1</generateQuadsImage>"
                            "<bglearn>12</bglearn><mergX>7</mergX></sensitivity></sensitivies>"));
  objectremoval::ConsTbl c{};
  ASSERT_TRUE(t.GetValue(c));
  EXPECT_EQ(c.generateQuadsImage, 1);
  EXPECT_EQ(c.bglearn, 12);
  EXPECT_EQ(c.mergX, 7);
  EXPECT_EQ(c.minS, 0);
  EXPECT_TRUE(t.DisplayQuadImage());
  t.LoadConstantTable(dir_ + "/missing.xml");  // nothing changes
  ASSERT_TRUE(t.GetValue(c));
  EXPECT_EQ(c.bglearn, 12);
  t.LoadSensitivityTable(Write("s.xml",
                               "<sensitivies><sensitivity value=\"3\"><eerosion>9</eerosion>"
                               "</sensitivity><sensitivity value=\"3\"><edgesens>4</edgesens>"
                               "</sensitivity><sensitivity><edgesens>1</edgesens></sensitivity>"
                               "</sensitivies>"));
  objectremoval::SensTbl s{};
  ASSERT_TRUE(t.GetValue(3, s));
  EXPECT_EQ(s.edgesens, 4);
  EXPECT_EQ(s.eerosion, 0);  // the later set replaces the earlier whole
  objectremoval::SensTbl untouched{};
  untouched.detectPerc = 42;
  EXPECT_FALSE(t.GetValue(-1, untouched));
  EXPECT_FALSE(t.GetValue(5, untouched));
  EXPECT_EQ(untouched.detectPerc, 42);
  // The shipped tables: levels 1 to 10, no quad image.
  t.LoadConstantTable(std::string(OR_PLUGIN_DIR) + "/ConstantTable.xml");
  t.LoadSensitivityTable(std::string(OR_PLUGIN_DIR) + "/SensitivityTable.xml");
  EXPECT_FALSE(t.DisplayQuadImage());
  for (int level = 1; level <= 10; ++level) {
    EXPECT_TRUE(t.GetValue(level, s)) << level;
  }
}

TEST_F(ObjectRemovalConfigurationTest, ManifestAndPaths) {
  EXPECT_TRUE(Manifest::Supports("com.vantrel.engine.objectremoval"));
  EXPECT_TRUE(Manifest::Supports("urn:vantrel-com:AlgorithmId:ObjectRemovalEngine:1"));
  EXPECT_FALSE(Manifest::Supports(""));
  EXPECT_FALSE(Manifest::Supports("com.vantrel.engine.ObjectRemoval"));
  EXPECT_EQ(Manifest::SensitivityTablePath(), "/SensitivityTable.xml");
  EXPECT_EQ(Manifest::ConstantTablePath(), "/ConstantTable.xml");
  EXPECT_EQ(Manifest::DefaultConfigPath(), "/DefaultConfig.xml");
}

std::string Region(const std::string& name, const std::vector<std::pair<int, int>>& points,
                   const std::string& items = "") {
  std::string text = "<tt:ElementItem Name=\"" + name + "\">" + items + "<tt:Polygon>";
  for (const auto& [x, y] : points) {
    text += "<tt:Point x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/>";
  }
  return text + "</tt:Polygon></tt:ElementItem>";
}

std::string Profile(int advanced, int own, int analyzer, const std::string& regions) {
  return "<?xml version=\"1.0\"?><tt:analytics-profile "
         "xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
         "xmlns:se=\"urn:vantrel-com:schemas:analytics:1\"><tt:engines>"
         "<tt:engine Type=\"com.vantrel.engine.sceneanalyzer\"><tt:Parameters>"
         "<tt:SimpleItem Name=\"Sensitivity\" Value=\"" +
         std::to_string(analyzer) +
         "\"/></tt:Parameters></tt:engine>"
         "<tt:engine Type=\"com.vantrel.engine.objectremoval\"><tt:Parameters>"
         "<tt:SimpleItem Name=\"AdvancedMode\" Value=\"" +
         std::to_string(advanced) + "\"/><tt:SimpleItem Name=\"Sensitivity\" Value=\"" +
         std::to_string(own) + "\"/><tt:ElementItem Name=\"Regions\">" + regions +
         "</tt:ElementItem></tt:Parameters></tt:engine></tt:engines><tt:rules/>"
         "</tt:analytics-profile>";
}

TEST_F(ObjectRemovalConfigurationTest, ProfilesRegionsAndRecords) {
  const std::string triangle = Region("a", {{0, 0}, {5000, 0}, {5000, 5000}});
  Configuration config;
  ASSERT_TRUE(ConfigDoc::Parse(Profile(0, 3, 8, triangle), config));
  EXPECT_EQ(config.Sensitivity(), 8);
  ASSERT_TRUE(ConfigDoc::Parse(Profile(1, 3, 8, triangle), config));
  EXPECT_EQ(config.Sensitivity(), 3);
  EXPECT_FALSE(ConfigDoc::Parse("not xml", config));
  EXPECT_FALSE(ConfigDoc::Parse(Profile(1, 3, 8, Region("two", {{0, 0}, {1, 1}})), config));
  EXPECT_TRUE(config.Rois().empty());

  std::string regions =
      Region("closed", {{0, 0}, {10000, 0}, {10000, 10000}, {0, 0}},
             "<tt:SimpleItem Name=\"AlarmDelay\" Value=\"7\"/>"
             "<tt:SimpleItem Name=\"DwellTime\" Value=\"60\"/>") +
      Region("eight", {{0, 0}, {1000, 0}, {2000, 0}, {3000, 1000}, {3000, 2000}, {2000, 3000},
                       {1000, 3000}, {0, 2000}});
  for (int i = 0; i < 38; ++i) {
    regions += Region("r" + std::to_string(i), {{0, 0}, {5000, 0}, {5000, 5000}});
  }
  ASSERT_TRUE(ConfigDoc::Parse(Profile(1, 4, 8, regions), config));
  ASSERT_EQ(config.Rois().size(), 40u);
  EXPECT_EQ(config.Rois()[0].Name(), "closed");
  EXPECT_EQ(config.Rois()[0].AlarmDelay(), 7);
  EXPECT_EQ(config.Rois()[1].AlarmDelay(), 5);
  EXPECT_EQ(config.Rois()[1].DwellTime(), 30);
  SharedROI zones{};
  ASSERT_TRUE(config.GetROI(zones));
  EXPECT_EQ(zones.zone[0].nvertices, 3);
  EXPECT_EQ(zones.zone[0].triggerondelay, 7u);
  EXPECT_EQ(zones.zone[0].triggeroffdelay, 60u);
  EXPECT_EQ(zones.zone[0].vertices[1].x, 319);
  EXPECT_EQ(zones.zone[1].nvertices, 6);
  EXPECT_EQ(zones.zone[31].nvertices, 3);

  ParametersTable::Instance().LoadSensitivityTable(
      Write("s.xml", "<sensitivies><sensitivity value=\"4\"><eerosion>10</eerosion>"
                     "</sensitivity></sensitivies>"));
  const struct {
    int rate, expected;
  } kRates[] = {{10, 10000}, {999, 10000}, {1000, 1000}, {25000, 25000}};
  for (const auto& k : kRates) {
    config.SetFrameRate(k.rate);
    ConfigList list{};
    ASSERT_TRUE(config.GetConfig(list));
    EXPECT_EQ(list.frameRate, k.expected);
    EXPECT_EQ(list.sensitivity, 7);
    EXPECT_EQ(list.senstbl.eerosion, 10);  // the set of level 4, not 11 - 4
  }
  config.SetSensitivity(9);
  ConfigList list{};
  list.senstbl.eerosion = 77;
  ASSERT_TRUE(config.GetConfig(list));
  EXPECT_EQ(list.senstbl.eerosion, 77);
  config.Print();
}

}  // namespace
}  // namespace objectremoval_engine
