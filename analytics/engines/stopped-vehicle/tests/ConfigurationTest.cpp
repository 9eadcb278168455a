#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Configuration.h"
#include "ParametersTable.h"
#include "StoppedVehicleManifest.h"

namespace {

using stoppedvehicle_engine::Configuration;
using stoppedvehicle_engine::ParametersTable;
using stoppedvehicle_engine::StoppedVehicleManifest;

// A repository without the engine, chosen before anything reads the settings.
const bool kSettingsChosen = setenv("ANALYTICS_INI", SV_EMPTY_INI, 1) == 0;

class ConfigurationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(kSettingsChosen); }

  void SetUp() override {
    char pattern[] = "/tmp/svconfig-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& text) {
    const std::string path = dir_ + "/StoppedVehicleParameters.xml";
    std::ofstream(path) << text;
    return path;
  }
  void Load(const std::string& rows, const std::string& extra = "") {
    ParametersTable::Instance().LoadTable(
        Write("<internal_parameters>" + extra + rows + "</internal_parameters>"));
  }
  static ParametersTbl Row(int key) {
    ParametersTbl row{};
    row.agc = -77;
    EXPECT_TRUE(ParametersTable::Instance().GetValue(key, row)) << key;
    return row;
  }

  std::string dir_;
};

TEST_F(ConfigurationTest, RowDefaultsLimitsAndReplacement) {
  Load("<scenetype key=\"7\"/>"
       "<scenetype key=\"1\"><sad>40</sad><stayTime>90</stayTime><bgBuild>0</bgBuild>"
       "<mPerc>0</mPerc></scenetype>"
       "<scenetype key=\"2\"><mPerc>-5</mPerc></scenetype>"
       "<scenetype key=\"3\"><mPerc>99</mPerc></scenetype>"
       "<scenetype key=\"4\"><mPerc>100</mPerc></scenetype>"
       "<scenetype key=\"5\"><mPerc>150</mPerc><corr>x</corr></scenetype>"
       "<scenetype key=\"10\"><bgLearn>1</bgLearn><sad>9</sad></scenetype>"
       "<scenetype key=\"10\"><bgLearn>2</bgLearn></scenetype>"
       "<scenetype><bgLearn>3</bgLearn></scenetype>",
       "<generateQuadImage>1</generateQuadImage><skipFrame>4</skipFrame>"
       "<configSourceIfNotAdvanced>com.vantrel.engine.sceneanalyzer</configSourceIfNotAdvanced>");
  const ParametersTbl seven = Row(7);
  const ParametersTbl expected{0, 10, 1, 0, 10, 0, 99, 1200, 10, 5, 3, 3, 50, 50, 50};
  EXPECT_EQ(std::memcmp(&seven, &expected, sizeof(expected)), 0);
  const ParametersTbl one = Row(1);
  EXPECT_EQ(one.delayTime, 40);
  EXPECT_EQ(one.stayTime, 90);
  EXPECT_EQ(one.bgBuild, 1);
  EXPECT_EQ(one.mPerc, 1);
  EXPECT_EQ(Row(2).mPerc, 1);
  EXPECT_EQ(Row(3).mPerc, 99);
  EXPECT_EQ(Row(4).mPerc, 100);
  EXPECT_EQ(Row(5).mPerc, 100);
  EXPECT_EQ(Row(5).corr, 99);
  EXPECT_EQ(Row(10).bgLearn, 2);
  EXPECT_EQ(Row(10).sad, 50);
  EXPECT_EQ(ParametersTable::Instance().GenerateQuadImage(), 1);
  EXPECT_EQ(ParametersTable::Instance().SkipFrame(), 4);
  EXPECT_EQ(ParametersTable::Instance().ConfigSourceIfNotAdvance(),
            "com.vantrel.engine.sceneanalyzer");

  // A missing key leaves the caller's row alone.
  ParametersTbl untouched{};
  untouched.sad = 123;
  EXPECT_FALSE(ParametersTable::Instance().GetValue(6, untouched));
  EXPECT_EQ(untouched.sad, 123);

  // A reload without rows leaves none; a file that does not parse keeps the
  // engine-wide values; a foreign root resets them.
  Load("", "<skipFrame>2</skipFrame>");
  EXPECT_FALSE(ParametersTable::Instance().GetValue(7, untouched));
  EXPECT_EQ(ParametersTable::Instance().SkipFrame(), 2);
  ParametersTable::Instance().LoadTable(Write("<internal_parameters>"));
  EXPECT_EQ(ParametersTable::Instance().SkipFrame(), 2);
  ParametersTable::Instance().LoadTable(dir_ + "/missing.xml");
  EXPECT_EQ(ParametersTable::Instance().SkipFrame(), 2);
  ParametersTable::Instance().LoadTable(Write("<other><skipFrame>3</skipFrame></other>"));
  EXPECT_EQ(ParametersTable::Instance().SkipFrame(), 0);
  EXPECT_EQ(ParametersTable::Instance().GenerateQuadImage(), 0);
  EXPECT_EQ(ParametersTable::Instance().ConfigSourceIfNotAdvance(), "");
}

