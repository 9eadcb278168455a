#include "tavik/hadrel/Event.h"

#include <gtest/gtest.h>

#include "HadrelTestSupport.h"
#include "tavik/hadrel/IConfigurable.h"
#include "tavik/hadrel/event/MotionEvent.h"
#include "tavik/hadrel/event/TimerEvent.h"
#include "tavik/osa/Exception.h"

namespace tavik::hadrel {
namespace {

using testing::LogRecorder;
using testing::ScopedZone;
using testing::TestClock;

TEST(EventTest, StampsLocalTimeWithAFixedZoneSuffixInEveryZone) {
  const struct {
    const char* zone;
    int hour;
    int minute;
    int second;
    const char* timestamp;
    const char* formatted;
  } kCases[] = {
      {"UTC0", 14, 3, 27, "14:03:27", "2024-03-05T14:03:27+00:00"},
      {"EST5EDT,M3.2.0,M11.1.0", 14, 3, 27, "14:03:27", "2024-03-05T14:03:27+00:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 0, 0, 0, "00:00:00", "2024-03-05T00:00:00+00:00"},
      {"EST5EDT,M3.2.0,M11.1.0", 23, 59, 59, "23:59:59", "2024-03-05T23:59:59+00:00"},
  };
  TestClock clock;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.formatted);
    ScopedZone zone(c.zone);
    TestClock::SetLocal(2024, 3, 5, c.hour, c.minute, c.second);
    Event event(Event::Data{{"Timestamp", "old"}, {"eventType", "Door"}});
    event.Stamp();
    EXPECT_EQ(event.GetData().at("Timestamp"), c.timestamp);
    EXPECT_EQ(event.GetData().at("FormattedTime"), c.formatted);
    EXPECT_EQ(event.GetData().at("eventType"), "Door");
  }
}

TEST(EventTest, StampFollowsAZoneChangedBetweenEvents) {
  TestClock clock;
  TestClock::Set(1709647407);  // 2024-03-05 14:03:27 UTC
  Event event({});
  {
    ScopedZone zone("UTC0");
    event.Stamp();
    EXPECT_EQ(event.GetData().at("FormattedTime"), "2024-03-05T14:03:27+00:00");
  }
  {
    ScopedZone zone("EST5EDT,M3.2.0,M11.1.0");
    event.Stamp();
    EXPECT_EQ(event.GetData().at("FormattedTime"), "2024-03-05T09:03:27+00:00");
  }
}

TEST(EventTest, DescribesItsClassAndKeepsTheEventClass) {
  EXPECT_EQ(Event({}).Describe(), "{Event: generic}");
  EXPECT_EQ(event::TimerEvent({}).Describe(), "{Event: TimerEvent}");
  EXPECT_EQ(event::MotionEvent({}).Describe(), "{Event: MotionEvent}");
  EXPECT_EQ(Event({}).GetEventClass(), 0);
  EXPECT_EQ(Event({}, 1).GetEventClass(), 1);
  EXPECT_EQ(event::TimerEvent({}).GetEventClass(), 0);
}

TEST(EventTest, HasDataAndEventType) {
  Event event({});
  EXPECT_FALSE(event.HasData());
  try {
    event.GetEventType();
    FAIL() << "no exception";
  } catch (const tavik::osa::Exception& e) {
    EXPECT_STREQ(e.what(), "Missing eventType");
  }
  event.Stamp();
  EXPECT_TRUE(event.HasData());
  event.SetData({{"eventType", "Alarm"}});
  EXPECT_EQ(event.GetEventType(), "Alarm");
  EXPECT_EQ(event.GetData().size(), 1u);
}

TEST(EventTest, GroupDumpMasksEveryPasswordWithoutItsLength) {
  LogRecorder log;
  LogGroupDump(*tavik::core::Logger::GetLogger("hadrel"),
               {{"Password", "hunter2"}, {"Server", "ftp.example"}, {"password", "x"}});
  EXPECT_EQ(log.At(tavik::core::Logger::kDebug),
            (std::vector<std::string>{"\t** Contents of Ini group we're configuring",
                                      "\t** Key\t\tValue", "\t** Password\t\t********",
                                      "\t** Server\t\tftp.example", "\t** password\t\tx"}));

  tavik::core::IniFile ini;
  ini.SetValue("Events/Handler#1/Ftp", "Password", "a");
  ini.SetValue("Events/Handler#2/Email", "Password", "a much longer secret");
  ini.SetValue("Events/Handler#2/Email", "User", "me");
  const std::string text = MaskedIniText(ini);
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(text.find("Password = a"), std::string::npos);
  EXPECT_NE(text.find("[Events/Handler#1/Ftp]\nPassword = ********\n"), std::string::npos);
  EXPECT_NE(text.find("Password = ********\nUser = me\n"), std::string::npos);
  EXPECT_EQ(ini.GetValue("Events/Handler#1/Ftp", "Password"), "a");
}

}  // namespace
}  // namespace tavik::hadrel
