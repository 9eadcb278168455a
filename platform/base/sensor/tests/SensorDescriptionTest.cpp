#include "tavik/platform/SensorDescription.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using tavik::platform::SensorDescription;
using tavik::platform::SensorDescriptionError;

TEST(SensorDescriptionTest, ReadsEverySectionOverTheDefaults) {
  const auto d = SensorDescription::Parse(
      "; a 4K sensor with a border\n"
      "[sensor]\nwidth = 3840\nheight=2160\n  frame_rate_milli_hz = 25000  \n\n"
      "[border]\nx0 = 8\ny0 = 4\ndx1 = -8\ndy1 = -4\n"
      "# the scene\n[scene]\nseed = 4294967295\nobjects = 0\nbackground = checker\n",
      "t.ini");
  EXPECT_EQ(d.width, 3840u);
  EXPECT_EQ(d.height, 2160u);
  EXPECT_EQ(d.frame_rate_milli_hz, 25000u);
  EXPECT_EQ(d.x0, 8);
  EXPECT_EQ(d.y0, 4);
  EXPECT_EQ(d.dx1, -8);
  EXPECT_EQ(d.dy1, -4);
  EXPECT_EQ(d.scene_seed, 4294967295u);
  EXPECT_EQ(d.scene_objects, 0u);
  EXPECT_EQ(d.scene_extra.at("background"), "checker");

  const auto empty = SensorDescription::Parse("", "empty");
  EXPECT_EQ(empty.width, 1920u);
  EXPECT_EQ(empty.height, 1080u);
  EXPECT_EQ(empty.frame_rate_milli_hz, 30000u);
  EXPECT_EQ(empty.x0 + empty.y0 + empty.dx1 + empty.dy1, 0);
}

TEST(SensorDescriptionTest, RefusesWhatItCannotDescribe) {
  const struct {
    const char* text;
    const char* error;
  } kCases[] = {
      {"[sensor]\nwidth = 1920\nwidth = 1280\n", "t.ini:3: width: given twice in [sensor]"},
      {"[lens]\n", "t.ini:1: unknown section [lens]"},
      {"[sensor]\nzoom = 2\n", "t.ini:2: unknown key zoom in [sensor]"},
      {"width = 1920\n", "t.ini:1: width: outside any section"},
      {"[sensor]\nwidth\n", "t.ini:2: expected key = value"},
      {"[sensor\n", "t.ini:1: unclosed section header"},
      {"[sensor]\nwidth = 19x0\n", "t.ini:2: width: \"19x0\" is no decimal integer"},
      {"[sensor]\nwidth = 8\n", "t.ini:2: width: 8 is outside 16 to 16384"},
      {"[sensor]\nheight = 99999999999999999999\n", "is outside 16 to 16384"},
      {"[sensor]\nframe_rate_milli_hz =\n", "t.ini:2: frame_rate_milli_hz: no value"},
      {"[border]\ndx1 = 4\n", "t.ini:2: dx1: 4 is outside -16384 to 0"},
      {"[sensor]\nwidth = 16\n[border]\nx0 = 10\ndx1 = -6\n", "the border leaves no usable area"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    try {
      SensorDescription::Parse(c.text, "t.ini");
      ADD_FAILURE() << "accepted";
    } catch (const SensorDescriptionError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

TEST(SensorDescriptionTest, TheEnvironmentNamesTheFile) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("sensor-" + std::to_string(::getpid()) + ".ini");
  std::ofstream(path) << "[sensor]\nwidth = 640\nheight = 480\n";
  ::setenv(tavik::platform::kSensorDescriptionVariable, path.c_str(), 1);
  EXPECT_EQ(SensorDescription::FromEnvironment().width, 640u);
  ::setenv(tavik::platform::kSensorDescriptionVariable, "", 1);
  EXPECT_EQ(SensorDescription::FromEnvironment().width, 1920u);
  std::filesystem::remove(path);
  ::setenv(tavik::platform::kSensorDescriptionVariable, path.c_str(), 1);
  EXPECT_THROW(SensorDescription::FromEnvironment(), SensorDescriptionError);
  ::unsetenv(tavik::platform::kSensorDescriptionVariable);
}

}  // namespace
