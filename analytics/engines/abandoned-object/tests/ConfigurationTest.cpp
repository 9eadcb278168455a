#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AbandonedObjectManifest.h"
#include "Configuration.h"
#include "ParametersTable.h"

namespace {

using abandonedobject::ConfigList;
using abandonedobject::ParametersTbl;
using abandonedobject::SharedROI;
using abandonedobject_engine::AbandonedObjectManifest;
using abandonedobject_engine::Configuration;
using abandonedobject_engine::ParametersTable;

// A repository without the engine, chosen before anything reads the settings.
const bool kSettingsChosen = setenv("ANALYTICS_INI", AO_EMPTY_INI, 1) == 0;

class AbandonedObjectConfigurationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(kSettingsChosen); }
  void SetUp() override {
    char pattern[] = "/tmp/aoconfig-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void Load(const std::string& body) {
    const std::string path = dir_ + "/AbandonedObjectParameters.xml";
    std::ofstream(path) << "<internal_parameters>" << body << "</internal_parameters>";
    ParametersTable::Instance().LoadTable(path);
  }
  static ParametersTbl Set(int key) {
    ParametersTbl set{};
    EXPECT_TRUE(ParametersTable::Instance().GetValue(key, set)) << key;
    return set;
  }

  std::string dir_;
};

TEST_F(AbandonedObjectConfigurationTest, SetsDefaultsClampsAndSwitches) {
  Load("<generateQuadImage>1</generateQuadImage><skipFrame>-3</skipFrame>"
       "<smallMoveMode>5</smallMoveMode>"
       "<scenetype key=\"7\"/>"
       "<scenetype key=\"1\"><mPerc>0</mPerc><minY>50</minY><sens>9</sens>"
       "<bgBuild>0</bgBuild></scenetype>"
       "<scenetype key=\"4\"><mPerc>250</mPerc><preDetectionTime>5</preDetectionTime></scenetype>"
       "<scenetype key=\"-1\"><bgUB>3</bgUB></scenetype>");
  const ParametersTbl seven = Set(7);
  const ParametersTbl expected{0, 10, 1, 0, 10, 0, 99, 1200, 10, 0,
                               5, 3, 3, 50, 0, 60, 60, 1800, 30};
  EXPECT_EQ(std::memcmp(&seven, &expected, sizeof expected), 0);
  const ParametersTbl one = Set(1);
  EXPECT_EQ(one.mPerc, 1);
  EXPECT_EQ(one.minY, 0);
  EXPECT_EQ(one.sens, 0);
  EXPECT_EQ(one.bgBuild, 1);
  EXPECT_EQ(Set(4).mPerc, 100);
  EXPECT_EQ(Set(4).preDetectionTime, 5);
  ParametersTbl untouched{};
  untouched.agc = 42;
  EXPECT_FALSE(ParametersTable::Instance().GetValue(-1, untouched));
  EXPECT_FALSE(ParametersTable::Instance().GetValue(10, untouched));
  EXPECT_EQ(untouched.agc, 42);
  EXPECT_EQ(ParametersTable::Instance().GenerateQuadImage(), 1);
  EXPECT_EQ(ParametersTable::Instance().SkipFrame(), 0);
  EXPECT_EQ(ParametersTable::Instance().SmallMoveMode(), 1);
  // Setters and a file that does not parse: no sets, switches kept.
  ParametersTable::Instance().SkipFrame(-2);
  EXPECT_EQ(ParametersTable::Instance().SkipFrame(), 0);
  ParametersTable::Instance().SkipFrame(3);
  ParametersTable::Instance().SmallMoveMode(-1);
  EXPECT_EQ(ParametersTable::Instance().SmallMoveMode(), 0);
  ParametersTable::Instance().LoadTable(dir_ + "/missing.xml");
  EXPECT_FALSE(ParametersTable::Instance().GetValue(7, untouched));
  EXPECT_EQ(ParametersTable::Instance().SkipFrame(), 3);
  EXPECT_EQ(ParametersTable::Instance().GenerateQuadImage(), 1);
}

