// The abandoned object engine in a whole session: scena-runprofile plays a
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
#include "abandonedobject/AbandonedObjectTypes.h"

namespace {

using namespace abandonedobject;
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
    char pattern[] = "/tmp/aosession-XXXXXX";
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
           "<tt:engines><tt:engine Type=\"com.vantrel.engine.abandonedobject\"><tt:Parameters>"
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

TEST_F(SessionTest, ABagLeftBehindIsReportedWhileItStays) {
  SyntheticScene scene = Scene();
  SceneObject bag;
  bag.offset = 50;
  bag.width = 20;
  bag.height = 16;
  bag.speed = 40;
  bag.appear_ms = 2500;
  bag.move_ms = 1500;
  bag.stop_ms = 1000000;
  bag.contrast = 70;
  scene.AddObject(bag);
  const auto truth = scene.ObjectBox(bag, 6000);
  const auto records = Run(scene);
  ASSERT_EQ(records.size(), static_cast<size_t>(kFrames));
  int id = 0, abandoned = 0;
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
      if (o.status != STATUS_LONG) {
        continue;
      }
      EXPECT_NEAR(o.left * kWidth / 10000, truth.x, 8);
      EXPECT_NEAR(o.top * kHeight / 10000, truth.y, 8);
      id = id == 0 ? o.id : id;
      EXPECT_EQ(o.id, id);
      ++abandoned;
    }
  }
  EXPECT_GE(abandoned, 5);
}

TEST_F(SessionTest, AnEmptySceneGivesNoObject) {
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
  EXPECT_EQ(events, 2);  // the learning's start and end
}

}  // namespace
