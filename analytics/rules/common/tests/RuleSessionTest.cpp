#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analytics/testing/ChildProcess.h"
#include "analytics/testing/ModuleLog.h"

namespace {

using analytics::testing::ChildProcess;
using analytics::testing::ModuleLog;
using namespace std::chrono_literals;

// Each rule in a session: the profile names the scene analyzer (here the
// tests' stand-in), the rule and the recording sink; 10 frames of a clip
// drive them through scena-runprofile.
TEST(RuleSessionTest, EachRuleComesWithItsEngineAndDeliversToTheSink) {
  const std::string line =
      "<tt:ElementItem Name=\"Region\"><tt:Line><tt:Point x=\"1000\" y=\"5000\"/>"
      "<tt:Point x=\"9000\" y=\"5000\"/></tt:Line></tt:ElementItem>";
  const std::string polygon =
      "<tt:ElementItem Name=\"Region\"><tt:Polygon><tt:Point x=\"100\" y=\"100\"/>"
      "<tt:Point x=\"9900\" y=\"100\"/><tt:Point x=\"9900\" y=\"9900\"/>"
      "<tt:Point x=\"100\" y=\"9900\"/></tt:Polygon></tt:ElementItem>";
  auto item = [](const char* name, int value) {
    return std::string("<tt:SimpleItem Name=\"") + name + "\" Value=\"" + std::to_string(value) +
           "\"/>";
  };
  const struct {
    std::string rule;
    std::string parameters;
  } kCases[] = {
      {"objectcounting", item("EnableAlarm", 1) + item("Direction", 0) + line},
      {"adaptivemotion", item("EnableAlarm", 1) + item("Direction", 0) + line},
      {"loiteringdetection", item("EnableAlarm", 1) + item("DelayBeforeAlarm", 0) + polygon},
      {"camerasabotage", item("AlarmDelay", 0)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rule);
    const std::string id = "com.vantrel.rule." + c.rule;
    ModuleLog log;
    char pattern[] = "/tmp/rule-session-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    {
      std::ofstream clip(dir + "/clip.yuv", std::ios::binary);
      clip << std::string(32 * 16 * 3 / 2 * 10, '\x80');
    }
    std::ofstream(dir + "/profile.xml")
        << "<?xml version=\"1.0\"?>\n"
           "<tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
           "xmlns:se=\"urn:vantrel-com:schemas:analytics:1\">\n"
           "<se:MediaSource Type=\"com.vantrel.mediasource.yuvfile\"><tt:Parameters>"
           "<tt:SimpleItem Name=\"Width\" Value=\"32\"/><tt:SimpleItem Name=\"Height\" Value=\"16\"/>"
           "<tt:SimpleItem Name=\"FrameRate\" Value=\"100\"/>"
           "<tt:SimpleItem Name=\"ImageType\" Value=\"S420\"/>"
           "<tt:SimpleItem Name=\"FileName\" Value=\""
        << dir
        << "/clip.yuv\"/><tt:SimpleItem Name=\"Repeat\" Value=\"1\"/></tt:Parameters>"
           "</se:MediaSource>\n"
           "<tt:engines><tt:engine Type=\"com.vantrel.engine.sceneanalyzer\"/></tt:engines>\n"
           "<tt:rules><tt:Rule Type=\""
        << id << "\" Name=\"Gate\"><tt:Parameters>" << c.parameters
        << "</tt:Parameters></tt:Rule></tt:rules>\n"
           "<se:eventSink Type=\"com.vantrel.eventsink.testrecording\"/>\n"
           "<tt:Extension><se:Profile><tt:Parameters><tt:ElementItem Name=\"ActiveBehaviors\">"
           "<tt:SimpleItem Name=\""
        << id
        << "\" Value=\"1\"/></tt:ElementItem></tt:Parameters></se:Profile></tt:Extension>\n"
           "</tt:analytics-profile>\n";
    ChildProcess runner({RUNPROFILE, dir + "/profile.xml"},
                        {std::string("LD_LIBRARY_PATH=") + SESSIONS_DIR,
                         std::string("ANALYTICS_INI=") + TEST_INI, "TAVIK_SETTINGS_LOCALFILE="});
    EXPECT_EQ(runner.Wait(30s), 0) << runner.Stderr();
    // The engine came with the rule, which it feeds.
    EXPECT_EQ(log.Matching("engine.sceneanalyzer Connect " + id).size(), 1u);
    EXPECT_EQ(log.Matching("engine.sceneanalyzer OnMediaFrame").size(), 10u);
    const auto events = log.Matching("eventsink.testrecording OnEvent");
    ASSERT_GE(events.size(), 1u);
    EXPECT_EQ(events[0].find("eventsink.testrecording OnEvent " + id + " Gate "), 0u) << events[0];
    std::filesystem::remove_all(dir);
  }
}