TEST_F(AbandonedObjectConfigurationTest, ManifestAndPaths) {
  const struct {
    const char* id;
    bool supported;
  } kCases[] = {{"com.vantrel.engine.abandonedobject", true},
                {"urn:vantrel-com:AlgorithmId:AbandonedObjectEngine:1", true},
                {"", false},
                {"com.vantrel.engine.AbandonedObject", false},
                {"com.vantrel.engine.stoppedvehicle", false}};
  for (const auto& k : kCases) {
    EXPECT_EQ(AbandonedObjectManifest::Supports(k.id), k.supported) << k.id;
  }
  EXPECT_EQ(AbandonedObjectManifest::TheManifest.Description(),
            "Detect Abandoned Object in a scene.");
  EXPECT_EQ(AbandonedObjectManifest::ParametersTablePath(), "/AbandonedObjectParameters.xml");
  EXPECT_EQ(AbandonedObjectManifest::DefaultConfigPath(), "/DefaultConfig.xml");
}

std::string Profile(int sceneType, int background, int sensitivity, const std::string& zones) {
  return "<?xml version=\"1.0\"?>"
         "<tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
         "xmlns:se=\"urn:vantrel-com:schemas:analytics:1\"><tt:engines>"
         "<tt:engine Type=\"com.vantrel.engine.abandonedobject\"><tt:Parameters>"
         "<tt:SimpleItem Name=\"AdvancedMode\" Value=\"1\"/>"
         "<tt:SimpleItem Name=\"Sensitivity\" Value=\"" +
         std::to_string(sensitivity) + "\"/><tt:SimpleItem Name=\"Background\" Value=\"" +
         std::to_string(background) + "\"/><tt:SimpleItem Name=\"SceneType\" Value=\"" +
         std::to_string(sceneType) +
         "\"/><tt:SimpleItem Name=\"Tuning\" Value=\"2\"/>"
         "<tt:ElementItem Name=\"ObjectSizeFilters\">"
         "<tt:Rectangle Name=\"MinSize\"><tt:Point x=\"0\" y=\"0\"/><tt:Point x=\"1000\" "
         "y=\"500\"/></tt:Rectangle>"
         "<tt:Rectangle Name=\"MaxSize\"><tt:Point x=\"0\" y=\"2000\"/><tt:Point x=\"5000\" "
         "y=\"8000\"/></tt:Rectangle></tt:ElementItem>"
         "<tt:ElementItem Name=\"ExcludeZones\">" +
         zones + "</tt:ElementItem></tt:Parameters></tt:engine></tt:engines><tt:rules/>"
                 "</tt:analytics-profile>";
}

TEST_F(AbandonedObjectConfigurationTest, RecordFromSceneAndSet) {
  Load("<smallMoveMode>1</smallMoveMode>"
       "<scenetype key=\"1\"><sad>11</sad></scenetype>"
       "<scenetype key=\"4\"><sad>44</sad></scenetype>"
       "<scenetype key=\"7\"><sad>77</sad></scenetype>"
       "<scenetype key=\"10\"><sad>10</sad></scenetype>"
       "<scenetype key=\"12\"><sad>12</sad></scenetype>");
  const struct {
    int scene, background, sad;
  } kKeys[] = {{0, 0, 11}, {0, 1, 44}, {1, 0, 77}, {1, 1, 10}, {2, 0, 10}, {2, 1, 10}};
  for (const auto& k : kKeys) {
    Configuration config;
    ASSERT_TRUE(config.FromString(Profile(k.scene, k.background, 5, "")));
    ConfigList c{};
    EXPECT_TRUE(config.GetConfig(c));
    EXPECT_EQ(c.senstbl.sad, k.sad) << k.scene << " " << k.background;
  }
  const struct {
    int scene_sensitivity, sensitivity;
  } kSensitivity[] = {{1, 9}, {5, 5}, {9, 1}, {10, 1}, {12, 1}};
  for (const auto& k : kSensitivity) {
    Configuration config;
    ASSERT_TRUE(config.FromString(Profile(1, 0, k.scene_sensitivity, "")));
    ConfigList c{};
    c.bgBits = 7;
    c.backgroundType = 3;
    ASSERT_TRUE(config.GetConfig(c));
    EXPECT_EQ(c.sensitivity, k.sensitivity) << k.scene_sensitivity;
    EXPECT_EQ(c.senstbl.sens, k.scene_sensitivity);
    EXPECT_EQ(c.senstbl.minY, c.minY);
    EXPECT_EQ(c.bgBits, 0);
    EXPECT_EQ(c.backgroundType, 0);
    EXPECT_EQ(c.smallMoveMode, 1);
    EXPECT_EQ(c.maxH, 8000 * 239 / 10000 - 2000 * 239 / 10000);
  }
  Configuration config;
  ASSERT_TRUE(config.FromString(Profile(1, 0, 5, "")));
  ConfigList c{};
  const struct {
    int rate, expected;
  } kRates[] = {{10, 10}, {999, 10}, {1000, 1000}, {10000, 10000}};
  for (const auto& k : kRates) {
    config.SetFrameRate(k.rate);
    ASSERT_TRUE(config.GetConfig(c));
    EXPECT_EQ(c.frameRate, k.expected);
  }
  // Only keys 0, 2 and 12: a still indoor scene cannot be configured.
  Load("<scenetype key=\"0\"/><scenetype key=\"2\"/><scenetype key=\"12\"/>");
  ASSERT_TRUE(config.FromString(Profile(0, 0, 5, "")));
  EXPECT_FALSE(config.GetConfig(c));
}

