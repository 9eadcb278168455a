#include "RuleTester.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analytics/Document.h"
#include "analytics/testing/ChildProcess.h"

namespace ruletester {
namespace {

// The tests' parameters: counting compares name, time, active, severity,
// location and actors, the description optionally; "loitering" leaves the
// name out.
const char kParameters[] =
    "<p><timeStampFormat>%Y-%m-%d %H:%M:%S</timeStampFormat><timeTolerance>1500</timeTolerance>"
    "<event id=\"count\"><field name=\"name\" compare=\"yes\"/>"
    "<field name=\"timestamp\" compare=\"yes\"/><field name=\"active\" compare=\"yes\"/>"
    "<field name=\"severity\" compare=\"yes\"/><field name=\"location\" compare=\"yes\"/>"
    "<field name=\"actors\" compare=\"yes\"/><field name=\"description\" compare=\"opt\"/>"
    "<field name=\"\" compare=\"yes\"/></event>"
    "<event id=\"loiter\"><field name=\"name\" compare=\"no\"/>"
    "<field name=\"active\" compare=\"yes\"/></event></p>";

class RuleTesterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    char pattern[] = "/tmp/ruletester-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    std::ofstream(dir_ + "/Parameters.xml") << kParameters;
    Parameters::Load(dir_ + "/Parameters.xml");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The report of `received` against the reference text's events.
  std::string Report(const std::string& reference, const Received& received) {
    std::ofstream(dir_ + "/reference.xml") << "<reference>" << reference << "</reference>";
    const auto expected = ReferenceDoc::Parse(dir_ + "/reference.xml");
    const std::string path = dir_ + "/deep/er/report.xml";
    Tester::TestAndGenerateReport(At(0), At(60000), received, expected, path, "Gate");
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static analytics::TimeStamp At(long ms) {
    analytics::TimeStamp ts(1367402400, 0);  // 2013-05-01 10:00:00 UTC
    ts += ms;
    return ts;
  }
  static analytics::Event Event(const std::string& id, const std::string& name, long ms) {
    analytics::Event event(id, name, At(ms));
    event.Active(true);
    event.Severity(analytics::Major);
    return event;
  }
  std::string dir_;
};

std::string Ref(const std::string& id, const std::string& name, const std::string& time,
                const std::string& extra = "") {
  return "<event id=\"" + id + "\"><name>" + name + "</name><timestamp>" + time +
         "</timestamp><active>true</active><severity>2</severity>" + extra + "</event>";
}

TEST_F(RuleTesterTest, ReportsAsTheCasesSay) {
  const auto t = [](long ms) { return ms; };
  const struct {
    const char* name;
    std::string reference;
    std::vector<analytics::Event> received;
    std::vector<std::string> inReport;
  } kCases[] = {
      {"nothing at all", "", {}, {"<events expected=\"0\" received=\"0\"/>", "status=\"pass\"",
                                  "<receivedEvents/>"}},
      {"within the tolerance", Ref("count", "A", "2013-05-01 10:00:01"),
       {Event("count", "A", t(2500))},
       {"<result>pass</result>", "status=\"pass\"", "<severity>Major</severity>"}},
      {"past the tolerance", Ref("count", "A", "2013-05-01 10:00:01"),
       {Event("count", "A", t(2501))},
       {"<reason>name and/or timestamp</reason>", "status=\"fail\""}},
      {"second one unexpected", Ref("count", "A", "2013-05-01 10:00:01"),
       {Event("count", "A", t(1000)), Event("count", "A", t(1000))},
       {"<result>pass</result>", "<reason>unexpected</reason>", "status=\"fail\""}},
      {"another id", Ref("loiter", "A", "2013-05-01 10:00:01"), {Event("count", "A", t(1000))},
       {"<reason>id</reason>", "<result>fail</result>"}},
      {"optional description differs",
       Ref("count", "A", "2013-05-01 10:00:01", "<description>3</description>"),
       {Event("count", "A", t(1000))},
       {"<reason>description (warning)</reason>", "<result>pass</result>", "status=\"pass\""}},
      {"location of another length",
       Ref("count", "A", "2013-05-01 10:00:01",
           "<location><point x=\"1\" y=\"1\"/><point x=\"2\" y=\"2\"/><point x=\"3\" y=\"3\"/>"
           "</location>"),
       {Event("count", "A", t(1000))},
       {"<reason>location</reason>", "<result>fail</result>"}},
      {"more expected than received",
       Ref("count", "A", "2013-05-01 10:00:01") + Ref("count", "B", "2013-05-01 10:00:05"),
       {Event("count", "A", t(1000))}, {"<result>pass</result>", "status=\"fail\""}},
      {"ignored field left out", Ref("loiter", "X", "2013-05-01 10:00:01"),
       {Event("loiter", "X", t(1000))}, {"<event id=\"loiter\">", "<active>true</active>"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Received received;
    for (const analytics::Event& event : c.received) {
      received.emplace_back(event, At(30000));
    }
    const std::string report = Report(c.reference, received);
    ASSERT_FALSE(report.empty());
    EXPECT_NE(report.find("<testReport profileName=\"Gate\">"), std::string::npos) << report;
    EXPECT_NE(report.find("start=\"2013-05-01 10:00:00\" end=\"2013-05-01 10:01:00\""),
              std::string::npos)
        << report;
    for (const std::string& piece : c.inReport) {
      EXPECT_NE(report.find(piece), std::string::npos) << piece << " in " << report;
    }
    if (std::string(c.name) == "ignored field left out") {
      EXPECT_EQ(report.find("<name>"), std::string::npos) << report;
    }
    analytics::testing::ChildProcess lint({"/usr/bin/xmllint", "--noout", dir_ + "/deep/er/report.xml"},
                                          {});
    EXPECT_EQ(lint.Wait(std::chrono::seconds(20)), 0) << lint.Stderr();
  }
  EXPECT_EQ(std::filesystem::status(dir_ + "/deep").permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0755));
}

TEST_F(RuleTesterTest, ActorBoxesOverlapStrictly) {
  const struct {
    analytics::types::Points a, b;
    bool overlap;
  } kCases[] = {
      {{{0, 0}, {10, 10}}, {{10, 0}, {20, 10}}, false},
      {{{0, 0}, {10, 10}}, {{9, 9}, {20, 20}}, true},
      {{{10, 10}, {0, 0}}, {{20, 20}, {9, 9}}, true},
      {{{0, 0}, {10, 10}, {5, 5}}, {{0, 0}, {10, 10}}, false},
      {{}, {{0, 0}, {10, 10}}, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Tester::Overlap(c.a, c.b), c.overlap);
  }
}

TEST_F(RuleTesterTest, ReferenceFileReading) {
  std::ofstream(dir_ + "/reference.xml")
      << "<r><event id=\"count\"><name>N</name><timestamp>2013-05-01 10:00:07</timestamp>"
         "<active>True</active><severity>Critical</severity><description>d</description>"
         "<location><point x=\"5\" y=\"6\"/></location><actors>"
         "<actor id=\"3\"><location><point x=\"1\" y=\"2\"/><point x=\"3\" y=\"4\"/></location></actor>"
         "<actor><location><point x=\"1\" y=\"2\"/></location></actor>"
         "<actor id=\"4\"/></actors></event><event/></r>";
  const auto events = ReferenceDoc::Parse(dir_ + "/reference.xml");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Id(), "count");
  EXPECT_EQ(events[0].GetTimeStamp(), At(7000));
  EXPECT_TRUE(events[0].Active());
  EXPECT_EQ(events[0].Severity(), analytics::Critical);
  EXPECT_EQ(events[0].Location(), (analytics::types::Points{{5, 6}}));
  ASSERT_EQ(events[0].Actors().size(), 1u);
  EXPECT_EQ(events[0].Actors().front().Id(), 3);
  EXPECT_FALSE(events[1].Active());
  EXPECT_TRUE(ReferenceDoc::Parse(dir_ + "/none.xml").empty());
  EXPECT_TRUE(ReferenceDoc::Parse("").empty());
}

TEST_F(RuleTesterTest, PluginRecordsBetweenStartAndStopAndReportsOncePerStop) {
  auto* plugin = new Plugin();
  const std::string profile =
      "<?xml version=\"1.0\"?><tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
      "xmlns:se=\"urn:vantrel-com:schemas:analytics:1\"><se:eventSink "
      "Type=\"com.vantrel.eventsink.ruletester\"><tt:Parameters>"
      "<tt:SimpleItem Name=\"OutputFile\" Value=\"" +
      dir_ + "/out/report.xml\"/></tt:Parameters></se:eventSink><tt:Extension><se:Profile>"
             "<tt:Parameters><tt:SimpleItem Name=\"Name\" Value=\"P\"/></tt:Parameters>"
             "</se:Profile></tt:Extension></tt:analytics-profile>";
  EXPECT_EQ(plugin->SetConfiguration("<x"), analytics::F_INVALID_ARGS);
  EXPECT_EQ(plugin->SetConfiguration("<x/>"), analytics::F_FAILED);
  ASSERT_EQ(plugin->SetConfiguration(profile), analytics::A_OK);
  EXPECT_EQ(plugin->OnEvent(Event("count", "A", 0)), analytics::F_INVALID_ARGS);
  EXPECT_EQ(plugin->Control(0, nullptr, 0), analytics::F_NOT_IMPLEMENTED);
  ASSERT_EQ(plugin->Start(), analytics::A_OK);
  EXPECT_EQ(plugin->OnEvent(Event("count", "A", 0)), analytics::A_OK);
  ASSERT_EQ(plugin->Stop(), analytics::A_OK);
  std::filesystem::remove(dir_ + "/out/report.xml");
  ASSERT_EQ(plugin->Stop(), analytics::A_OK);  // stopped: no second report
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/out/report.xml"));
  ASSERT_EQ(plugin->Start(), analytics::A_OK);
  plugin->OnEvent(Event("count", "B", 0));
  ASSERT_EQ(plugin->Stop(), analytics::A_OK);
  std::ifstream in(dir_ + "/out/report.xml");
  const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(report.find("received=\"2\""), std::string::npos) << report;  // both cycles
  EXPECT_NE(report.find("profileName=\"P\""), std::string::npos);
  plugin->Release();
}

}  // namespace
}  // namespace ruletester
