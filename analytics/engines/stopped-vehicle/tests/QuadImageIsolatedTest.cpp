// The quad image file at its fixed path, inside a private /tmp: a grey
// picture of the frame size whose lower-left quadrant is the learned
// background at half size.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "ParametersTable.h"
#include "Plugin.h"
#include "analytics/MediaFrame.h"
#include "analytics/QuadImageFile.h"
#include "analytics/testing/ChildProcess.h"
#include "analytics/testing/SyntheticScene.h"

namespace stoppedvehicle_engine {
namespace {

using analytics::A_OK;
using analytics::AutoRef;
using analytics::testing::ChildProcess;
using namespace std::chrono_literals;

constexpr const char* kTable = R"(<internal_parameters>
  <generateQuadImage>1</generateQuadImage>
  <scenetype key="7"><bgLearn>2</bgLearn></scenetype>
</internal_parameters>)";

constexpr const char* kProfile = R"(<?xml version="1.0"?>
<tt:analytics-profile xmlns:tt="http://www.onvif.org/ver10/schema" xmlns:se="urn:vantrel-com:schemas:analytics:1">
  <tt:engines><tt:engine Type="com.vantrel.engine.stoppedvehicle"><tt:Parameters>
    <tt:SimpleItem Name="AdvancedMode" Value="1"/>
    <tt:SimpleItem Name="SceneType" Value="1"/>
  </tt:Parameters></tt:engine></tt:engines><tt:rules/>
</tt:analytics-profile>)";

TEST(QuadImageIsolatedTest, TheQuadFileShowsTheLearnedBackground) {
  const std::string table = "/tmp/quad-table.xml";
  std::ofstream(table) << kTable;
  std::filesystem::remove(analytics::QuadImageFile::kJpegFilePath);
  AutoRef<Plugin> plugin(new Plugin());
  ParametersTable::Instance().LoadTable(table);
  ASSERT_EQ(plugin->SetConfiguration(kProfile), A_OK);
  ASSERT_EQ(plugin->SetResolution(320, 240), A_OK);
  ASSERT_EQ(plugin->Start(), A_OK);
  analytics::testing::SyntheticScene scene(320, 240, 21);
  scene.SetFrameInterval(100);
  scene.SetNoise(2);
  for (unsigned long id = 1; id <= 40; ++id) {
    const auto f = scene.Next();
    analytics::MediaFrame frame(id,
                                analytics::TimeStamp(static_cast<time_t>(f.time_ms / 1000),
                                                     static_cast<suseconds_t>(f.time_ms % 1000 * 1000)),
                                analytics::kYCC420SP);
    frame.Data(f.data.size(), const_cast<std::uint8_t*>(f.data.data()));
    ASSERT_EQ(plugin->OnMediaFrame(frame), A_OK);
  }
  ASSERT_EQ(plugin->Stop(), A_OK);

  ChildProcess probe({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                      "stream=width,height,pix_fmt", "-of", "csv=p=0",
                      analytics::QuadImageFile::kJpegFilePath},
                     {});
  ASSERT_EQ(probe.Wait(30s), 0) << probe.Stderr();
  EXPECT_EQ(probe.Stdout(), "320,240,gray\n");
  const std::string raw = "/tmp/quad.gray";
  ChildProcess decode({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i",
                       analytics::QuadImageFile::kJpegFilePath, "-f", "rawvideo", "-pix_fmt",
                       "gray", raw},
                      {});
  ASSERT_EQ(decode.Wait(30s), 0) << decode.Stderr();
  std::ifstream in(raw, std::ios::binary);
  const std::vector<unsigned char> picture((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
  ASSERT_EQ(picture.size(), 320u * 240u);
  const auto& background = scene.Background();
  long difference = 0;
  for (int r = 0; r < 120; ++r) {
    for (int c = 0; c < 160; ++c) {
      difference += std::abs(picture[(120 + r) * 320 + c] - background[(2 * r) * 320 + 2 * c]);
    }
  }
  EXPECT_LT(difference / (120 * 160), 8);
  // The upper-left quadrant is the motion mask of a still scene: dark.
  long motion = 0;
  for (int r = 0; r < 120; ++r) {
    for (int c = 0; c < 160; ++c) {
      motion += picture[r * 320 + c];
    }
  }
  EXPECT_LT(motion / (120 * 160), 20);
}

}  // namespace
}  // namespace stoppedvehicle_engine
