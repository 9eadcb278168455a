#include "CameraSabotage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RuleTesting.h"
#include "analytics/Metadata.h"
#include "analytics/TimerThread.h"
#include "analytics/userdata/Polygon.h"
#include "analytics/userdata/Text.h"

namespace camera_sabotage {
namespace {

using regionrules::testing::At;
using regionrules::testing::RecordingSink;
using namespace std::chrono_literals;
namespace ud = analytics::userdata;

constexpr int kDwellMs = 300;  // the tests' "Parameters.xml"

class TimerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { analytics::TimerThread::Instance()->Start(); }
};
const auto* const kTimer = ::testing::AddGlobalTestEnvironment(new TimerEnvironment);

std::string Profile(const std::string& items, const std::string& name = "Sabotage") {
  return "<?xml version=\"1.0\"?>\n<tt:analytics-profile "
         "xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
         "xmlns:se=\"urn:vantrel-com:schemas:analytics:1\"><tt:rules>"
         "<tt:Rule Type=\"com.vantrel.rule.camerasabotage\" Name=\"" +
         name + "\"><tt:Parameters>" + items + "</tt:Parameters></tt:Rule></tt:rules>"
                "</tt:analytics-profile>";
}

std::string Delay(int seconds) {
  return "<tt:SimpleItem Name=\"AlarmDelay\" Value=\"" + std::to_string(seconds) + "\"/>";
}

class CameraSabotageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_->Connect(sink_);
    sink_->Release();  // the plug-in holds it now; alive as long as the plug-in
  }
  void TearDown() override { plugin_->Release(); }
  void Start(int delay) {
    ASSERT_EQ(plugin_->SetConfiguration(Profile(Delay(delay))), analytics::A_OK);
    ASSERT_EQ(plugin_->Start(), analytics::A_OK);
  }
  void Report(long ms, std::vector<int> codes) {
    regionrules::testing::Record r;
    for (int code : codes) {
      r.Event(code);
    }
    regionrules::testing::Frame frame(r, ms);
    ASSERT_EQ(plugin_->OnMetadata(frame.metadata), analytics::A_OK);
  }

  Plugin* plugin_ = new Plugin();
  RecordingSink* sink_ = new RecordingSink();
};

TEST_F(CameraSabotageTest, Timelines) {
  struct Expected {
    bool active;
    long ms;
  };
  const struct {
    const char* name;
    int delay;
    std::vector<std::pair<long, int>> reports;
    std::vector<Expected> events;
  } kCases[] = {
      {"one report raises nothing", 3, {{0, 10}}, {}},
      {"delay 0 raises on the second", 0, {{0, 10}, {100, 10}}, {{true, 100}, {false, 400}}},
      {"an end cancels the window, a later report opens a new one", 3,
       {{0, 10}, {1000, 11}, {2000, 10}, {4000, 10}, {5000, 10}},
       {{true, 5000}, {false, 5300}}},
      {"reports every second", 3, {{0, 10}, {1000, 10}, {2000, 10}, {3000, 10}, {4000, 10}},
       {{true, 3000}, {false, 4300}}},
      {"ends while up change nothing", 0, {{0, 12}, {100, 12}, {200, 11}, {300, 13}},
       {{true, 100}, {false, 400}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Plugin* plugin = new Plugin();
    auto* sink = new RecordingSink();
    plugin->Connect(sink);
    ASSERT_EQ(plugin->SetConfiguration(Profile(Delay(c.delay))), analytics::A_OK);
    plugin->Start();
    for (const auto& [ms, code] : c.reports) {
      regionrules::testing::Record r;
      r.Event(code);
      regionrules::testing::Frame frame(r, ms);
      plugin->OnMetadata(frame.metadata);
    }
    ASSERT_TRUE(sink->WaitFor(c.events.size(), 10s));
    if (c.events.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kDwellMs + 100));
    }
    const auto events = sink->Events();
    ASSERT_EQ(events.size(), c.events.size());
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].Active(), c.events[i].active) << i;
      EXPECT_EQ(events[i].GetTimeStamp(), At(c.events[i].ms)) << i;
    }
    plugin->Release();
    sink->Release();
  }
}

