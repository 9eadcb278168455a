// The stopped vehicle engine in a whole session: scena-runprofile plays a
// raw YUV clip through the YUV file source into the engine, whose payloads
// the tests' payload rule records.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analytics/testing/ChildProcess.h"
#include "analytics/testing/SyntheticScene.h"
#include "stoppedvehicle/StoppedVehicleTypes.h"

namespace {

using analytics::testing::ChildProcess;
using analytics::testing::SceneObject;
using analytics::testing::SyntheticScene;
using namespace std::chrono_literals;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrames = 130;  // 13 s at 10 frames per second

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    char pattern[] = "/tmp/svsession-XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  ~SessionTest() override { std::filesystem::remove_all(dir_); }

  // Writes the clip, runs the profile over it; the payloads the rule saw.
  std::vector<std::vector<char>> Run(SyntheticScene& scene) {
    const std::string clip = dir_ + "/clip.yuv";
    {
      std::ofstream out(clip, std::ios::binary);
      for (int i = 0; i < kFrames; ++i) {
        const auto frame = scene.Next();
        out.write(reinterpret_cast<const char*>(frame.data.data()),
                  static_cast<long>(frame.data.size()));
      }
    }
    const std::string profile = dir_ + "/profile.xml";
    std::ofstream(profile)
        << "<?xml version=\"1.0\"?>\n"
           "<tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
           "xmlns:se=\"urn:vantrel-com:schemas:analytics:1\">\n"
           "<se:MediaSource Type=\"com.vantrel.mediasource.yuvfile\"><tt:Parameters>"
           "<tt:SimpleItem Name=\"Width\" Value=\""
        << kWidth << "\"/><tt:SimpleItem Name=\"Height\" Value=\"" << kHeight
        << "\"/><tt:SimpleItem Name=\"FrameRate\" Value=\"10\"/>"
           "<tt:SimpleItem Name=\"ImageType\" Value=\"S420\"/>"
           "<tt:SimpleItem Name=\"FileName\" Value=\""
        << clip
        << "\"/><tt:SimpleItem Name=\"Repeat\" Value=\"1\"/></tt:Parameters></se:MediaSource>\n"
           "<tt:engines><tt:engine Type=\"com.vantrel.engine.stoppedvehicle\"><tt:Parameters>"
           "<tt:SimpleItem Name=\"AdvancedMode\" Value=\"1\"/>"
           "<tt:SimpleItem Name=\"Sensitivity\" Value=\"5\"/>"
           "<tt:SimpleItem Name=\"SceneType\" Value=\"1\"/>"
           "<tt:ElementItem Name=\"ObjectSizeFilters\">"
           "<tt:Rectangle Name=\"MinSize\"><tt:Point x=\"0\" y=\"8000\"/>"
           "<tt:Point x=\"200\" y=\"8200\"/></tt:Rectangle>"
           "<tt:Rectangle Name=\"MaxSize\"><tt:Point x=\"0\" y=\"0\"/>"
           "<tt:Point x=\"9000\" y=\"9900\"/></tt:Rectangle></tt:ElementItem>"
           "</tt:Parameters></tt:engine></tt:engines>\n"
           "<tt:rules><tt:Rule Type=\"com.vantrel.rule.testpayload\"/></tt:rules>\n"
           "<tt:Extension><se:Profile><tt:Parameters><tt:ElementItem Name=\"ActiveBehaviors\">"
           "<tt:SimpleItem Name=\"com.vantrel.rule.testpayload\" Value=\"1\"/>"
           "</tt:ElementItem></tt:Parameters></se:Profile></tt:Extension>\n"
           "</tt:analytics-profile>\n";
    const std::string payloads = dir_ + "/payloads";
    ChildProcess runner({RUNPROFILE, profile},
                        {std::string("LD_LIBRARY_PATH=") + SESSIONS_DIR,
                         std::string("ANALYTICS_INI=") + TEST_INI, "TAVIK_SETTINGS_LOCALFILE=",
                         "SCENA_TEST_PAYLOADS=" + payloads});
    EXPECT_EQ(runner.Wait(60s), 0) << runner.Stderr();
    std::ifstream in(payloads, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::vector<std::vector<char>> records;
    for (size_t at = 0; at + 4 <= bytes.size();) {
      std::uint32_t size = 0;
      std::memcpy(&size, bytes.data() + at, 4);
      at += 4;
      if (at + size > bytes.size()) {
        ADD_FAILURE() << "truncated record";
        break;
      }
      records.emplace_back(bytes.begin() + static_cast<long>(at),
                           bytes.begin() + static_cast<long>(at + size));
      at += size;
    }
    return records;
  }

  std::string dir_;
};

SyntheticScene Scene() {
  SyntheticScene scene(kWidth, kHeight, 11);
  scene.SetFrameInterval(100);
  scene.SetNoise(3);
  return scene;
}

TEST_F(SessionTest, AStoppedVehicleIsReportedThenAbsorbed) {
  SyntheticScene scene = Scene();
  SceneObject car;
  car.offset = 50;
  car.width = 24;
  car.height = 12;
  car.speed = 40;
  car.appear_ms = 2000;
  car.move_ms = 1500;
  car.stop_ms = 1000000;
  car.contrast = 70;
  scene.AddObject(car);
  const auto truth = scene.ObjectBox(car, 5000);
  const auto records = Run(scene);
  ASSERT_EQ(records.size(), static_cast<size_t>(kFrames));
  bool violation = false, absorbed = false, coloured = false;
  for (const auto& r : records) {
    if (r.empty()) {
      continue;
    }
    ASSERT_EQ(r.size(), sizeof(OutData));
    OutData out;
    std::memcpy(&out, r.data(), sizeof out);
    EXPECT_EQ(out.width, kWidth);
    for (int i = 0; i < out.numMetadataObjs; ++i) {
      const MetadataObject& o = out.objects[i];
      EXPECT_NEAR(o.left * kWidth / 10000, truth.x, 8);
      EXPECT_NEAR(o.top * kHeight / 10000, truth.y, 8);
      violation = violation || o.status == STATUS_VIOLATION;
      if (o.status == STATUS_LONG) {
        EXPECT_TRUE(violation);
        absorbed = true;
      }
      coloured = coloured || o.nColorCluster >= 1;
    }
  }
  EXPECT_TRUE(violation);
  EXPECT_TRUE(absorbed);
  EXPECT_TRUE(coloured);
}

TEST_F(SessionTest, TheSameSceneWithoutTheVehicleGivesNoObject) {
  SyntheticScene scene = Scene();
  const auto records = Run(scene);
  ASSERT_EQ(records.size(), static_cast<size_t>(kFrames));
  int events = 0;
  for (const auto& r : records) {
    if (r.empty()) {
      continue;
    }
    OutData out;
    ASSERT_EQ(r.size(), sizeof out);
    std::memcpy(&out, r.data(), sizeof out);
    EXPECT_EQ(out.numMetadataObjs, 0);
    events += out.numMetadataEvents;
  }
  EXPECT_EQ(events, 2);  // the build's start and end
}

}  // namespace
