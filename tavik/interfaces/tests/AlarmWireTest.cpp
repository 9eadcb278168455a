#include <gtest/gtest.h>

#include <memory>

#include "WireTestSupport.h"
#include "tavik/core/Delegate.h"
#include "tavik/interfaces/IAlarmHsldprotoProvider.h"
#include "tavik/interfaces/IAlarmProvider.h"
#include "tavik/interfaces/IAlarmV3Provider.h"

namespace tavik::interfaces {

// The state-change record travels as its three fields.
void AppendWire(wiretest::Json& values, const IAlarmV3Provider::StateChangeEventArgs& args) {
  values.push_back(args.bankName);
  values.push_back(args.alarmIndex);
  values.push_back(args.state);
}

namespace {

using namespace wiretest;  // NOLINT: sample helpers and tables
using tavik::core::CreateDelegate;

const InterfaceTable kAlarm{"com.vantrel.hardware.alarm",
                            "/com/vantrel/hardware/alarm",
                            {
                                {"GetStateVector", "", "ab"},
                                {"GetAlarmState", "i", "b"},
                            },
                            {
                                {"StateChange", "ib"},
                            }};

const InterfaceTable kAlarmV3{"com.vantrel.hardware.alarmV3",
                              "/com/vantrel/hardware/alarmV3",
                              {
                                  {"GetBankNames", "", "as"},
                                  {"GetBankAlarmCount", "s", "u"},
                                  {"IsBankDynamic", "s", "b"},
                                  {"GetTotalAlarmCount", "", "u"},
                                  {"GetAlarmState", "su", "b"},
                                  {"GetAlarmConfiguration", "su", "bbbu"},
                                  {"SetAlarmConfiguration", "subbbu", nullptr},
                                  {"GetAlarmType", "su", "uu"},
                              },
                              {
                                  {"ConfigurationChange", "b"},
                                  {"StateChange", "sub"},
                              }};

const InterfaceTable kAlarmHsldproto{"com.vantrel.serial_d_protocol.alarmHsldproto",
                                     "/com/vantrel/serial_d_protocol/alarmHsldproto",
                                     {
                                         {"GetAlarmState", "u", "b"},
                                         {"GetAlarmCount", "", "u"},
                                     },
                                     {
                                         {"StateChange", "ub"},
                                     }};

class FakeAlarm : public IAlarmProvider {
 public:
  std::deque<bool> GetStateVector() const override {
    log.Add("GetStateVector");
    return states;
  }
  bool GetAlarmState(int alarm) const override {
    log.Add("GetAlarmState", alarm);
    return B(0);
  }
  void FireAll() { on_state_change_.FireEvent(I(0), B(1)); }
  mutable CallLog log;
  std::deque<bool> states = AB(0);
};

IAlarmV3Provider::StateChangeEventArgs StateChange(const std::string& bank, unsigned index,
                                                   bool state) {
  IAlarmV3Provider::StateChangeEventArgs args;
  args.bankName = bank;
  args.alarmIndex = index;
  args.state = state;
  return args;
}

class FakeAlarmV3 : public IAlarmV3Provider {
 public:
  std::vector<std::string> GetBankNames() const override {
    log.Add("GetBankNames");
    return AS(0);
  }
  unsigned int GetBankAlarmCount(const std::string& bank) const override {
    log.Add("GetBankAlarmCount", bank);
    return U(0);
  }
  bool IsBankDynamic(const std::string& bank) const override {
    log.Add("IsBankDynamic", bank);
    return B(0);
  }
  unsigned int GetTotalAlarmCount() const override {
    log.Add("GetTotalAlarmCount");
    return U(0);
  }
  bool GetAlarmState(const std::string& bank, unsigned int index) const override {
    log.Add("GetAlarmState", bank, index);
    return B(0);
  }
  bool GetAlarmConfiguration(const std::string& bank, unsigned int index, bool& second, bool& third,
                             unsigned int& value) const override {
    log.Add("GetAlarmConfiguration", bank, index);
    second = B(1);
    third = B(2);
    value = U(3);
    return B(0);
  }
  void SetAlarmConfiguration(const std::string& bank, unsigned int index, bool first, bool second,
                             bool third, unsigned int value) override {
    log.Add("SetAlarmConfiguration", bank, index, first, second, third, value);
  }
  unsigned int GetAlarmType(const std::string& bank, unsigned int index,
                            unsigned int& second) const override {
    log.Add("GetAlarmType", bank, index);
    second = U(1);
    return U(0);
  }
  void FireAll() {
    on_configuration_change_.FireEvent(B(0));
    on_state_change_.FireEvent(StateChange(S(0), U(1), B(2)));
  }
  void FireState(const StateChangeEventArgs& args) { on_state_change_.FireEvent(args); }
  mutable CallLog log;
};

class FakeAlarmHsldproto : public IAlarmHsldprotoProvider {
 public:
  bool GetAlarmState(unsigned int alarm) const override {
    log.Add("GetAlarmState", alarm);
    return B(0);
  }
  unsigned int GetAlarmCount() const override {
    log.Add("GetAlarmCount");
    return U(0);
  }
  void FireAll() { on_state_change_.FireEvent(U(0), B(1)); }
  mutable CallLog log;
};

using AlarmWireTest = WireTest;

TEST_F(AlarmWireTest, AlarmServerAnswersTheTableAndSignals) {
  FakeAlarm alarm;
  std::unique_ptr<InterfaceServer> server(IAlarmProvider::CreateServer(server_bus_.get(), &alarm));
  ExpectServerAnswers(kAlarm, alarm.log);
  ExpectSignalsLeave(kAlarm, [&] { alarm.FireAll(); });
}

TEST_F(AlarmWireTest, AlarmProxySendsTheTableAndFiresEvents) {
  CallLog events;
  EventProbe<int, bool> probe(events, "StateChange");
  std::unique_ptr<IAlarmProvider> alarm(IAlarmProvider::CreateClient(client_bus_.get()));
  alarm->OnStateChange().AddDelegate(CreateDelegate(&probe, &EventProbe<int, bool>::On));
  ExpectProxySends(kAlarm, [&] {
    EXPECT_EQ(alarm->GetStateVector(), AB(0));
    EXPECT_EQ(alarm->GetAlarmState(I(0)), B(0));
  });
  ExpectEventsFire(kAlarm, events);
}

TEST_F(AlarmWireTest, StateVectorKeepsLengthAndOrder) {
  FakeAlarm provider;
  std::unique_ptr<InterfaceServer> server(
      IAlarmProvider::CreateServer(server_bus_.get(), &provider));
  std::unique_ptr<IAlarmProvider> alarm(IAlarmProvider::CreateClient(client_bus_.get()));
  const std::deque<bool> kCases[] = {{}, {true}, {false, false, true, false, true, true, false}};
  for (const auto& states : kCases) {
    SCOPED_TRACE(states.size());
    provider.states = states;
    EXPECT_EQ(alarm->GetStateVector(), states);
  }
}

TEST_F(AlarmWireTest, AlarmV3ServerAnswersTheTableAndSignals) {
  FakeAlarmV3 alarm;
  std::unique_ptr<InterfaceServer> server(
      IAlarmV3Provider::CreateServer(server_bus_.get(), &alarm));
  ExpectServerAnswers(kAlarmV3, alarm.log);
  ExpectSignalsLeave(kAlarmV3, [&] { alarm.FireAll(); });
}

TEST_F(AlarmWireTest, AlarmV3ProxySendsTheTableAndFiresEvents) {
  CallLog events;
  EventProbe<bool> configuration(events, "ConfigurationChange");
  using StateProbe = EventProbe<IAlarmV3Provider::StateChangeEventArgs>;
  StateProbe state(events, "StateChange");
  std::unique_ptr<IAlarmV3Provider> alarm(IAlarmV3Provider::CreateClient(client_bus_.get()));
  alarm->OnConfigurationChange().AddDelegate(CreateDelegate(&configuration, &EventProbe<bool>::On));
  alarm->OnStateChange().AddDelegate(CreateDelegate(&state, &StateProbe::On));
  ExpectProxySends(kAlarmV3, [&] {
    EXPECT_EQ(alarm->GetBankNames(), AS(0));
    EXPECT_EQ(alarm->GetBankAlarmCount(S(0)), U(0));
    EXPECT_EQ(alarm->IsBankDynamic(S(0)), B(0));
    EXPECT_EQ(alarm->GetTotalAlarmCount(), U(0));
    EXPECT_EQ(alarm->GetAlarmState(S(0), U(1)), B(0));
    bool second = false;
    bool third = true;
    unsigned value = 0;
    EXPECT_EQ(alarm->GetAlarmConfiguration(S(0), U(1), second, third, value), B(0));
    EXPECT_EQ(second, B(1));
    EXPECT_EQ(third, B(2));
    EXPECT_EQ(value, U(3));
    alarm->SetAlarmConfiguration(S(0), U(1), B(2), B(3), B(4), U(5));
    unsigned type_second = 0;
    EXPECT_EQ(alarm->GetAlarmType(S(0), U(1), type_second), U(0));
    EXPECT_EQ(type_second, U(1));
  });
  ExpectEventsFire(kAlarmV3, events);
}

TEST_F(AlarmWireTest, AlarmV3StateChangesReachEveryProxyUnchanged) {
  FakeAlarmV3 provider;
  std::unique_ptr<InterfaceServer> server(
      IAlarmV3Provider::CreateServer(server_bus_.get(), &provider));
  using StateProbe = EventProbe<IAlarmV3Provider::StateChangeEventArgs>;
  CallLog first_log, second_log;
  StateProbe first(first_log, "StateChange"), second(second_log, "StateChange");
  std::unique_ptr<IAlarmV3Provider> a(IAlarmV3Provider::CreateClient(client_bus_.get()));
  std::unique_ptr<IAlarmV3Provider> b(IAlarmV3Provider::CreateClient(server_bus_.get()));
  a->OnStateChange().AddDelegate(CreateDelegate(&first, &StateProbe::On));
  b->OnStateChange().AddDelegate(CreateDelegate(&second, &StateProbe::On));
  const IAlarmV3Provider::StateChangeEventArgs kCases[] = {
      StateChange("", 0, true),
      StateChange("bank with spaces", 4294967295u, false),
  };
  for (const auto& args : kCases)
    provider.FireState(args);
  for (CallLog* log : {&first_log, &second_log}) {
    ASSERT_TRUE(tavik::testing::WaitUntil([&] { return log->Count("StateChange") == 2; }));
    EXPECT_EQ(log->Last("StateChange"), Json::parse(R"(["bank with spaces", 4294967295, false])"));
  }
}

TEST_F(AlarmWireTest, MalformedStateChangeFiresNothing) {
  using StateProbe = EventProbe<IAlarmV3Provider::StateChangeEventArgs>;
  CallLog events;
  StateProbe probe(events, "StateChange");
  std::unique_ptr<IAlarmV3Provider> alarm(IAlarmV3Provider::CreateClient(client_bus_.get()));
  alarm->OnStateChange().AddDelegate(CreateDelegate(&probe, &StateProbe::On));
  // Two arguments only, then an index of the wrong type, then a good one.
  tavik::testing::RunPeer({"emit", daemon_.address(), kAlarmV3.path, kAlarmV3.bus_name,
                           "StateChange", "su", R"(["b", 1])"});
  tavik::testing::RunPeer({"emit", daemon_.address(), kAlarmV3.path, kAlarmV3.bus_name,
                           "StateChange", "sib", R"(["b", 1, true])"});
  tavik::testing::RunPeer({"emit", daemon_.address(), kAlarmV3.path, kAlarmV3.bus_name,
                           "StateChange", "sub", R"(["good", 2, true])"});
  ASSERT_TRUE(tavik::testing::WaitUntil([&] { return events.Count("StateChange") > 0; }));
  EXPECT_EQ(events.Count("StateChange"), 1u);
  EXPECT_EQ(events.Last("StateChange"), Json::parse(R"(["good", 2, true])"));
}

TEST_F(AlarmWireTest, AlarmHsldprotoServerAnswersTheTableAndSignals) {
  FakeAlarmHsldproto alarm;
  std::unique_ptr<InterfaceServer> server(
      IAlarmHsldprotoProvider::CreateServer(server_bus_.get(), &alarm));
  ExpectServerAnswers(kAlarmHsldproto, alarm.log);
  ExpectSignalsLeave(kAlarmHsldproto, [&] { alarm.FireAll(); });
}

TEST_F(AlarmWireTest, AlarmHsldprotoProxySendsTheTableAndFiresEvents) {
  CallLog events;
  EventProbe<unsigned, bool> probe(events, "StateChange");
  std::unique_ptr<IAlarmHsldprotoProvider> alarm(
      IAlarmHsldprotoProvider::CreateClient(client_bus_.get()));
  alarm->OnStateChange().AddDelegate(CreateDelegate(&probe, &EventProbe<unsigned, bool>::On));
  ExpectProxySends(kAlarmHsldproto, [&] {
    EXPECT_EQ(alarm->GetAlarmState(U(0)), B(0));
    EXPECT_EQ(alarm->GetAlarmCount(), U(0));
  });
  ExpectEventsFire(kAlarmHsldproto, events);
}

}  // namespace
}  // namespace tavik::interfaces
