#include "analytics/Scene.h"

#include <gtest/gtest.h>

namespace analytics {

// Fills scenes and calibrations the way the profile reader does.
class SceneEditor {
 public:
  static void SetNearWidth(Calibration& c, const types::Line& l) { c.SetNearWidth(l); }
  static void SetFarWidth(Calibration& c, const types::Line& l) { c.SetFarWidth(l); }
  static void SetCalibration(Scene& s, const Calibration& c) { s.SetCalibration(c); }
  static void SetMaxObjectSize(Scene& s, const types::Line& l) { s.SetMaxObjectSize(l); }
  static void SetExcludeZones(Scene& s, const std::vector<types::Points>& z) {
    s.SetExcludeZones(z);
  }
};

namespace {

using types::Line;
using types::Point;

Line L(int x0, int y0, int x1, int y1) { return Line{Point(x0, y0), Point(x1, y1)}; }

TEST(CastrelCoordinateTest, ConvertsWithItsLimits) {
  const struct {
    int coordinate, maximum;
    bool negative;
    int pixel;
  } kToPixel[] = {
      {10000, 639, false, 639}, {9999, 639, false, 638}, {5000, 639, false, 319},
      {-100, 639, false, 0},    {-100, 639, true, -6},   {0, 479, false, 0},
      {20000, 479, true, 479},
  };
  for (const auto& c : kToPixel) {
    SCOPED_TRACE(c.coordinate);
    EXPECT_EQ(CastrelCoordinate::ToPixelCoordinate(c.coordinate, c.maximum, c.negative), c.pixel);
  }
  const struct {
    int pixel, maximum, coordinate;
  } kToCastrel[] = {{640, 640, 10000}, {700, 640, 10000}, {320, 640, 5000}, {-1, 640, 0}, {1, 3, 3333}};
  for (const auto& c : kToCastrel) {
    SCOPED_TRACE(c.pixel);
    EXPECT_EQ(CastrelCoordinate::ToCastrelCoordinate(c.pixel, c.maximum), c.coordinate);
  }
}

TEST(CalibrationTest, FieldOfViewAndHorizon) {
  Calibration standard;
  EXPECT_EQ(standard.Fov(), 10);
  EXPECT_EQ(standard.MinY(480), -100000);
  EXPECT_EQ(standard.PhysicalHeight(), 175);

  const struct {
    Line near, far;
    int height, fov, min_y;
  } kCases[] = {
      {L(1000, 8000, 9000, 8000), L(3000, 4000, 7000, 4000), 480, 20, 0},
      // A far line nearly as wide as the near one: narrow view.
      {L(1000, 8000, 9000, 8000), L(1000, 4000, 8500, 4000), 480, 10, -2682},
      // The horizon would lie below row 120: reported as 120.
      {L(0, 9000, 10000, 9000), L(2000, 8000, 8000, 8000), 480, 20, 120},
      // A zero far width counts as 1.
      {L(1000, 8000, 9000, 8000), L(5000, 4000, 5000, 4000), 480, 20, 120},
      // A horizon far above the image is limited to -100000.
      {L(0, 9000, 10000, 9000), L(0, 100, 9999, 100), 480, 10, -100000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.min_y));
    Calibration calibration;
    SceneEditor::SetNearWidth(calibration, c.near);
    SceneEditor::SetFarWidth(calibration, c.far);
    EXPECT_EQ(calibration.Fov(), c.fov);
    EXPECT_EQ(calibration.MinY(c.height), c.min_y);
  }
}

TEST(SceneTest, SizeMeasures) {
  Scene scene;
  EXPECT_EQ(scene.Sensitivity(), 5);
  EXPECT_EQ(scene.MinS(), 1000);
  EXPECT_EQ(scene.MinS_MinOfWidthHeight(), 1000);
  EXPECT_EQ(scene.MaxS(), 8000);
  EXPECT_EQ(scene.MaxS(480), 8003);

  const struct {
    Line line;
    int min_y, height, expected;
  } kCases[] = {
      {L(1000, 1000, 9000, 9000), -100000, 480, 8003},
      {L(1000, 1000, 9000, 9000), 0, 480, 8000 * 479 / 431},
      // The lower edge above minY + 10 is raised to it.
      {L(0, 0, 1000, 100), 100, 480, 1000 * 379 / 10},
      {L(0, 0, 1000, 5000), -200, 480, 1000 * 679 / (239 + 200)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Scene::MaxS(c.line, c.min_y, c.height), c.expected);
  }
}

TEST(SceneTest, PrintLaysOutEveryItem) {
  Scene scene;
  ::testing::internal::CaptureStdout();
  scene.Print();
  const std::string plain = ::testing::internal::GetCapturedStdout();
  const std::string dashes(45, '-');
  const std::string expected_head = dashes + "\nScene configuration:\n" + dashes +
                                    "\n"
                                    "   SceneType:     0\n"
                                    "   Background:    0\n"
                                    "   Tuning:        0\n"
                                    "   Sensitivity:   5\n"
                                    "   MinObjectSize: 4500,4500   5500,5500\n"
                                    "   MaxObjectSize: 1000,1000   9000,9000\n"
                                    "   AvgObjectSize: 2000,1500   4000,2500\n"
                                    "   Calibration: \n"
                                    "         object sizes: 1000,1000   3000,3000 (nearleft)\n"
                                    "                       4000,6000   6000,8000 (distance)\n"
                                    "                       7000,1000   9000,3000 (nearright)\n"
                                    "      Physical Height: 175\n"
                                    "            NearWidth: 1000,4000   8000,4000\n"
                                    "             FarWidth: 1000,7000   8000,7000\n"
                                    "   Exclude zones: \n";
  EXPECT_EQ(plain, expected_head + dashes + "\n");

  SceneEditor::SetMaxObjectSize(scene, L(5, 10, 900, 9000));
  SceneEditor::SetExcludeZones(scene, {{Point(1, 2), Point(30, 40)}, {Point(5, 6)}});
  ::testing::internal::CaptureStdout();
  scene.Print();
  const std::string zoned = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(zoned.find("   MaxObjectSize:    5,  10    900,9000\n"), std::string::npos);
  EXPECT_NE(zoned.find("   Exclude zones: \n        1,2  30,40  \n        5,6  \n" + dashes + "\n"),
            std::string::npos);
}

}  // namespace
}  // namespace analytics
