#include "Configuration.h"

#include <gtest/gtest.h>

#include "ParametersTable.h"

namespace sceneanalyzer {
namespace {

std::string Profile(const std::string& items, const std::string& zones = "") {
  return R"(<?xml version="1.0"?>
<tt:analytics-profile xmlns:tt="http://www.onvif.org/ver10/schema" xmlns:se="urn:vantrel-com:schemas:analytics:1">
  <tt:engines><tt:engine Type="com.vantrel.engine.sceneanalyzer"><tt:Parameters>)" +
         items + R"(<tt:ElementItem Name="ExcludeZones">)" + zones +
         R"(</tt:ElementItem></tt:Parameters></tt:engine></tt:engines><tt:rules/>
</tt:analytics-profile>)";
}

std::string Polygon(std::initializer_list<std::pair<int, int>> points) {
  std::string s = "<tt:Polygon>";
  for (auto [x, y] : points) {
    s += "<tt:Point x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/>";
  }
  return s + "</tt:Polygon>";
}

TEST(ConfigurationTest, DefaultSceneGivesACompleteRecord) {
  Configuration c;
  ASSERT_TRUE(c.FromString(Profile("")));
  ConfigList r{};
  ASSERT_TRUE(c.GetConfig(r));
  EXPECT_EQ(r.imageWidth, 320);
  EXPECT_EQ(r.frameRate, 10000);
  EXPECT_EQ(r.bgBuild, 1);
  EXPECT_EQ(r.bgUB, 7);
  EXPECT_EQ(r.fov, 10);
  EXPECT_EQ(r.minY, -100000);
  EXPECT_EQ(r.sensitivity, 6);
  EXPECT_EQ(r.minS, 23);
  EXPECT_EQ(r.maxS, 255);
  EXPECT_EQ(r.bodyX, 63);
  EXPECT_EQ(r.bodyY, 23);
  EXPECT_EQ(r.caliParams.minObjPoint[0].x, 143);
  EXPECT_EQ(r.caliParams.minObjPoint[1].y, 131);
  EXPECT_EQ(r.caliParams.farWidthPoint[1].x, 255);
  EXPECT_EQ(r.caliParams.objPhysicalHeight, 175);
  EXPECT_EQ(r.colorClusterIntensity, 3);
  c.SetFrameRate(10);
  c.GetConfig(r);
  EXPECT_EQ(r.frameRate, 10000);
  c.SetFrameRate(15000);
  c.GetConfig(r);
  EXPECT_EQ(r.frameRate, 15000);
}

TEST(ConfigurationTest, ParameterTypes) {
  const struct {
    int scene, background, tuning, type;
  } kCases[] = {{0, 0, 0, 0}, {0, 1, 1, 4}, {1, 0, 2, 8}, {1, 5, 7, 11}, {2, 0, 0, 12},
                {2, 1, 2, 12}, {3, 0, 0, 0}};
  for (const auto& c : kCases) {
    Configuration config;
    ASSERT_TRUE(config.FromString(Profile(
        "<tt:SimpleItem Name=\"SceneType\" Value=\"" + std::to_string(c.scene) +
        "\"/><tt:SimpleItem Name=\"Background\" Value=\"" + std::to_string(c.background) +
        "\"/><tt:SimpleItem Name=\"Tuning\" Value=\"" + std::to_string(c.tuning) + "\"/>")));
    EXPECT_EQ(Configuration::ParameterType(config.GetScene()), c.type)
        << c.scene << c.background << c.tuning;
  }
}

TEST(ConfigurationTest, SensitivityAndTextErrors) {
  Configuration c;
  ASSERT_TRUE(c.FromString(Profile(R"(<tt:SimpleItem Name="Sensitivity" Value="10"/>)")));
  ConfigList r{};
  c.GetConfig(r);
  EXPECT_EQ(r.sensitivity, 1);
  EXPECT_FALSE(c.FromString("<not xml"));
  c.GetConfig(r);
  EXPECT_EQ(r.sensitivity, 1);
  // A document without the engine keeps the scene.
  ASSERT_TRUE(c.FromString("<tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\"/>"));
  c.GetConfig(r);
  EXPECT_EQ(r.sensitivity, 1);
}

TEST(ConfigurationTest, ZonesAreConvertedAndBounded) {
  Configuration c;
  ASSERT_TRUE(c.FromString(Profile(
      "", Polygon({{0, 0}, {5000, 0}, {5000, 5000}, {0, 5000}, {0, 0}}) +
              Polygon({{1000, 1000}, {2000, 2000}}) +
              Polygon({{0, 0}, {1000, 0}, {2000, 0}, {3000, 0}, {4000, 0}, {5000, 0}, {6000, 0},
                       {7000, 0}}))));
  SharedROI z{};
  for (ROI& roi : z.zone) roi.id = -1;
  ASSERT_TRUE(c.GetROI(z));
  EXPECT_EQ(z.zone[0].nvertices, 4);
  EXPECT_EQ(z.zone[0].roiMode, ROI_BOX);
  EXPECT_EQ(z.zone[0].vertices[2].x, 5000 * 319 / 10000);
  EXPECT_EQ(z.zone[0].vertices[4].x, 0);
  EXPECT_EQ(z.zone[1].roiMode, ROI_LINE);
  EXPECT_EQ(z.zone[1].nvertices, 2);
  EXPECT_EQ(z.zone[2].nvertices, 6);
  EXPECT_EQ(z.zone[2].boxMode, 1);
  EXPECT_EQ(z.zone[3].id, -1);
}

}  // namespace
}  // namespace sceneanalyzer
