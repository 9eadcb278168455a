#include <gtest/gtest.h>

#include "HadrelTestSupport.h"
#include "TestBus.h"
#include "tavik/hadrel/HadrelEnv.h"
#include "tavik/hadrel/source/AnalyticsEventSource.h"
#include "tavik/hadrel/source/MsgBusEventSource.h"
#include "tavik/osa/Exception.h"

namespace tavik::hadrel::source {
namespace {

using testing::RecordingHandler;

constexpr const char* kSignature = "ssssiddddisissss";

// One alert in the signal's wire order, sent by python3-dbus.
void SendAlert(const std::string& interface = "com.vantrel.analytics",
               const std::string& member = "AnalyticsAlert") {
  const std::string args =
      R"(["cam0", "person", "Door%20A", "line%2Fcross", 2, 1.5, 2.0, 640.0, 480.0, 0,)"
      R"( "LineCrossing", 7, "extra", "description", "image/jpeg", "http://cam/x.jpg"])";
  tavik::testing::RunPeer({"emit", tavik::testing::SharedBusDaemon().address(),
                           "/com/vantrel/analytics", interface, member, kSignature, args});
}

Event::Data Unstamped(Event::Data data) {
  EXPECT_EQ(data.erase("Timestamp"), 1u);
  EXPECT_EQ(data.erase("FormattedTime"), 1u);
  return data;
}

class AlertEventSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { tavik::testing::SharedBusDaemon(); }
};

TEST_F(AlertEventSourceTest, OneAlertGivesOneMsgBusEventAndOneAnalyticsEventPerSource) {
  HadrelEnv env;
  MsgBusEventSource msgbus("MsgBus", &env);
  AnalyticsEventSource first("Analytics", &env);
  AnalyticsEventSource second("Analytics", &env);
  EXPECT_EQ(msgbus.GetName(), "EventSource{MsgBus}");
  EXPECT_EQ(first.GetName(), "EventSource{Analytics}");
  RecordingHandler on_msgbus, on_first, on_second;
  msgbus.AddHandler(&on_msgbus);
  first.AddHandler(&on_first);
  second.AddHandler(&on_second);
  for (EventSource* s : std::initializer_list<EventSource*>{&msgbus, &first, &second}) {
    s->StartListening();
  }
  env.StartMsgBus();

  SendAlert("com.vantrel.other");
  SendAlert("com.vantrel.analytics", "AnalyticsAlarm");
  SendAlert();
  ASSERT_TRUE(on_msgbus.WaitFor(1));
  ASSERT_TRUE(on_first.WaitFor(1));
  ASSERT_TRUE(on_second.WaitFor(1));

  const Event::Data expected{
      {"eventType", "AnalyticsAlert"},
      {"source", "cam0"},
      {"class", "person"},
      {"analyticsType", "LineCrossing"},
      {"ruleName", "Door A"},
      {"ruleDescription", "line/cross"},
      {"rulePoints", "(1.5,2)|(640,480)"},
      {"boxPoints", ""},
      {"mediaType", "image/jpeg"},
      {"mediaUrl", "http://cam/x.jpg"},
  };
  EXPECT_EQ(on_msgbus.Events()[0].description, "{Event: MsgBusEvent}");
  EXPECT_EQ(on_first.Events()[0].description, "{Event: AnalyticsEvent}");
  EXPECT_EQ(on_second.Events()[0].description, "{Event: AnalyticsEvent}");
  for (auto* h : {&on_msgbus, &on_first, &on_second}) {
    EXPECT_EQ(Unstamped(h->Events()[0].data), expected);
  }

  // A stopped source stays deaf, also after a later start.
  first.StopListening();
  first.StartListening();
  SendAlert();
  ASSERT_TRUE(on_second.WaitFor(2));
  ASSERT_TRUE(on_msgbus.WaitFor(2));
  EXPECT_EQ(on_first.Events().size(), 1u);
  EXPECT_EQ(on_msgbus.Events().size(), 2u);
}

TEST_F(AlertEventSourceTest, NullEnvironmentIsRefused) {
  for (const char* type : {"MsgBus", "Analytics"}) {
    SCOPED_TRACE(type);
    try {
      CreateEventSource(type, nullptr);
      FAIL() << "no exception";
    } catch (const tavik::osa::Exception& e) {
      EXPECT_STREQ(e.what(), "Parameter pEnv was NULL");
    }
  }
}

}  // namespace
}  // namespace tavik::hadrel::source