TEST(CameraSabotageCodesTest, OneCodePerRecord) {
  const struct {
    std::vector<int> codes;
    int picked;
  } kCases[] = {
      {{10, 12}, 10}, {{12, 10}, 10}, {{12, 11}, 12}, {{11, 12}, 12}, {{11, 13}, 13},
      {{13, 11}, 11}, {{5, 6, 17}, 0}, {{}, 0},       {{12, 13, 11}, 12},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.codes));
    EXPECT_EQ(PickCode(c.codes.data(), static_cast<int>(c.codes.size())), c.picked);
  }
}

TEST_F(CameraSabotageTest, ReasonOnlyOnTheActiveEventAndTheRectangleWhileUp) {
  Start(0);
  Report(0, {10});
  Report(100, {10});
  // Any producer's metadata gets the red rectangle while the alarm is up.
  analytics::Metadata other("com.vantrel.engine.stoppedvehicle", At(150));
  other.Add(new ud::Text(1, ud::White, "x"));
  ASSERT_EQ(plugin_->OnMetadata(other), analytics::A_OK);
  ASSERT_EQ(other.Primitives()->Size(), 2u);
  auto* rectangle = dynamic_cast<ud::Polygon*>(other.Primitives()->List()[1]);
  ASSERT_NE(rectangle, nullptr);
  EXPECT_EQ(rectangle->Id(), 10);
  ASSERT_TRUE(sink_->WaitFor(2, 10s));
  const auto events = sink_->Events();
  EXPECT_EQ(events[0].Description(), "Video quality too low");
  EXPECT_EQ(events[0].Name(), "Sabotage");
  EXPECT_EQ(events[1].Description(), "");
  analytics::Metadata after("com.vantrel.engine.stoppedvehicle", At(900));
  after.Add(new ud::Text(1, ud::White, "x"));
  plugin_->OnMetadata(after);
  EXPECT_EQ(after.Primitives()->Size(), 1u);
}

TEST_F(CameraSabotageTest, StopClearsAnAlarmButKeepsAPendingWindow) {
  Start(0);
  Report(0, {12});
  Report(1000, {12});
  ASSERT_EQ(sink_->Events().size(), 1u);
  EXPECT_EQ(plugin_->Stop(), analytics::A_OK);
  auto events = sink_->Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_FALSE(events[1].Active());
  // The last report's time plus the wall-clock time since it.
  EXPECT_GE(events[1].GetTimeStamp() - At(1000), 0);
  EXPECT_LE(events[1].GetTimeStamp() - At(1000), kDwellMs);  // the timer, after a long stall
  EXPECT_EQ(plugin_->Control(2, nullptr, 0), analytics::F_INVALID_ARGS);

  ASSERT_EQ(plugin_->Start(), analytics::A_OK);
  ASSERT_EQ(plugin_->SetConfiguration(Profile(Delay(5))), analytics::A_OK);
  Report(2000, {12});
  EXPECT_EQ(plugin_->Stop(), analytics::A_OK);
  EXPECT_EQ(sink_->Events().size(), 2u);
  EXPECT_EQ(plugin_->RuleForTest().GetState(), Rule::SendingActive);
  ASSERT_EQ(plugin_->Start(), analytics::A_OK);
  Report(7000, {12});
  EXPECT_EQ(sink_->Events().size(), 3u);  // the window opened at 2000 still counts
  EXPECT_EQ(plugin_->Control(0, nullptr, 0), analytics::A_OK);
  EXPECT_EQ(sink_->Events().size(), 4u);
}

