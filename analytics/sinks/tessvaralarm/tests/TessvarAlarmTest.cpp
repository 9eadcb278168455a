#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "TestBus.h"
#include "analytics/Event.h"
#include "analytics/PluginManager.h"
#include "analytics/testing/Modules.h"
#include "tavik/hadrel/EventBlock.h"
#include "tavik/hadrel/EventText.h"

namespace {

using analytics::testing::As;
using Json = nlohmann::json;

constexpr const char* kFifo = "/var/run/hadrel.pipe";

// The event monitor's end of the event FIFO.
class FifoReader {
 public:
  FifoReader() {
    ::mkfifo(kFifo, 0666);
    fd_ = ::open(kFifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~FifoReader() {
    ::close(fd_);
    ::unlink(kFifo);
  }
  // The blocks written so far: (type, key, unescaped value) of each pair.
  std::vector<tavik::hadrel::EventBlock> Blocks() {
    std::vector<tavik::hadrel::EventBlock> blocks;
    tavik::hadrel::EventBlockReader reader;
    auto next = [this]() -> std::optional<char> {
      char c;
      if (::read(fd_, &c, 1) == 1) {
        return c;
      }
      return std::nullopt;
    };
    while (auto block = reader.ReadBlock(next)) {
      for (auto& [key, value] : block->data) {
        value = tavik::hadrel::UnescapeEventText(value);
      }
      blocks.push_back(*block);
    }
    return blocks;
  }

 private:
  int fd_ = -1;
};

// One process-wide bus: the sender connects once.
tavik::testing::PrivateBusDaemon& Bus() { return tavik::testing::SharedBusDaemon(); }

class TessvarAlarmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Bus();
    sink_ = analytics::testing::CreateModule("com.vantrel.eventsink.tessvaralarm");
    ASSERT_FALSE(sink_.IsEmpty());
    events_ = As<analytics::IEventSink>(sink_.Raw());
  }
  void Configure(const std::string& profile) {
    ASSERT_EQ(sink_->SetConfiguration(
                  "<?xml version=\"1.0\"?><tt:analytics-profile "
                  "xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
                  "xmlns:se=\"urn:vantrel-com:schemas:analytics:1\"><tt:Extension><se:Profile>"
                  "<tt:Parameters><tt:SimpleItem Name=\"Name\" Value=\"" +
                  profile + "\"/></tt:Parameters></se:Profile></tt:Extension>"
                            "</tt:analytics-profile>"),
              analytics::A_OK);
    ASSERT_EQ(sink_->Start(), analytics::A_OK);
  }
  analytics::Event MakeEvent(const std::string& id, bool active) {
    analytics::Event event(id, "Door", analytics::TimeStamp(100, 0));
    event.Active(active);
    event.Severity(analytics::Major);
    event.Description("5");
    event.Location({{0, 0}, {5000, 0}, {5000, 10000}});
    return event;
  }