// The ONVIF metadata rule in a session: the session connects it to the
// recording sink through the ONVIF metadata pair; one document per frame,
// whose one object follows the stand-in's moving box.
TEST(RuleSessionTest, OnvifMetadataRuleFeedsTheSinkOneDocumentPerFrame) {
  ModuleLog log;
  char pattern[] = "/tmp/rule-session-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  {
    std::ofstream clip(dir + "/clip.yuv", std::ios::binary);
    clip << std::string(32 * 16 * 3 / 2 * 10, '\x80');
  }
  std::ofstream(dir + "/profile.xml")
      << "<?xml version=\"1.0\"?>\n"
         "<tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
         "xmlns:se=\"urn:vantrel-com:schemas:analytics:1\">\n"
         "<se:MediaSource Type=\"com.vantrel.mediasource.yuvfile\"><tt:Parameters>"
         "<tt:SimpleItem Name=\"Width\" Value=\"32\"/><tt:SimpleItem Name=\"Height\" Value=\"16\"/>"
         "<tt:SimpleItem Name=\"FrameRate\" Value=\"100\"/>"
         "<tt:SimpleItem Name=\"ImageType\" Value=\"S420\"/>"
         "<tt:SimpleItem Name=\"FileName\" Value=\""
      << dir
      << "/clip.yuv\"/><tt:SimpleItem Name=\"Repeat\" Value=\"1\"/></tt:Parameters>"
         "</se:MediaSource>\n"
         "<tt:engines><tt:engine Type=\"com.vantrel.engine.sceneanalyzer\"/></tt:engines>\n"
         "<tt:rules><tt:Rule Type=\"com.vantrel.rule.onvifmetadata\"/></tt:rules>\n"
         "<se:eventSink Type=\"com.vantrel.eventsink.testrecording\"/>\n"
         "<tt:Extension><se:Profile><tt:Parameters><tt:ElementItem Name=\"ActiveBehaviors\">"
         "<tt:SimpleItem Name=\"com.vantrel.rule.onvifmetadata\" Value=\"1\"/>"
         "</tt:ElementItem></tt:Parameters></se:Profile></tt:Extension>\n"
         "</tt:analytics-profile>\n";
  ChildProcess runner({RUNPROFILE, dir + "/profile.xml"},
                      {std::string("LD_LIBRARY_PATH=") + SESSIONS_DIR,
                       std::string("ANALYTICS_INI=") + TEST_INI, "TAVIK_SETTINGS_LOCALFILE="});
  EXPECT_EQ(runner.Wait(30s), 0) << runner.Stderr();
  const auto documents = log.Matching("eventsink.testrecording OnOnvifMetadata");
  ASSERT_EQ(documents.size(), 10u);
  for (size_t k = 0; k < documents.size(); ++k) {
    const int top = 9500 - static_cast<int>(k) * 1000 - 200;
    EXPECT_NE(documents[k].find("<tt:Object ObjectId=\"1\"><tt:Appearance><tt:Shape>"
                                "<tt:BoundingBox left=\"4800\" top=\"" +
                                std::to_string(top) + "\""),
              std::string::npos)
        << documents[k];
    EXPECT_NE(documents[k].find("<sceneStatus>large motion</sceneStatus>"), std::string::npos);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