TEST_F(AbandonedObjectConfigurationTest, ZonesByIdWithAtMostSixVertices) {
  std::string zones;
  for (int i = 0; i < 34; ++i) {
    zones += "<tt:Polygon><tt:Point x=\"0\" y=\"0\"/><tt:Point x=\"10000\" y=\"0\"/>"
             "<tt:Point x=\"10000\" y=\"10000\"/><tt:Point x=\"0\" y=\"10000\"/>" +
             std::string(i == 0 ? "<tt:Point x=\"0\" y=\"0\"/>" : "") +
             std::string(i == 1 ? "<tt:Point x=\"5000\" y=\"5000\"/><tt:Point x=\"6000\" y=\"6000\"/>"
                                  "<tt:Point x=\"7000\" y=\"7000\"/>"
                                : "") +
             "</tt:Polygon>";
  }
  Configuration config;
  ASSERT_TRUE(config.FromString(Profile(1, 0, 5, zones)));
  SharedROI r{};
  for (auto& z : r.zone) {
    z.id = -1;
  }
  ASSERT_TRUE(config.GetROI(r));
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(r.zone[i].id, i);
    EXPECT_EQ(r.zone[i].enable, 1);
    EXPECT_EQ(r.zone[i].boxMode, 1);
  }
  EXPECT_EQ(r.zone[0].nvertices, 4);
  EXPECT_EQ(r.zone[0].vertices[4].x, 0);
  EXPECT_EQ(r.zone[1].nvertices, 6);
  EXPECT_EQ(r.zone[1].vertices[5].x, 6000 * 319 / 10000);
  EXPECT_EQ(r.zone[2].nvertices, 4);
  EXPECT_EQ(r.zone[2].vertices[2].x, 319);
  EXPECT_EQ(r.zone[2].vertices[2].y, 239);
  EXPECT_EQ(r.flag, 0);
}

TEST_F(AbandonedObjectConfigurationTest, ShippedTableConfiguresEveryScene) {
  ParametersTable::Instance().LoadTable(AO_SHIPPED_TABLE);
  for (int scene = 0; scene <= 2; ++scene) {
    for (int background = 0; background <= 1; ++background) {
      Configuration config;
      ASSERT_TRUE(config.FromString(Profile(scene, background, 5, "")));
      ConfigList c{};
      ASSERT_TRUE(config.GetConfig(c)) << scene << " " << background;
      EXPECT_EQ(c.senstbl.bgUB, 16);
      EXPECT_EQ(c.generateQuadImage, 0);
      EXPECT_EQ(c.smallMoveMode, 0);
    }
  }
}

}  // namespace