  FifoReader fifo_;
  analytics::AutoRef<analytics::IPlugin> sink_;
  analytics::AutoRef<analytics::IEventSink> events_;
};

TEST_F(TessvarAlarmTest, AlarmsReachTheEventMonitorAndActiveOnesTheBus) {
  auto peer = tavik::testing::StartPeerServer(Bus().address(), "com.vantrel.test.alarms", 2, "{}");
  Configure("Lobby");
  const struct {
    const char* name;
    std::string id;
    bool active;
    std::vector<std::string> inXml;
    std::string description;  // of the bus alert; "" for none
    std::string ruleName;
    bool points;
  } kCases[] = {
      {"counting active", "com.vantrel.rule.objectcounting", true,
       {"type=\"urn:vantrel-com:AlgorithmId:ObjectCounting:1\"", "name=\"Lobby\"",
        "<msgId>838880802</msgId>", "<text>Object Counting</text><", "<text>5</text>",
        "<text>Door</text>", "<alarmState>1</alarmState>"},
       "Object Counting activated: 5 objects counted in Door.", "Door", true},
      {"counting inactive", "com.vantrel.rule.objectcounting", false,
       {"<msgId>838880801</msgId>", "<text>Lobby</text>", "<alarmState>0</alarmState>"},
       "", "", false},
      {"sabotage active", "com.vantrel.rule.camerasabotage", true,
       {"type=\"urn:vantrel-com:AlgorithmId:CameraSabotage:1\"", "<msgId>570445347</msgId>"},
       "Camera Sabotage detected: Lobby profile triggered. Check camera to confirm that it is "
       "still operational.",
       "Camera Sabotage", false},
      {"unknown rule", "com.vantrel.rule.elsewhere", false,
       {"type=\"com.vantrel.rule.elsewhere\"", "<msgId>838880801</msgId>"}, "", "", false},
  };
  int alerts = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(events_->OnEvent(MakeEvent(c.id, c.active)), analytics::A_OK);
    const auto blocks = fifo_.Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].type, "VantrelAnalyticsAlarm");
    ASSERT_EQ(blocks[0].data.count("analyticAlarm"), 1u);
    const std::string& xml = blocks[0].data.at("analyticAlarm");
    for (const std::string& piece : c.inXml) {
      EXPECT_NE(xml.find(piece), std::string::npos) << piece << " in " << xml;
    }
    if (c.description.empty()) {
      continue;
    }
    const Json seen = Json::parse(peer->ReadLine());
    EXPECT_EQ(seen["member"], "AnalyticsAlert");
    EXPECT_EQ(seen["path"], "/com/vantrel/analytics");
    Json values = Json::array({"VantrelAnalytics", c.id == "com.vantrel.rule.objectcounting"
                                                       ? "Object Counting"
                                                       : "Camera Sabotage",
                               c.ruleName, c.description});
    if (c.points) {
      values.push_back(4);
      for (double v : {0.0, 0.0, 0.5, 0.0, 0.5, 1.0, 0.0, 0.0}) values.push_back(v);
      EXPECT_EQ(seen["signature"], "ssssiddddddddisissss");
    } else {
      values.push_back(0);
      EXPECT_EQ(seen["signature"], "ssssiisissss");
    }
    values.push_back(0);  // no box points
    values.push_back("Lobby");
    values.push_back(alerts++);
    values.push_back("");
    values.push_back(c.description);
    values.push_back("jpeg");
    values.push_back("");
    EXPECT_EQ(seen["values"], values);
  }
}

TEST_F(TessvarAlarmTest, MotionDetectionGoesAsStateOnly) {
  Configure("Lobby");
  for (bool active : {true, false}) {
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(events_->OnEvent(MakeEvent("com.vantrel.rule.motiondetection", active)),
              analytics::A_OK);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                  std::string("EventSender::SendMotionAlarm: ") + (active ? "1" : "0")),
              std::string::npos);
    const auto blocks = fifo_.Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].type, "MotionDetection");
    EXPECT_EQ(blocks[0].data, (tavik::hadrel::EventBlockData{{"state", active ? "motion" : "still"}}));
  }
}

TEST_F(TessvarAlarmTest, RefusesWhatItMust) {
  EXPECT_EQ(events_->OnEvent(MakeEvent("com.vantrel.rule.objectcounting", true)),
            analytics::F_INVALID_ARGS);
  EXPECT_EQ(sink_->Control(0, nullptr, 0), analytics::F_INVALID_ARGS);
  EXPECT_EQ(sink_->SetConfiguration(""), analytics::F_INVALID_ARGS);
  EXPECT_EQ(sink_->SetConfiguration("<x/>"), analytics::F_INVALID_ARGS);  // no profile name
  std::string text;
  EXPECT_EQ(sink_->GetConfiguration(text), analytics::F_NOT_IMPLEMENTED);
  Configure("Lobby");
  EXPECT_EQ(sink_->Control(0, nullptr, 0), analytics::A_OK);
  EXPECT_EQ(sink_->Stop(), analytics::A_OK);
  EXPECT_EQ(events_->OnEvent(MakeEvent("com.vantrel.rule.objectcounting", true)),
            analytics::F_INVALID_ARGS);
  EXPECT_TRUE(fifo_.Blocks().empty());

  analytics::PluginManager manager;
  analytics::AutoRef<analytics::IFactory> factory(
      manager.GetFactory("com.vantrel.eventsink.tessvaralarm"));
  analytics::Interface* object = nullptr;
  EXPECT_EQ(factory->CreateObject(&object, "com.vantrel.eventsink.other"), analytics::F_INVALID_ARGS);
  EXPECT_EQ(object, nullptr);
}

TEST_F(TessvarAlarmTest, NoEventMonitorIsReportedAndTheSinkGoesOn) {
  Configure("Lobby");
  ::unlink(kFifo);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(events_->OnEvent(MakeEvent("com.vantrel.rule.objectcounting", false)), analytics::A_OK);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("EventSender::Send - FAILED "),
            std::string::npos);
}

}  // namespace