TEST_F(ConfigurationTest, ManifestSupportsItsIdAndAliasExactly) {
  const struct {
    const char* id;
    bool supported;
  } kCases[] = {
      {"com.vantrel.engine.stoppedvehicle", true},
      {"urn:vantrel-com:AlgorithmId:StoppedVehicle:1", true},
      {"", false},
      {"com.vantrel.engine.StoppedVehicle", false},
      {"com.vantrel.engine.stoppedvehicle ", false},
  };
  for (const auto& k : kCases) {
    EXPECT_EQ(StoppedVehicleManifest::Supports(k.id), k.supported) << k.id;
  }
  EXPECT_EQ(StoppedVehicleManifest::TheManifest.ResourceRequirement(), 20000u);
  EXPECT_EQ(StoppedVehicleManifest::TheManifest.Name(), "Stopped Vehicle Engine by Vantrel");
  // The repository has no such plug-in: the separator alone.
  EXPECT_EQ(StoppedVehicleManifest::ParametersTablePath(), "/StoppedVehicleParameters.xml");
  EXPECT_EQ(StoppedVehicleManifest::DefaultConfigPath(), "/DefaultConfig.xml");
}

std::string Profile(int sceneType, int background, int sensitivity, const std::string& zones) {
  return "<?xml version=\"1.0\"?>"
         "<tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
         "xmlns:se=\"urn:vantrel-com:schemas:analytics:1\"><tt:engines>"
         "<tt:engine Type=\"com.vantrel.engine.stoppedvehicle\"><tt:Parameters>"
         "<tt:SimpleItem Name=\"AdvancedMode\" Value=\"1\"/>"
         "<tt:SimpleItem Name=\"Sensitivity\" Value=\"" +
         std::to_string(sensitivity) +
         "\"/>"
         "<tt:SimpleItem Name=\"Background\" Value=\"" +
         std::to_string(background) +
         "\"/>"
         "<tt:SimpleItem Name=\"SceneType\" Value=\"" +
         std::to_string(sceneType) +
         "\"/>"
         "<tt:SimpleItem Name=\"Tuning\" Value=\"2\"/>"
         "<tt:ElementItem Name=\"ObjectSizeFilters\">"
         "<tt:Rectangle Name=\"MinSize\"><tt:Point x=\"0\" y=\"0\"/><tt:Point x=\"1000\" "
         "y=\"500\"/></tt:Rectangle>"
         "<tt:Rectangle Name=\"MaxSize\"><tt:Point x=\"0\" y=\"2000\"/><tt:Point x=\"5000\" "
         "y=\"8000\"/></tt:Rectangle></tt:ElementItem>"
         "<tt:ElementItem Name=\"ExcludeZones\">" +
         zones +
         "</tt:ElementItem></tt:Parameters></tt:engine></tt:engines><tt:rules/>"
         "</tt:analytics-profile>";
}

std::string Polygon(const std::vector<std::pair<int, int>>& points) {
  std::string text = "<tt:Polygon>";
  for (const auto& [x, y] : points) {
    text += "<tt:Point x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/>";
  }
  return text + "</tt:Polygon>";
}

