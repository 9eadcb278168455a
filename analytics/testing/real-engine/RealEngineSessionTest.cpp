// Whole sessions with the real scene analyzer: scena-runprofile plays a
// synthetic clip through the YUV file source into the engine, the region
// rules and the ONVIF metadata rule; their events reach the rule tester, the
// alarm sink's event FIFO and the recording sink, and the ONVIF documents the
// recording sink.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "analytics/testing/ChildProcess.h"
#include "analytics/testing/ModuleLog.h"
#include "analytics/testing/SyntheticScene.h"
#include "tavik/hadrel/EventBlock.h"
#include "tavik/hadrel/EventText.h"

namespace {

using analytics::testing::ChildProcess;
using analytics::testing::ModuleLog;
using analytics::testing::SceneObject;
using analytics::testing::SyntheticScene;
using namespace std::chrono_literals;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kIntervalMs = 50;  // FrameRate 20

std::string Item(const char* name, int value) {
  return std::string("<tt:SimpleItem Name=\"") + name + "\" Value=\"" + std::to_string(value) +
         "\"/>";
}

// A line across the middle of the picture, left to right.
const std::string kMiddleLine =
    "<tt:ElementItem Name=\"Region\"><tt:Line><tt:Point x=\"500\" y=\"5000\"/>"
    "<tt:Point x=\"9500\" y=\"5000\"/></tt:Line></tt:ElementItem>";
const std::string kWholePicture =
    "<tt:ElementItem Name=\"Region\"><tt:Polygon><tt:Point x=\"100\" y=\"100\"/>"
    "<tt:Point x=\"9900\" y=\"100\"/><tt:Point x=\"9900\" y=\"9900\"/>"
    "<tt:Point x=\"100\" y=\"9900\"/></tt:Polygon></tt:ElementItem>";

struct Rule {
  std::string type;  // after "com.vantrel.rule."
  std::string name;
  std::string parameters;
};

// What one run left behind.
struct Outcome {
  int exitCode = -1;
  std::string report;                  // the rule tester's
  std::vector<std::string> events;     // "<rule id> <name>" as the recording sink saw them
  std::vector<std::string> documents;  // ONVIF documents, one line each
  std::vector<std::string> alarms;     // the alarm sink's "analyticAlarm" texts
  std::string output;
};

class RealEngineSessionTest : public ::testing::Test {
 protected:
  RealEngineSessionTest() {
    char pattern[] = "/tmp/real-engine-XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  ~RealEngineSessionTest() override { std::filesystem::remove_all(dir_); }

  // A scene of the test's own size and pace.
  static SyntheticScene Scene() {
    SyntheticScene scene(kWidth, kHeight, 7);
    scene.SetFrameInterval(kIntervalMs);
    scene.SetNoise(3);
    return scene;
  }

  // A person-sized object that walks down through the middle of the picture
  // once the background is learned.
  static SceneObject Walker() {
    SceneObject o;
    o.edge = analytics::testing::Edge::kTop;
    o.offset = 150;
    o.width = 26;
    o.height = 64;
    o.speed = 400;
    o.appear_ms = 1500;
    o.contrast = 70;
    return o;
  }

  Outcome Run(SyntheticScene& scene, int frames, const std::vector<Rule>& rules,
              const std::string& reference) {
    {
      std::ofstream clip(dir_ + "/clip.yuv", std::ios::binary);
      for (int i = 0; i < frames; ++i) {
        const auto frame = scene.Next();
        clip.write(reinterpret_cast<const char*>(frame.data.data()),
                   static_cast<std::streamsize>(frame.data.size()));
      }
    }
    std::ofstream(dir_ + "/reference.xml") << reference;
    std::string ruleText, active;
    for (const Rule& r : rules) {
      ruleText += "<tt:Rule Type=\"com.vantrel.rule." + r.type + "\" Name=\"" + r.name +
                  "\"><tt:Parameters>" + r.parameters + "</tt:Parameters></tt:Rule>";
      active += "<tt:SimpleItem Name=\"com.vantrel.rule." + r.type + "\" Value=\"1\"/>";
    }
    std::ofstream(dir_ + "/profile.xml")
        << "<?xml version=\"1.0\"?>\n"
           "<tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
           "xmlns:se=\"urn:vantrel-com:schemas:analytics:1\">\n"
           "<se:MediaSource Type=\"com.vantrel.mediasource.yuvfile\"><tt:Parameters>"
        << Item("Width", kWidth) << Item("Height", kHeight) << Item("FrameRate", 1000 / kIntervalMs)
        << "<tt:SimpleItem Name=\"ImageType\" Value=\"S420\"/>"
           "<tt:SimpleItem Name=\"StartTime\" Value=\"2013-05-01 10:00:00\"/>"
           "<tt:SimpleItem Name=\"FileName\" Value=\""
        << dir_ << "/clip.yuv\"/>" << Item("Repeat", 1)
        << "</tt:Parameters></se:MediaSource>\n"
           "<tt:engines><tt:engine Type=\"com.vantrel.engine.sceneanalyzer\"/></tt:engines>\n"
           "<tt:rules>"
        << ruleText
        << "</tt:rules>\n"
           "<se:eventSink Type=\"com.vantrel.eventsink.ruletester\"><tt:Parameters>"
           "<tt:SimpleItem Name=\"ReferenceFile\" Value=\""
        << dir_ << "/reference.xml\"/><tt:SimpleItem Name=\"OutputFile\" Value=\"" << dir_
        << "/report.xml\"/></tt:Parameters></se:eventSink>\n"
           "<se:eventSink Type=\"com.vantrel.eventsink.tessvaralarm\"/>\n"
           "<se:eventSink Type=\"com.vantrel.eventsink.testrecording\"/>\n"
           "<tt:Extension><se:Profile><tt:Parameters>"
           "<tt:SimpleItem Name=\"Name\" Value=\"Lobby\"/>"
           "<tt:ElementItem Name=\"ActiveBehaviors\">"
        << active
        << "</tt:ElementItem></tt:Parameters></se:Profile></tt:Extension>\n"
           "</tt:analytics-profile>\n";
    ::mkfifo("/var/run/hadrel.pipe", 0666);
    const int fifo = ::open("/var/run/hadrel.pipe", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fifo, 0);
    // The FIFO holds 64 KiB: enough for the few alarms of a run.
    ModuleLog log;
    ChildProcess runner(
        {RUNPROFILE, dir_ + "/profile.xml"},
        {std::string("LD_LIBRARY_PATH=") + SESSIONS_DIR, std::string("ANALYTICS_INI=") + REAL_INI,
         "TAVIK_SETTINGS_LOCALFILE=", "TZ=UTC", "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent"});
    Outcome outcome;
    outcome.exitCode = runner.Wait(60s).value_or(-1);
    outcome.output = runner.Stdout() + runner.Stderr();
    std::ifstream in(dir_ + "/report.xml");
    outcome.report.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    for (const std::string& line : log.Matching("eventsink.testrecording OnEvent ")) {
      // "<sink> OnEvent <id> <name> <time>": the id and the name.
      const std::string rest = line.substr(line.find("OnEvent ") + 8);
      outcome.events.push_back(rest);
    }
    outcome.documents = log.Matching("eventsink.testrecording OnOnvifMetadata");
    tavik::hadrel::EventBlockReader reader;
    auto next = [fifo]() -> std::optional<char> {
      char ch;
      return ::read(fifo, &ch, 1) == 1 ? std::optional<char>(ch) : std::nullopt;
    };
    while (auto block = reader.ReadBlock(next)) {
      outcome.alarms.push_back(tavik::hadrel::UnescapeEventText(block->data["analyticAlarm"]));
    }
    ::close(fifo);
    ::unlink("/var/run/hadrel.pipe");
    return outcome;
  }

  std::string dir_;
};

// The rule tester's reference: (rule, name, seconds after 10:00:00, active).
struct Expected {
  const char* rule;
  const char* name;
  int second;
  bool active;
};

std::string Reference(const std::vector<Expected>& events) {
  std::string text = "<reference>";
  for (const Expected& e : events) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2013-05-01 10:00:%02d", e.second);
    text += std::string("<event id=\"com.vantrel.rule.") + e.rule + "\"><name>" + e.name +
            "</name><timestamp>" + stamp + "</timestamp><active>" + (e.active ? "true" : "false") +
            "</active></event>";
  }
  return text + "</reference>";
}

const Rule kCounting{"objectcounting", "Gate",
                     Item("EnableAlarm", 1) + Item("Direction", 3) + kMiddleLine};
const Rule kTripwire{"adaptivemotion", "Tripwire",
                     Item("EnableAlarm", 1) + Item("Direction", 3) + kMiddleLine};
const Rule kLoitering{"loiteringdetection", "Hall",
                      Item("EnableAlarm", 1) + Item("DelayBeforeAlarm", 0) + kWholePicture};
const Rule kSabotage{"camerasabotage", "Lens", Item("AlarmDelay", 0)};
const Rule kMetadata{"onvifmetadata", "Stream", ""};

// The walker crosses the middle line in the watched direction and stays in
// the watched area; later the lens is covered. Each rule raises its alarm,
// which its clearing ends; the tester's report passes and every alarm reaches
// the event FIFO.
TEST_F(RealEngineSessionTest, RegionRulesAlarmOnAWalkerAndACoveredLens) {
  SyntheticScene scene = Scene();
  scene.AddObject(Walker());
  scene.CoverLens(5000, 7000, 20);
  const Outcome o = Run(scene, 160, {kCounting, kTripwire, kLoitering, kSabotage},
                        Reference({{"loiteringdetection", "Hall", 1, true},
                                   {"adaptivemotion", "Tripwire", 1, true},
                                   {"objectcounting", "Gate", 1, true},
                                   {"camerasabotage", "Lens", 5, true},
                                   {"camerasabotage", "Lens", 5, false},
                                   {"camerasabotage", "Lens", 6, true},
                                   {"camerasabotage", "Lens", 6, false},
                                   {"adaptivemotion", "Tripwire", 6, false},
                                   {"objectcounting", "Gate", 6, false},
                                   {"loiteringdetection", "Hall", 7, false}}));
  ASSERT_EQ(o.exitCode, 0) << o.output;
  // The walker is seen while it crosses (1.8 s to 1.95 s), the lens once covered.
  const std::vector<std::string> first = {
      "com.vantrel.rule.loiteringdetection Hall 1367402401.800000",
      "com.vantrel.rule.adaptivemotion Tripwire 1367402401.950000",
      "com.vantrel.rule.objectcounting Gate 1367402401.950000",
      "com.vantrel.rule.camerasabotage Lens 1367402405.500000"};
  ASSERT_GE(o.events.size(), first.size());
  EXPECT_EQ(std::vector<std::string>(o.events.begin(), o.events.begin() + 4), first);
  EXPECT_NE(o.report.find("status=\"pass\""), std::string::npos) << o.report;
  EXPECT_NE(o.report.find("expected=\"10\" received=\"10\""), std::string::npos) << o.report;
  ASSERT_EQ(o.alarms.size(), o.events.size());
  for (const char* msgId : {"838880802", "838880800", "570445347"}) {
    bool found = false;
    for (const std::string& alarm : o.alarms) {
      found = found || alarm.find(std::string("<msgId>") + msgId + "</msgId>") != std::string::npos;
    }
    EXPECT_TRUE(found) << msgId;
  }
  EXPECT_NE(o.alarms[0].find("name=\"Lobby\""), std::string::npos) << o.alarms[0];
}

// Nothing moves, or the walker crosses against the watched direction: no
// rule raises anything, the tester's report passes against an empty
// reference, the FIFO stays empty and a static scene gives no ONVIF document.
TEST_F(RealEngineSessionTest, StillSceneOrWrongDirectionGivesNoAlarm) {
  {
    SCOPED_TRACE("still scene");
    SyntheticScene scene = Scene();
    const Outcome o =
        Run(scene, 60, {kCounting, kTripwire, kLoitering, kSabotage, kMetadata}, "<reference/>");
    ASSERT_EQ(o.exitCode, 0) << o.output;
    EXPECT_EQ(o.events, std::vector<std::string>{});
    EXPECT_EQ(o.alarms.size(), 0u);
    EXPECT_EQ(o.documents.size(), 0u);
    EXPECT_NE(o.report.find("status=\"pass\""), std::string::npos) << o.report;
  }
  {
    SCOPED_TRACE("wrong direction");
    SyntheticScene scene = Scene();
    scene.AddObject(Walker());
    Rule counting = kCounting;
    Rule tripwire = kTripwire;
    for (Rule* r : {&counting, &tripwire}) {
      r->parameters = Item("EnableAlarm", 1) + Item("Direction", 7) + kMiddleLine;
    }
    const Outcome o = Run(scene, 60, {counting, tripwire}, "<reference/>");
    ASSERT_EQ(o.exitCode, 0) << o.output;
    EXPECT_EQ(o.events, std::vector<std::string>{});
    EXPECT_EQ(o.alarms.size(), 0u);
    EXPECT_NE(o.report.find("status=\"pass\""), std::string::npos) << o.report;
  }
}

// The ONVIF metadata rule with the real engine: one document per frame while
// the walker is in the picture, its one object going down the picture.
TEST_F(RealEngineSessionTest, OnvifMetadataRuleFollowsTheWalker) {
  SyntheticScene scene = Scene();
  scene.AddObject(Walker());
  const Outcome o = Run(scene, 60, {kMetadata}, "<reference/>");
  ASSERT_EQ(o.exitCode, 0) << o.output;
  ASSERT_GE(o.documents.size(), 8u);
  int lastY = -1;
  for (const std::string& document : o.documents) {
    const std::size_t at = document.find("<tt:Object ObjectId=\"1\">");
    ASSERT_NE(at, std::string::npos) << document;
    EXPECT_EQ(document.find("<tt:Object ObjectId=", at + 1), std::string::npos) << "one object";
    const std::size_t centre = document.find("CenterOfGravity x=\"", at);
    ASSERT_NE(centre, std::string::npos) << document;
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(document.c_str() + centre, "CenterOfGravity x=\"%d\" y=\"%d\"", &x, &y),
              2);
    EXPECT_NEAR(x, 5062, 200);  // the walker's column
    EXPECT_GT(y, lastY);
    lastY = y;
  }
  EXPECT_GT(lastY, 8000);
}
}  // namespace
