#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "HadrelTestSupport.h"
#include "SimulatedProviders.h"
#include "TestBus.h"
#include "tavik/hadrel/HadrelEnv.h"
#include "tavik/hadrel/source/AlarmEventSource.h"
#include "tavik/hadrel/source/ParkEventSource.h"
#include "tavik/osa/Exception.h"

namespace tavik::hadrel::source {
namespace {

using testing::RecordingHandler;
using tavik::testing::SimulatedProviders;
using Clock = std::chrono::steady_clock;

constexpr const char* kBanks = R"({
  "alarmBanks": [{"name": "D", "dynamic": true, "count": 2},
                 {"name": "S1", "dynamic": false, "count": 4},
                 {"name": "S2", "dynamic": false, "count": 4},
                 {"name": "B", "dynamic": false, "count": 4}],
  "idleState": 1
})";

Event::Data Unstamped(Event::Data data) {
  EXPECT_EQ(data.erase("Timestamp"), 1u);
  EXPECT_EQ(data.erase("FormattedTime"), 1u);
  return data;
}

class AlarmParkSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { tavik::testing::SharedBusDaemon(); }
};

TEST_F(AlarmParkSourceTest, AlarmSourceFiresForItsOwnInputOnly) {
  SimulatedProviders providers(kBanks);
  HadrelEnv env;
  AlarmEventSource source("Alarm", &env);
  EXPECT_EQ(source.GetName(), "EventSource{Alarm}");
  RecordingHandler handler;
  source.AddHandler(&handler);
  source.Configure({{"Index", "2"}, {"BankName", "B"}});
  source.StartListening();
  env.StartMsgBus();
  auto* bus = env.GetMsgBus();

  SimulatedProviders::SetAlarm(bus, "S1", 2, true);  // another bank
  SimulatedProviders::SetAlarm(bus, "B", 3, true);   // another input
  SimulatedProviders::SetAlarm(bus, "B", 2, true);
  SimulatedProviders::SetAlarm(bus, "B", 2, false);
  ASSERT_TRUE(handler.WaitFor(2));
  // The signals of one sender arrive in order: nothing of the first two.
  const auto events = handler.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].description, "{Event: AlarmEvent}");
  EXPECT_EQ(Unstamped(events[0].data),
            (Event::Data{{"eventType", "Alarm"},
                         {"alarmIndex", "2"},
                         {"alarmBank", "B"},
                         {"alarmState", "1"}}));
  EXPECT_EQ(Unstamped(events[1].data),
            (Event::Data{{"eventType", "Alarm"},
                         {"alarmIndex", "2"},
                         {"alarmBank", "B"},
                         {"alarmState", "0"}}));
}

TEST_F(AlarmParkSourceTest, WithoutBankNameTheFirstFixedBankIsWatched) {
  const struct {
    const char* description;
    const char* expected_bank;
  } kCases[] = {
      {kBanks, "S1"},
      {R"({"alarmBanks": [{"name": "D1", "dynamic": true}, {"name": "D2", "dynamic": true}]})",
       ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.description);
    SimulatedProviders providers(c.description);
    HadrelEnv env;
    AlarmEventSource source("Alarm", &env);
    source.Configure({{"Index", "not a number"}});
    EXPECT_EQ(source.GetBankName(), c.expected_bank);
    EXPECT_EQ(source.GetIndex(), 0u);
  }
}

TEST_F(AlarmParkSourceTest, SourcesShareOneClientAndStayDeafAfterStopping) {
  SimulatedProviders providers(kBanks);
  HadrelEnv env;
  AlarmEventSource first("Alarm", &env);
  AlarmEventSource second("Alarm", &env);
  EXPECT_NE(env.GetComponent(AlarmCommon::kComponentId), nullptr);
  EXPECT_EQ(AlarmCommon::GetInstance(&env),
            dynamic_cast<AlarmCommon*>(env.GetComponent(AlarmCommon::kComponentId)));
  RecordingHandler on_first, on_second;
  first.AddHandler(&on_first);
  second.AddHandler(&on_second);
  first.Configure({{"Index", "0"}, {"BankName", "S1"}});
  second.Configure({{"Index", "1"}, {"BankName", "S1"}});
  first.StartListening();
  second.StartListening();
  env.StartMsgBus();
  auto* bus = env.GetMsgBus();

  SimulatedProviders::SetAlarm(bus, "S1", 1, true);
  SimulatedProviders::SetAlarm(bus, "S1", 0, true);
  ASSERT_TRUE(on_first.WaitFor(1));
  ASSERT_TRUE(on_second.WaitFor(1));
  EXPECT_EQ(on_first.Events()[0].data.at("alarmIndex"), "0");
  EXPECT_EQ(on_second.Events()[0].data.at("alarmIndex"), "1");

  first.StopListening();
  first.StartListening();
  SimulatedProviders::SetAlarm(bus, "S1", 0, false);
  SimulatedProviders::SetAlarm(bus, "S1", 1, false);
  ASSERT_TRUE(on_second.WaitFor(2));
  // The second source saw the later change, so the first one's came too.
  EXPECT_EQ(on_first.Events().size(), 1u);
}