TEST_F(ConfigurationTest, RecordFieldsRowsAndConversions) {
  Load("<scenetype key=\"1\"><sad>11</sad></scenetype>"
       "<scenetype key=\"4\"><sad>44</sad></scenetype>"
       "<scenetype key=\"7\"><sad>77</sad></scenetype>"
       "<scenetype key=\"10\"><sad>10</sad></scenetype>");
  const struct {
    int scene, background, row_sad;
  } kRows[] = {{0, 0, 11}, {0, 1, 44}, {1, 0, 77}, {1, 1, 10}, {2, 0, 10}, {2, 1, 10}};
  for (const auto& k : kRows) {
    Configuration config;
    ASSERT_TRUE(config.FromString(Profile(k.scene, k.background, 5, "")));
    ConfigList c{};
    int written = 0;
    EXPECT_TRUE(config.GetConfig(c, written));
    EXPECT_EQ(c.senstbl.sad, k.row_sad) << k.scene << " " << k.background;
    EXPECT_EQ(c.senstbl.bgBuild, 1);
  }
  Configuration config;
  ASSERT_TRUE(config.FromString(Profile(1, 0, 10, "")));
  ConfigList c{};
  c.bgBits = 5;
  c.backgroundType = 9;
  int written = 0;
  ASSERT_TRUE(config.GetConfig(c, written));
  EXPECT_EQ(c.sensitivity, 1);
  EXPECT_EQ(c.frameRate, 10);
  EXPECT_EQ(c.imageWidth, 320);
  EXPECT_EQ(c.bgBits, 5);
  EXPECT_EQ(c.backgroundType, 9);
  EXPECT_EQ(c.sceneMode, 1);
  EXPECT_EQ(c.tuningLevel, 2);
  EXPECT_EQ(c.colorClusterThreshold, 1);
  EXPECT_EQ(c.colorClusterIntensity, 3);
  // 5000 of 10000 across 0..319; 8000 and 2000 down 0..239.
  EXPECT_EQ(c.caliParams.maxObjPoint[1].x, 5000 * 319 / 10000);
  EXPECT_EQ(c.caliParams.maxObjPoint[1].y, 8000 * 239 / 10000);
  EXPECT_EQ(c.maxH, 8000 * 239 / 10000 - 2000 * 239 / 10000);
  EXPECT_EQ(c.maxS, 5000 * 319 / 10000);
  EXPECT_EQ(c.minS, 500 * 319 / 10000);
  config.SetFrameRate(999);
  ASSERT_TRUE(config.GetConfig(c, written));
  EXPECT_EQ(c.frameRate, 10);
  config.SetFrameRate(25000);
  ASSERT_TRUE(config.GetConfig(c, written));
  EXPECT_EQ(c.frameRate, 25000);

  // Without the row the record is refused.
  Load("<scenetype key=\"1\"/><scenetype key=\"7\"/><scenetype key=\"10\"/>");
  ASSERT_TRUE(config.FromString(Profile(0, 1, 5, "")));
  EXPECT_FALSE(config.GetConfig(c, written));
}

TEST_F(ConfigurationTest, ExcludeZonesBecomeZoneRecords) {
  Configuration config;
  std::string zones;
  zones += Polygon({{0, 0}, {10000, 0}, {10000, 5000}, {0, 5000}, {0, 0}});  // closed ring
  zones += Polygon({{0, 0}, {1000, 0}, {2000, 0}, {3000, 1000}, {3000, 2000}, {2000, 3000},
                    {1000, 3000}, {0, 2000}});  // eight points
  zones += Polygon({{0, 0}, {5000, 5000}, {0, 0}});
  zones += Polygon({{100, 100}, {200, 200}, {300, 100}});
  zones += Polygon({{100, 100}, {200, 200}, {300, 100}});
  ASSERT_TRUE(config.FromString(Profile(0, 0, 5, zones)));
  ASSERT_EQ(config.ExcludeZones().size(), 5u);
  SharedROI r{};
  for (auto& z : r.zone) {
    z.id = -1;
  }
  int written = 0;
  ASSERT_TRUE(config.GetROI(r, written));
  EXPECT_EQ(written, static_cast<int>(sizeof(SharedROI)));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r.zone[i].id, i);
    EXPECT_EQ(r.zone[i].enable, 1);
    EXPECT_EQ(r.zone[i].boxMode, 1);
  }
  for (int i = 5; i < 32; ++i) {
    EXPECT_EQ(r.zone[i].id, -1);
    EXPECT_EQ(r.zone[i].enable, 0);
  }
  EXPECT_EQ(r.zone[0].nvertices, 4);
  EXPECT_EQ(r.zone[0].vertices[2].x, 319);
  EXPECT_EQ(r.zone[0].vertices[2].y, 5000 * 239 / 10000);
  EXPECT_EQ(r.zone[0].vertices[4].x, 0);
  EXPECT_EQ(r.zone[1].nvertices, 6);
  EXPECT_EQ(r.zone[2].nvertices, 2);
  EXPECT_EQ(r.zone[3].nvertices, 3);

  // A text that is not XML, or has no scene for the engine, keeps the zones.
  EXPECT_FALSE(config.FromString("not xml"));
  EXPECT_FALSE(config.FromString(
      "<tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\"/>"));
  EXPECT_EQ(config.ExcludeZones().size(), 5u);
  config.Print();
}

}  // namespace