TEST_F(CameraSabotageTest, ConfigurationItemsAndResults) {
  analytics::MediaType type = analytics::kUnknown;
  EXPECT_EQ(plugin_->AcceptedMediaType(type), analytics::F_NOT_IMPLEMENTED);
  EXPECT_EQ(plugin_->GeneratedMediaType(type), analytics::F_NOT_IMPLEMENTED);
  EXPECT_EQ(plugin_->SetConfiguration("<x"), analytics::F_INVALID_ARGS);
  EXPECT_EQ(plugin_->SetConfiguration("<x/>"), analytics::F_INVALID_ARGS);
  EXPECT_EQ(plugin_->ConfigurationForTest().Name(), "Camera Sabotage");
  const struct {
    std::string items;
    int delay;
    analytics::AlarmSeverity severity;
  } kCases[] = {
      {Delay(7) + "<tt:SimpleItem Name=\"Severity\" Value=\"7\"/>", 7, analytics::Critical},
      {"<tt:SimpleItem Name=\"Severity\" Value=\"-1\"/>", 7, analytics::Minor},  // delay kept
      {"<tt:SimpleItem Name=\"Severity\" Value=\"2\"/>", 7, analytics::Major},
      {"", 7, analytics::Major},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.items);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(plugin_->SetConfiguration(Profile(c.items)), analytics::A_OK);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("           Alarm Delay : " + std::to_string(c.delay) + "\n"),
              std::string::npos);
    EXPECT_EQ(plugin_->ConfigurationForTest().AlarmDelay(), c.delay);
    EXPECT_EQ(plugin_->ConfigurationForTest().AlarmSeverity(), c.severity);
  }
  std::string text;
  plugin_->GetConfiguration(text);
  EXPECT_EQ(text.rfind("<tt:Rule", 0), 0u) << text;
}

TEST(CameraSabotageParametersTest, ReasonsWithATypeOnlyAndTheFirstOfEach) {
  char pattern[] = "/tmp/sabotage-parameters-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  std::ofstream(dir + "/Parameters.xml")
      << "<p><dwellTime>700</dwellTime><reasons><reason type=\"0\">zero</reason>"
         "<reason>none</reason><reason type=\"x\">text</reason>"
         "<reason type=\"10\">first</reason><reason type=\"10\">second</reason></reasons></p>";
  ::testing::internal::CaptureStdout();
  const Parameters p = Parameters::Load(dir + "/Parameters.xml");
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(p.DwellTime(), 700);
  EXPECT_EQ(p.ClearDelayThreshold(), 2000);
  EXPECT_EQ(p.Reason(10), "first");
  EXPECT_EQ(p.Reason(0), "");
  const std::string tildes(45, '~');
  ASSERT_NE(printed.find(tildes), std::string::npos);
  EXPECT_EQ(printed.substr(printed.find(tildes)), tildes + "\n      Camera Sabotage Rule Parameters:\n" + tildes +
                         "\n                 Dwell Time : 700\n"
                         "      Clear Delay Threshold : 2000\n"
                         "      Clear Alarm Threshold : 3000\n"
                         "                     Reaons :\n"
                         "                      10 - first\n"
                         "                      10 - second\n\n");
  ::testing::internal::CaptureStdout();
  const Parameters missing = Parameters::Load(dir + "/none.xml");
  EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Camera Sabotage Rule Parameters"),
            std::string::npos);
  EXPECT_EQ(missing.DwellTime(), 5000);
  std::filesystem::remove_all(dir);
}

TEST_F(CameraSabotageTest, DestructionSendsNothing) {
  Start(0);
  Report(0, {10});
  Report(100, {10});
  ASSERT_EQ(sink_->Events().size(), 1u);
  auto* watcher = new RecordingSink();
  plugin_->Connect(watcher);
  plugin_->Release();
  plugin_ = new Plugin();  // for TearDown
  std::this_thread::sleep_for(std::chrono::milliseconds(kDwellMs + 200));
  EXPECT_TRUE(watcher->Events().empty());
  watcher->Release();
}

// Plug-ins destroyed and stopped around the moment their clearing fires.
TEST(CameraSabotageStressTest, DestroyAndStopWhileClearingsFire) {
  std::atomic<bool> stop{false};
  std::atomic<int> timerClearings{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      while (!stop) {
        auto* sink = new RecordingSink();
        auto* plugin = new Plugin();
        plugin->Connect(sink);
        plugin->SetConfiguration(Profile(Delay(0)));
        plugin->Start();
        for (long ms : {0L, 100L}) {
          regionrules::testing::Record r;
          r.Event(10);
          regionrules::testing::Frame frame(r, ms);
          plugin->OnMetadata(frame.metadata);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250 + random() % 100));
        if (random() % 3 == 0) {
          plugin->Stop();
        }
        plugin->Release();
        for (const analytics::Event& event : sink->Events()) {
          timerClearings += !event.Active() && event.GetTimeStamp() == At(400) ? 1 : 0;
        }
        sink->Release();
      }
    });
  }
  std::this_thread::sleep_for(3s);
  stop = true;
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_GT(timerClearings.load(), 0);
}

}  // namespace
}  // namespace camera_sabotage