TEST_F(AlarmParkSourceTest, NullEnvironmentIsRefused) {
  try {
    AlarmEventSource source("Alarm", nullptr);
    FAIL();
  } catch (const tavik::osa::Exception& e) {
    EXPECT_STREQ(e.what(), "Parameter pEnv was NULL");
  }
  EXPECT_THROW(ParkEventSource("Park", nullptr), tavik::osa::Exception);
}

// The seconds from `start` to the first event, or -1 when none came within
// `limit`.
double SecondsToEvent(RecordingHandler& handler, std::size_t count, Clock::time_point start,
                      std::chrono::milliseconds limit) {
  if (!handler.WaitFor(count, limit))
    return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST_F(AlarmParkSourceTest, ParkFiresOncePerArmingAfterTheDwellTime) {
  for (int dwell : {0, 1, 2}) {
    SCOPED_TRACE(dwell);
    SimulatedProviders providers(R"({"idleState": 1})");
    HadrelEnv env;
    ParkEventSource source("Park", &env);
    EXPECT_EQ(source.GetName(), "EventSource{Park}");
    RecordingHandler handler;
    source.AddHandler(&handler);
    source.Configure({{"DwellTime.sec", std::to_string(dwell)}});
    EXPECT_EQ(source.GetDwellTime(), static_cast<unsigned>(dwell));
    source.StartListening();
    env.StartMsgBus();

    const auto start = Clock::now();
    SimulatedProviders::SetIdleState(env.GetMsgBus(), 0);
    const double after = SecondsToEvent(handler, 1, start, std::chrono::seconds(dwell + 3));
    ASSERT_GE(after, 0);
    EXPECT_GE(after, dwell - 0.05);
    EXPECT_LE(after, dwell + 1.2);
    EXPECT_EQ(handler.Events()[0].description, "{Event: ParkEvent}");
    EXPECT_EQ(Unstamped(handler.Events()[0].data), (Event::Data{{"eventType", "Park"}}));
    // No second event without a new report.
    EXPECT_FALSE(handler.WaitFor(2, std::chrono::milliseconds(1500)));
    source.StopListening();
  }
}

TEST_F(AlarmParkSourceTest, ParkCancelsOnOtherStatesAndRestartsOnZero) {
  SimulatedProviders providers(R"({"idleState": 1})");
  HadrelEnv env;
  ParkEventSource source("Park", &env);
  RecordingHandler handler;
  source.AddHandler(&handler);
  source.Configure({{"DwellTime.sec", "2"}});
  source.StartListening();
  env.StartMsgBus();
  auto* bus = env.GetMsgBus();

  // 0 then 1 before the dwell: nothing.
  SimulatedProviders::SetIdleState(bus, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  SimulatedProviders::SetIdleState(bus, 1);
  EXPECT_FALSE(handler.WaitFor(1, std::chrono::milliseconds(3000)));

  // 0 twice, 1.5 s apart: the count restarts at the second report.
  SimulatedProviders::SetIdleState(bus, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto second = Clock::now();
  SimulatedProviders::SetIdleState(bus, 0);
  const double after = SecondsToEvent(handler, 1, second, std::chrono::seconds(5));
  ASSERT_GE(after, 0);
  EXPECT_GE(after, 1.95);
  EXPECT_LE(after, 3.2);
  source.StopListening();
}

TEST_F(AlarmParkSourceTest, ParkArmsFromTheCurrentStateAtConfiguration) {
  SimulatedProviders providers(R"({"idleState": 0})");
  HadrelEnv env;
  ParkEventSource source("Park", &env);
  RecordingHandler handler;
  source.AddHandler(&handler);
  const auto start = Clock::now();
  source.Configure({{"DwellTime.sec", "1"}});
  source.StartListening();
  const double after = SecondsToEvent(handler, 1, start, std::chrono::seconds(4));
  ASSERT_GE(after, 0);
  EXPECT_GE(after, 0.95);
  source.StopListening();
}

TEST_F(AlarmParkSourceTest, ParkWithoutProviderWaitsForSignals) {
  testing::LogRecorder log;
  HadrelEnv env;
  ParkEventSource source("Park", &env);
  source.Configure({});
  EXPECT_EQ(source.GetDwellTime(), ParkEventSource::kDefaultDwellTime);
  EXPECT_TRUE(log.Contains("\tCan't find Park::DwellTime.sec, using default!"));
  EXPECT_TRUE(log.Contains("Failed when querying current idle state."));
  // A stop right after the start never leaves the worker behind.
  source.StartListening();
  const auto start = Clock::now();
  source.StopListening();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace tavik::hadrel::source
