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
#include "tavik/hadrel/EventBlock.h"
#include "tavik/hadrel/EventText.h"

namespace {

using analytics::testing::ChildProcess;
using namespace std::chrono_literals;

// scena-runprofile on a clip through the stand-in scene analyzer (one object
// moving north through the frame, a large-motion report in every frame):
// each rule raises its alarm, which the session's stop clears; the rule
// tester's report passes against the reference and the event monitor's FIFO
// gets the active and the clearing alarm.
TEST(AlarmEndToEndTest, EachRuleReachesTheTesterAndTheEventMonitor) {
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
    std::string activeId;
    std::string clearId;
  } kCases[] = {
      {"objectcounting", item("EnableAlarm", 1) + item("Direction", 0) + line, "838880802",
       "838880801"},
      {"adaptivemotion", item("EnableAlarm", 1) + item("Direction", 0) + line, "838880800",
       "838880801"},
      {"loiteringdetection", item("EnableAlarm", 1) + item("DelayBeforeAlarm", 0) + polygon,
       "838880800", "838880801"},
      {"camerasabotage", item("AlarmDelay", 0), "570445347", "570445348"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rule);
    const std::string id = "com.vantrel.rule." + c.rule;
    char pattern[] = "/tmp/alarm-e2e-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    {
      std::ofstream clip(dir + "/clip.yuv", std::ios::binary);
      clip << std::string(32 * 16 * 3 / 2 * 10, '\x80');
    }
    std::ofstream(dir + "/reference.xml")
        << "<reference><event id=\"" << id
        << "\"><name>Gate</name><timestamp>2013-05-01 10:00:00</timestamp><active>true</active>"
           "</event><event id=\""
        << id
        << "\"><name>Gate</name><timestamp>2013-05-01 10:00:00</timestamp><active>false</active>"
           "</event></reference>";
    std::ofstream(dir + "/profile.xml")
        << "<?xml version=\"1.0\"?>\n"
           "<tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
           "xmlns:se=\"urn:vantrel-com:schemas:analytics:1\">\n"
           "<se:MediaSource Type=\"com.vantrel.mediasource.yuvfile\"><tt:Parameters>"
           "<tt:SimpleItem Name=\"Width\" Value=\"32\"/><tt:SimpleItem Name=\"Height\" Value=\"16\"/>"
           "<tt:SimpleItem Name=\"FrameRate\" Value=\"100\"/>"
           "<tt:SimpleItem Name=\"ImageType\" Value=\"S420\"/>"
           "<tt:SimpleItem Name=\"StartTime\" Value=\"2013-05-01 10:00:00\"/>"
           "<tt:SimpleItem Name=\"FileName\" Value=\""
        << dir
        << "/clip.yuv\"/><tt:SimpleItem Name=\"Repeat\" Value=\"1\"/></tt:Parameters>"
           "</se:MediaSource>\n"
           "<tt:engines><tt:engine Type=\"com.vantrel.engine.sceneanalyzer\"/></tt:engines>\n"
           "<tt:rules><tt:Rule Type=\""
        << id << "\" Name=\"Gate\"><tt:Parameters>" << c.parameters
        << "</tt:Parameters></tt:Rule></tt:rules>\n"
           "<se:eventSink Type=\"com.vantrel.eventsink.ruletester\"><tt:Parameters>"
           "<tt:SimpleItem Name=\"ReferenceFile\" Value=\""
        << dir << "/reference.xml\"/><tt:SimpleItem Name=\"OutputFile\" Value=\"" << dir
        << "/reports/report.xml\"/></tt:Parameters></se:eventSink>\n"
           "<se:eventSink Type=\"com.vantrel.eventsink.tessvaralarm\"/>\n"
           "<tt:Extension><se:Profile><tt:Parameters>"
           "<tt:SimpleItem Name=\"Name\" Value=\"Lobby\"/>"
           "<tt:ElementItem Name=\"ActiveBehaviors\">"
           "<tt:SimpleItem Name=\""
        << id
        << "\" Value=\"1\"/></tt:ElementItem></tt:Parameters></se:Profile></tt:Extension>\n"
           "</tt:analytics-profile>\n";
    ::mkfifo("/var/run/hadrel.pipe", 0666);
    const int fifo = ::open("/var/run/hadrel.pipe", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    ChildProcess runner({RUNPROFILE, dir + "/profile.xml"},
                        {std::string("LD_LIBRARY_PATH=") + SESSIONS_DIR,
                         std::string("ANALYTICS_INI=") + TEST_INI, "TAVIK_SETTINGS_LOCALFILE=",
                         "TZ=UTC", "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent"});
    ASSERT_EQ(runner.Wait(30s), 0) << runner.Stderr();

    std::ifstream in(dir + "/reports/report.xml");
    const std::string report((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    EXPECT_NE(report.find("status=\"pass\""), std::string::npos) << report;
    EXPECT_NE(report.find("expected=\"2\" received=\"2\""), std::string::npos) << report;

    std::vector<tavik::hadrel::EventBlock> blocks;
    tavik::hadrel::EventBlockReader reader;
    auto next = [fifo]() -> std::optional<char> {
      char ch;
      return ::read(fifo, &ch, 1) == 1 ? std::optional<char>(ch) : std::nullopt;
    };
    while (auto block = reader.ReadBlock(next)) {
      blocks.push_back(*block);
    }
    ::close(fifo);
    ::unlink("/var/run/hadrel.pipe");
    ASSERT_EQ(blocks.size(), 2u);
    const std::string active = tavik::hadrel::UnescapeEventText(blocks[0].data["analyticAlarm"]);
    EXPECT_NE(active.find("<msgId>" + c.activeId + "</msgId>"), std::string::npos) << active;
    EXPECT_NE(active.find("name=\"Lobby\""), std::string::npos);
    const std::string cleared = tavik::hadrel::UnescapeEventText(blocks[1].data["analyticAlarm"]);
    EXPECT_NE(cleared.find("<msgId>" + c.clearId + "</msgId>"), std::string::npos) << cleared;
    // Without a bus the alarms still reached the event monitor.
    EXPECT_NE(runner.Stderr().find("no system bus"), std::string::npos);
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
