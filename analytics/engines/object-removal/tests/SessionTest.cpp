// The object removal engine in a whole session: scena-runprofile plays a raw
// YUV clip of a picture taken away from a wall through the YUV file source
// into the engine, whose payloads the tests' payload rule records.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analytics/testing/ChildProcess.h"
#include "objectremoval/ObjectRemovalCore.h"

namespace {

using namespace objectremoval;
using analytics::testing::ChildProcess;
using namespace std::chrono_literals;

constexpr int kWidth = 160;
constexpr int kHeight = 120;

std::vector<uint8_t> Wall(bool picture) {
  std::vector<uint8_t> f(kWidth * kHeight * 3 / 2, 128);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int v = 100 + ((x / 6 + y / 6) % 2) * 30;
      if (picture && x >= 40 && x < 90 && y >= 30 && y < 80) {
        const bool border = x < 44 || x >= 86 || y < 34 || y >= 76;
        v = border ? 20 : ((x / 8 + y / 8) % 2 ? 230 : 60);
      }
      f[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(v);
    }
  }
  return f;
}

class ObjectRemovalSessionTest : public ::testing::Test {
 protected:
  ObjectRemovalSessionTest() {
    char pattern[] = "/tmp/orsession-XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  ~ObjectRemovalSessionTest() override { std::filesystem::remove_all(dir_); }

  // Writes the clip (the picture for `with` frames, then the bare wall for
  // `without`), runs the profile over it; the payloads the rule saw.
  std::vector<std::vector<char>> Run(int with, int without) {
    const std::string clip = dir_ + "/clip.yuv";
    {
      std::ofstream out(clip, std::ios::binary);
      const auto a = Wall(true);
      const auto b = Wall(false);
      for (int i = 0; i < with + without; ++i) {
        const auto& f = i < with ? a : b;
        out.write(reinterpret_cast<const char*>(f.data()), static_cast<long>(f.size()));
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
           "<tt:engines><tt:engine Type=\"com.vantrel.engine.objectremoval\"><tt:Parameters>"
           "<tt:SimpleItem Name=\"AdvancedMode\" Value=\"1\"/>"
           "<tt:SimpleItem Name=\"Sensitivity\" Value=\"5\"/>"
           "<tt:ElementItem Name=\"Regions\"><tt:ElementItem Name=\"Wall\">"
           "<tt:SimpleItem Name=\"AlarmDelay\" Value=\"3\"/>"
           "<tt:SimpleItem Name=\"DwellTime\" Value=\"30\"/><tt:Polygon>"
           "<tt:Point x=\"1887\" y=\"1681\"/><tt:Point x=\"6289\" y=\"1681\"/>"
           "<tt:Point x=\"6289\" y=\"7563\"/><tt:Point x=\"1887\" y=\"7563\"/>"
           "</tt:Polygon></tt:ElementItem></tt:ElementItem>"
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

TEST_F(ObjectRemovalSessionTest, PictureTakenAwayRaisesTheZone) {
  const auto records = Run(60, 70);
  ASSERT_EQ(records.size(), 130u);
  int events = 0, raised = 0;
  for (const auto& r : records) {
    if (r.empty()) {
      continue;
    }
    ASSERT_EQ(r.size(), sizeof(OutData));
    OutData out;
    std::memcpy(&out, r.data(), sizeof out);
    events += out.numMetadataEvents;
    if (out.zoneStatus[0] == ZONE_TRIGGERED) {
      ++raised;
      ASSERT_GE(out.numMetadataObjs, 1);
      const Rect& box = out.outObj[out.zoneTriggeredObjects[0][0]].box;
      EXPECT_LE(box.x1 * kWidth / 10000, 90);
      EXPECT_GE(box.x2 * kWidth / 10000, 40);
    }
  }
  EXPECT_EQ(events, 2);  // the learning's start and end
  EXPECT_GE(raised, 5);
}

TEST_F(ObjectRemovalSessionTest, AStillPictureRaisesNothing) {
  const auto records = Run(130, 0);
  ASSERT_EQ(records.size(), 130u);
  for (const auto& r : records) {
    if (r.empty()) {
      continue;
    }
    OutData out;
    ASSERT_EQ(r.size(), sizeof out);
    std::memcpy(&out, r.data(), sizeof out);
    EXPECT_EQ(out.numMetadataObjs, 0);
    EXPECT_EQ(out.zoneStatus[0], 0);
  }
}

}  // namespace
