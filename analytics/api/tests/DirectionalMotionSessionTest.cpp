// A profile made from converted directional motion documents runs in a
// session (scena-runprofile, the tests' repository): the YUV file source, the
// engine the stand-in rule depends on, and the tests' plain rule, which hears
// every engine and records the engine's payloads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EngineRuleTesting.h"
#include "analytics/engines/DirectionalMotionOutData.h"
#include "analytics/testing/ChildProcess.h"
#include "analytics/testing/ModuleLog.h"
#include "conversion/DirectionalMotionConverter.h"
#include "profilemanager/ProfileDoc.h"

namespace profile_conversion {
namespace {

using analytics::testing::ChildProcess;
using analytics::testing::ModuleLog;
using namespace scena_api_testing;
using namespace std::chrono_literals;

constexpr const char* kId = "com.vantrel.rule.directionalmotion";
constexpr const char* kUrn = "urn:vantrel-com:AlgorithmId:DirectionalMotion:1";
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrames = 10;

size_t Count(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// The payload records of the file the tests' rules append to.
std::vector<std::vector<char>> Records(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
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

class DirectionalMotionSessionTest : public ::testing::Test {
 protected:
  DirectionalMotionSessionTest() {
    char pattern[] = "/tmp/dmsession-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    std::ofstream(dir_ + "/clip.yuv", std::ios::binary)
        << std::string(kWidth * kHeight * 3 / 2 * kFrames, '\x80');
  }
  ~DirectionalMotionSessionTest() override { std::filesystem::remove_all(dir_); }

  // The profile of the tests' plain rule with the converted behaviour stored
  // as the profile manager stores it: the rule modules with the active flag
  // the conversion reported, and the engine configuration.
  std::string MakeProfile(const char* active) {
    const std::string path = dir_ + "/profile.xml";
    std::ofstream(path)
        << "<?xml version=\"1.0\"?>\n<tt:analytics-profile "
           "xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
           "xmlns:se=\"urn:vantrel-com:schemas:analytics:1\">\n"
           "<se:MediaSource Type=\"com.vantrel.mediasource.yuvfile\"><tt:Parameters>"
           "<tt:SimpleItem Name=\"Width\" Value=\""
        << kWidth << "\"/><tt:SimpleItem Name=\"Height\" Value=\"" << kHeight
        << "\"/><tt:SimpleItem Name=\"FrameRate\" Value=\"100\"/>"
           "<tt:SimpleItem Name=\"ImageType\" Value=\"S420\"/>"
           "<tt:SimpleItem Name=\"FileName\" Value=\""
        << dir_
        << "/clip.yuv\"/><tt:SimpleItem Name=\"Repeat\" Value=\"1\"/></tt:Parameters>"
           "</se:MediaSource>\n<tt:engines/>\n"
           "<tt:rules><tt:Rule Type=\"com.vantrel.rule.testplain\" Name=\"Payloads\"/></tt:rules>\n"
           "<tt:Extension><se:Profile><tt:Parameters><tt:ElementItem Name=\"ActiveBehaviors\">"
           "<tt:SimpleItem Name=\"com.vantrel.rule.testplain\" Value=\"1\"/>"
           "</tt:ElementItem></tt:Parameters></se:Profile></tt:Extension>\n"
           "</tt:analytics-profile>\n";
    DirectionalMotionConverter converter;
    ProfileParameters params;
    const std::string onvif = converter.FromVantrelToOnvif(
        Behavior(kUrn, std::string("active=\"") + active + "\"",
                 Rois("<roi><name>Door</name><enable>1</enable><direction>2</direction>" +
                      Vertices({{1000, 1000}, {9000, 1000}, {9000, 9000}, {1000, 9000}}) +
                      "</roi><roi><name>Off</name><enable>0</enable>" +
                      Vertices({{1000, 1000}, {5000, 1000}, {5000, 5000}}) +
                      "</roi><roi><name>Hall</name><enable>1</enable>" +
                      Vertices({{100, 5000}, {9900, 5000}}) + "</roi>")),
        params);
    std::string engine, config;
    EXPECT_FALSE(onvif.empty());
    EXPECT_TRUE(converter.AdditionalComponent(engine, config));
    profilemanager::ProfileDoc doc(path);
    EXPECT_TRUE(doc.SetRuleConfig(kId, onvif));
    doc.SetActiveStatus(kId, params.Active());
    EXPECT_TRUE(doc.SetEngineConfig(engine, config));
    EXPECT_TRUE(doc.Save(""));
    return path;
  }

  std::string dir_;
};

TEST_F(DirectionalMotionSessionTest, TheStandInBringsItsEngineWhichTakesTheZonesAndTheFrames) {
  ModuleLog log;
  const std::string payloads = dir_ + "/payloads";
  ChildProcess runner(
      {RUNPROFILE, MakeProfile("1")},
      {std::string("LD_LIBRARY_PATH=") + SESSIONS_DIR, std::string("ANALYTICS_INI=") + TEST_INI,
       "TAVIK_SETTINGS_LOCALFILE=", "SCENA_TEST_PAYLOADS=" + payloads});
  ASSERT_EQ(runner.Wait(60s), 0) << runner.Stderr();
  const std::string out = runner.Stdout();

  // Every frame reached the engine, whose metadata reached the plain rule.
  EXPECT_EQ(log.Matching("rule.testplain OnMetadata com.vantrel.engine.directionalmotion").size(),
            static_cast<size_t>(kFrames));
  const auto records = Records(payloads);
  ASSERT_EQ(records.size(), static_cast<size_t>(kFrames));
  // The first is whole (a quiet scene sends empty ones after): the engine
  // watches the two enabled zones.
  ASSERT_EQ(records[0].size(), sizeof(directionalmotion_engine::dirOutData));
  directionalmotion_engine::dirOutData first;
  std::memcpy(&first, records[0].data(), sizeof first);
  EXPECT_EQ(std::string(first.zoneName[0]), "Door");
  EXPECT_EQ(std::string(first.zoneName[1]), "Hall");
  EXPECT_EQ(std::string(first.zoneName[2]), "");

  // Stopped and released with the session: each plug-in went once it was
  // made.
  for (const char* name : {"directionalmotion engine", "directionalmotion rule"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Count(out, std::string("Plugin::Plugin() - IPlugin implementation by ") + name), 1u);
    EXPECT_EQ(Count(out, std::string("Plugin::~Plugin() - IPlugin implementation by ") + name), 1u);
  }
  EXPECT_FALSE(log.Matching("rule.testplain Stop").empty());
  EXPECT_EQ(log.Matching("rule.testplain Destroyed").size(), 1u);
}

TEST_F(DirectionalMotionSessionTest, AnInactiveBehaviourBringsNoEngine) {
  ModuleLog log;
  ChildProcess runner({RUNPROFILE, MakeProfile("0")},
                      {std::string("LD_LIBRARY_PATH=") + SESSIONS_DIR,
                       std::string("ANALYTICS_INI=") + TEST_INI, "TAVIK_SETTINGS_LOCALFILE="});
  ASSERT_EQ(runner.Wait(60s), 0) << runner.Stderr();
  EXPECT_EQ(runner.Stdout().find("IPlugin implementation by directionalmotion"), std::string::npos);
  EXPECT_TRUE(log.Matching("OnMetadata com.vantrel.engine.directionalmotion").empty());
  EXPECT_EQ(log.Matching("rule.testplain Start").size(), 1u);
}

}  // namespace
}  // namespace profile_conversion
