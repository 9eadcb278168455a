#include "tavik/interfaces/AnalyticsInterface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "TestBus.h"
#include "WireTestSupport.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/msgbus/MsgBusSignal.h"
#include "tavik/osa/Exception.h"

namespace tavik::interfaces {
namespace {

using Alert = AnalyticsInterface::AnalyticsAlert;
using tavik::testing::SharedBusDaemon;
using tavik::testing::StartPeerServer;
using Json = nlohmann::json;
using wiretest::ThrownText;

Alert FullAlert() {
  Alert a;
  a.SetEventSource("source");
  a.SetEventClass("class");
  a.SetEventType("type");
  a.SetEventDescription("description");
  a.SetEventId(-17);
  a.SetExtraText("extra");
  a.SetRuleName("rule");
  a.SetRuleDescription("rule text");
  a.AddRulePoint(0.25, 0.5);
  a.AddRulePoint(0.75, 0.5);
  a.AddBoxPoint(0.1, 0.2);
  a.SetMediaType("image/jpeg");
  a.SetMediaUrl("http://x/y.jpg");
  return a;
}

class AnalyticsInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", daemon_.address().c_str(), 1);
    bus_ = std::make_unique<tavik::msgbus::MsgBus>();
  }
  void TearDown() override { bus_.reset(); }

  tavik::testing::PrivateBusDaemon& daemon_ = SharedBusDaemon();
  std::unique_ptr<tavik::msgbus::MsgBus> bus_;
};

// Wire order as the alert's table gives it.
TEST_F(AnalyticsInterfaceTest, BroadcastsInWireOrder) {
  auto peer = StartPeerServer(daemon_.address(), "com.vantrel.test.listener", 3, "{}");
  AnalyticsInterface analytics(bus_.get());
  analytics.BroadcastAnalyticsAlert(Alert());
  analytics.BroadcastAnalyticsAlert(FullAlert());
  AnalyticsInterface elsewhere("/com/vantrel/analytics/other", bus_.get());
  elsewhere.BroadcastAnalyticsAlert(Alert());

  const struct {
    const char* path;
    const char* signature;
    const char* values;
  } kExpected[] = {
      {"/com/vantrel/analytics", "ssssiisissss",
       R"(["", "", "", "", 0, 0, "", 0, "", "", "", ""])"},
      {"/com/vantrel/analytics", "ssssiddddiddsissss",
       R"(["source", "class", "rule", "rule text", 2, 0.25, 0.5, 0.75, 0.5, 1, 0.1, 0.2,
           "type", -17, "extra", "description", "image/jpeg", "http://x/y.jpg"])"},
      {"/com/vantrel/analytics/other", "ssssiisissss",
       R"(["", "", "", "", 0, 0, "", 0, "", "", "", ""])"},
  };
  for (const auto& e : kExpected) {
    SCOPED_TRACE(e.signature);
    const Json seen = Json::parse(peer->ReadLine());
    EXPECT_EQ(seen["type"], "signal");
    EXPECT_EQ(seen["member"], "AnalyticsAlert");
    EXPECT_EQ(seen["interface"], "com.vantrel.analytics");
    EXPECT_EQ(seen["destination"], "");
    EXPECT_EQ(seen["path"], e.path);
    EXPECT_EQ(seen["signature"], e.signature);
    EXPECT_EQ(seen["values"], Json::parse(e.values));
  }
}

TEST(AnalyticsAlertTest, RebuildsEveryFieldFromItsMessage) {
  tavik::msgbus::MsgBusSignal signal("/p", "com.vantrel.analytics", "AnalyticsAlert");
  FullAlert().Serialize(signal);
  const Alert copy(signal);
  const Alert full = FullAlert();
  EXPECT_EQ(copy.GetEventSource(), full.GetEventSource());
  EXPECT_EQ(copy.GetEventClass(), full.GetEventClass());
  EXPECT_EQ(copy.GetEventType(), full.GetEventType());
  EXPECT_EQ(copy.GetEventDescription(), full.GetEventDescription());
  EXPECT_EQ(copy.GetEventId(), -17);
  EXPECT_EQ(copy.GetExtraText(), "extra");
  EXPECT_EQ(copy.GetRuleName(), "rule");
  EXPECT_EQ(copy.GetRuleDescription(), "rule text");
  ASSERT_EQ(copy.GetRulePoints().size(), 2u);
  EXPECT_EQ(copy.GetRulePoints()[1].x, 0.75);
  ASSERT_EQ(copy.GetBoxPoints().size(), 1u);
  EXPECT_EQ(copy.GetBoxPoints()[0].y, 0.2);
  EXPECT_EQ(copy.GetMediaType(), "image/jpeg");
  EXPECT_EQ(copy.GetMediaUrl(), "http://x/y.jpg");
}

TEST(AnalyticsAlertTest, MalformedMessagesThrowTypeCheckTexts) {
  const struct {
    const char* name;
    std::function<void(tavik::msgbus::MsgBusMsg&)> fill;
    const char* text;
  } kCases[] = {
      {"int where a string stands", [](auto& m) { m << 1; },
       "MsgBusMsg argument mismatch (expected type 's' but found type 'i')"},
      {"more points announced than sent",
       [](auto& m) {
         m << "a"
           << "b"
           << "c"
           << "d" << 1000000000 << 0.5;
       },
       "MsgBusMsg argument missing (expected type 'd')"},
      {"truncated after the points",
       [](auto& m) {
         m << "a"
           << "b"
           << "c"
           << "d" << 0 << 0;
       },
       "MsgBusMsg argument missing (expected type 's')"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    tavik::msgbus::MsgBusSignal signal("/p", "com.vantrel.analytics", "AnalyticsAlert");
    c.fill(signal);
    EXPECT_EQ(ThrownText([&] { Alert a(signal); }), c.text);
  }
}

}  // namespace
}  // namespace tavik::interfaces
