#include <gtest/gtest.h>

#include "HadrelTestSupport.h"
#include "SimulatedProviders.h"
#include "TestBus.h"
#include "tavik/hadrel/HadrelEnv.h"
#include "tavik/hadrel/HandlerRegistry.h"
#include "tavik/hadrel/event/AlarmEvent.h"
#include "tavik/hadrel/event/TimerEvent.h"
#include "tavik/hadrel/handler/PtzEventHandlers.h"
#include "tavik/hadrel/handler/RelayEventHandler.h"
#include "tavik/osa/Exception.h"

namespace tavik::hadrel::handler {
namespace {

using tavik::testing::SimulatedProviders;
using Texts = std::vector<std::string>;

constexpr const char* kProviders = R"({
  "relayBanks": [{"name": "Virtual", "dynamic": true, "count": 2},
                 {"name": "Out", "dynamic": false, "count": 2,
                  "parameters": [[true, true, 1, 100, 200, 3], [false, false, 0, 10, 20, 2]]}],
  "presets": ["Home", "Door"],
  "currentPreset": "Home",
  "tours": ["Perimeter"]
})";

class PtzRelayHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { tavik::testing::SharedBusDaemon(); }
};

// The calls after the configuration's bank questions.
Texts ActionCalls(tavik::msgbus::IMsgBus* bus) {
  Texts out;
  for (const auto& text : SimulatedProviders::CallTexts(bus)) {
    if (text.rfind("GetBankNames", 0) != 0 && text.rfind("IsBankDynamic", 0) != 0)
      out.push_back(text);
  }
  return out;
}

TEST_F(PtzRelayHandlerTest, RelayTriggersWithStoredOrOwnParameters) {
  SimulatedProviders providers(kProviders);
  const struct {
    ConfigGroup group;
    Texts expected;
  } kCases[] = {
      // Stored parameters and the stored mode; nothing written.
      {{{"Index", "0"}}, {R"(GetRelayParameters ["Out",0])", R"(TriggerRelay ["Out",0,1])"}},
      {{{"Index", "1"}, {"BankName", "Out"}},
       {R"(GetRelayParameters ["Out",1])", R"(TriggerRelay ["Out",1,0])"}},
      {{}, {R"(GetRelayParameters ["Out",0])", R"(TriggerRelay ["Out",0,1])"}},
      // Own parameters, the missing ones at their defaults.
      {{{"Index", "1"}, {"PulseCount", "4"}},
       {R"(SetRelayParameters ["Out",1,false,3,500,500,4])", R"(TriggerRelay ["Out",1,3])"}},
      {{{"Mode", "4"}, {"PulseCount", "0"}, {"OnInterval.msec", "-20"}},
       {R"(SetRelayParameters ["Out",0,false,3,500,500,1])", R"(TriggerRelay ["Out",0,3])"}},
      {{{"Mode", "-1"}, {"OnInterval.msec", "0"}, {"OffInterval.msec", "-1"}, {"Polarity", "1"}},
       {R"(SetRelayParameters ["Out",0,true,3,0,500,1])", R"(TriggerRelay ["Out",0,3])"}},
      {{{"Mode", "2"}, {"BankName", "Virtual"}},
       {R"(SetRelayParameters ["Virtual",0,false,2,500,500,1])",
        R"(TriggerRelay ["Virtual",0,2])"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.group));
    HadrelEnv env;
    auto* bus = env.GetMsgBus();
    SimulatedProviders::ClearCalls(bus);
    RelayEventHandler handler(&env);
    handler.Configure(c.group);
    event::TimerEvent event(Event::Data{{"eventType", "Timer"}});
    handler.HandleEvent(event);
    EXPECT_EQ(ActionCalls(bus), c.expected);
  }
}

TEST_F(PtzRelayHandlerTest, RelayBankIsTheFirstFixedOneOrStaysEmpty) {
  const struct {
    const char* description;
    const char* expected;
  } kCases[] = {
      {kProviders, "Out"},
      {R"({"relayBanks": [{"name": "V1", "dynamic": true}, {"name": "V2", "dynamic": true}]})", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.description);
    SimulatedProviders providers(c.description);
    HadrelEnv env;
    RelayEventHandler handler(&env);
    handler.Configure({{"Index", "0"}});
    EXPECT_EQ(handler.GetBankName(), c.expected);
    EXPECT_TRUE(handler.IsConfigured());
    EXPECT_FALSE(handler.HasOwnParameters());
  }
}

TEST_F(PtzRelayHandlerTest, FailuresAreLoggedAndNothingIsTriggered) {
  SimulatedProviders providers(kProviders);
  testing::LogRecorder log;
  HadrelEnv env;
  auto* bus = env.GetMsgBus();

  SimulatedProviders::FailMethod(bus, "GetRelayParameters", "com.vantrel.Error.Failed");
  RelayEventHandler relay(&env);
  relay.Configure({{"Index", "0"}, {"BankName", "Out"}});
  event::TimerEvent event(Event::Data{{"eventType", "Timer"}});
  SimulatedProviders::ClearCalls(bus);
  relay.HandleEvent(event);
  EXPECT_EQ(ActionCalls(bus), (Texts{R"(GetRelayParameters ["Out",0])"}));
  bool logged = false;
  for (const auto& line : log.At(tavik::core::Logger::kError)) {
    logged = logged || line.rfind("DBUS call ", 0) == 0;
  }
  EXPECT_TRUE(logged);

  SimulatedProviders::FailMethod(bus, "IsAtPreset", "com.vantrel.Error.Failed");
  PresetEventHandler preset(&env);
  preset.Configure({{"Id", "Door"}});
  SimulatedProviders::ClearCalls(bus);
  log.Clear();
  preset.HandleEvent(event);
  EXPECT_EQ(ActionCalls(bus), (Texts{R"(IsAtPreset ["Door"])"}));
  const auto errors = log.At(tavik::core::Logger::kError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("PresetEventHandler: Error: DBUS call ", 0), 0u) << errors[0];

  // A relay service that is not there at all: the bank question fails.
  SimulatedProviders::FailMethod(bus, "GetBankNames", "com.vantrel.Error.Failed");
  RelayEventHandler unconfigured(&env);
  EXPECT_THROW(unconfigured.Configure({{"Index", "0"}}), tavik::osa::Exception);
}

TEST_F(PtzRelayHandlerTest, UnconfiguredHandlersNeverReachTheBus) {
  SimulatedProviders providers(kProviders);
  HadrelEnv env;
  auto* bus = env.GetMsgBus();
  RelayEventHandler relay(&env);
  relay.Configure({{"Index", "-1"}, {"BankName", "Out"}});
  PresetEventHandler preset(&env);
  preset.Configure({{"Id", ""}});
  TourEventHandler tour(&env);
  tour.Configure({});
  SimulatedProviders::ClearCalls(bus);
  event::TimerEvent event(Event::Data{{"eventType", "Timer"}});
  for (EventHandler* h : std::initializer_list<EventHandler*>{&relay, &preset, &tour}) {
    EXPECT_FALSE(h->IsConfigured());
    EXPECT_THROW(h->HandleEvent(event), tavik::osa::Exception);
    // Called directly, the action refuses too and logs why.
    h->PerformAction(event);
  }
  EXPECT_EQ(ActionCalls(bus), Texts{});
}

TEST_F(PtzRelayHandlerTest, PresetMovesUnlessThereWithTheEventsLevel) {
  SimulatedProviders providers(kProviders);
  HadrelEnv env;
  auto* bus = env.GetMsgBus();
  PresetEventHandler preset(&env);
  preset.Configure({{"Id", "Door"}});
  EXPECT_EQ(preset.GetId(), "Door");
  event::AlarmEvent alarm(Event::Data{{"eventType", "Alarm"}});
  event::TimerEvent timer(Event::Data{{"eventType", "Timer"}});
  EXPECT_EQ(GetMoveLevel(alarm), 400);
  EXPECT_EQ(GetMoveLevel(timer), 900);

  SimulatedProviders::ClearCalls(bus);
  preset.HandleEvent(alarm);  // moves: the simulated head now stands at Door
  preset.HandleEvent(timer);  // there already: no move
  SimulatedProviders::SetCurrentPreset(bus, "Home");
  preset.HandleEvent(timer);  // moved away: back with level 900
  EXPECT_EQ(ActionCalls(bus), (Texts{
                                  R"(IsAtPreset ["Door"])",
                                  R"(GoPreset ["Door",1.0,400])",
                                  R"(IsAtPreset ["Door"])",
                                  R"(IsAtPreset ["Door"])",
                                  R"(GoPreset ["Door",1.0,900])",
                              }));
}

TEST_F(PtzRelayHandlerTest, TourStartsOnEveryEvent) {
  SimulatedProviders providers(kProviders);
  testing::LogRecorder log;
  HadrelEnv env;
  auto* bus = env.GetMsgBus();
  TourEventHandler tour(&env);
  tour.Configure({{"Id", "Perimeter"}});
  EXPECT_TRUE(log.Contains("Configured preset to: \"Perimeter\""));
  SimulatedProviders::ClearCalls(bus);
  event::AlarmEvent alarm(Event::Data{{"eventType", "Alarm"}});
  event::TimerEvent timer(Event::Data{{"eventType", "Timer"}});
  tour.HandleEvent(alarm);
  tour.HandleEvent(alarm);
  tour.HandleEvent(timer);
  EXPECT_EQ(ActionCalls(bus), (Texts{
                                  R"(StartTour ["Perimeter",400])",
                                  R"(StartTour ["Perimeter",400])",
                                  R"(StartTour ["Perimeter",900])",
                              }));
}

TEST_F(PtzRelayHandlerTest, TypesAreRegisteredOnDemand) {
  SimulatedProviders providers(kProviders);
  HadrelEnv env;
  for (const char* type : {"Relay", "Preset", "Tour"}) {
    SCOPED_TRACE(type);
    EXPECT_NE(HandlerRegistry::Instance().CreateHandlerByName(type, &env), nullptr);
  }
  std::vector<std::string> always_on;
  HandlerRegistry::Instance().GetNamesWithFlag(1, always_on);
  EXPECT_EQ(std::count(always_on.begin(), always_on.end(), "Relay"), 0);
}

}  // namespace
}  // namespace tavik::hadrel::handler
