#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "WireTestSupport.h"
#include "tavik/core/Delegate.h"
#include "tavik/interfaces/IAxisProvider.h"
#include "tavik/interfaces/IMotionStateProvider.h"
#include "tavik/interfaces/IPatternsProvider.h"
#include "tavik/interfaces/IPresetsV2Provider.h"
#include "tavik/interfaces/IPtzSerialProvider.h"
#include "tavik/interfaces/ITiltProvider.h"

namespace tavik::interfaces {
namespace {

using namespace wiretest;  // NOLINT: sample helpers and tables
using tavik::core::CreateDelegate;

const InterfaceTable kPresetsV2{"com.vantrel.motion.presetsV2",
                                "/com/vantrel/motion/presetsV2",
                                {
                                    {"GoPreset", "sdi", nullptr},
                                    {"MoveToPreset", "sdi", nullptr},
                                    {"SetPreset", "sb", "s"},
                                    {"IsAtPreset", "s", "b"},
                                    {"RemovePresets", "s", nullptr},
                                    {"GenerateThumbnails", "s", "b"},
                                    {"MaxPresets", "", "u"},
                                },
                                {
                                    {"StateChange", "is"},
                                    {"RemovePreset", "s"},
                                    {"ChangePreset", "s"},
                                }};

const InterfaceTable kPatterns{"com.vantrel.motion.patterns",
                               "/com/vantrel/motion/patterns",
                               {
                                   {"RunPattern", "ii", nullptr},
                                   {"HaltPattern", "i", nullptr},
                                   {"StartPattern", "i", "b"},
                                   {"EndPattern", "i", "b"},
                                   {"ClearPattern", "i", "b"},
                                   {"EnabledPatterns", "", "ab"},
                               },
                               {}};

const InterfaceTable kMotionState{"com.vantrel.motion.motionState",
                                  "/com/vantrel/motion/motionState",
                                  {
                                      {"GetCurrentIdleState", "", "i"},
                                  },
                                  {
                                      {"StateChange", "i"},
                                      {"IdleChange", "i"},
                                  }};

const InterfaceTable kTilt{"com.vantrel.motion.tilt",
                           "/com/vantrel/motion/tilt",
                           {
                               {"SetPosition", "i", nullptr},
                               {"SetPositionAtSpeed", "id", nullptr},
                               {"GetPosition", "", "i"},
                               {"GetMinPosition", "", "i"},
                               {"GetMaxPosition", "", "i"},
                               {"SetPositionLimits", "ii", nullptr},
                               {"ClearPositionLimits", "", nullptr},
                               {"DisablePositionLimitsForSecs", "u", nullptr},
                               {"SetRelativeVelocity", "d", nullptr},
                               {"GetRelativeVelocity", "", "d"},
                               {"Cancel", "", nullptr},
                           },
                           {}};

const InterfaceTable kPtzSerial{"com.vantrel.hardware.ptzSerial",
                                "/com/vantrel/hardware/ptzSerial",
                                {
                                    {"SetPtzSerialSettingsAndInitialize", "uiub", nullptr},
                                    {"GetPtzSerialSettingsAndInitialize", "", "uiub"},
                                    {"SetPtzPollingState", "b", nullptr},
                                    {"GetPtzPollingState", "", "b"},
                                },
                                {}};

// The axis "pan": names built from the axis name.
const InterfaceTable kPanAxis{"com.vantrel.motion.pan",
                              "/com/vantrel/motion/pan",
                              {
                                  {"SetPosition", "ii", nullptr},
                                  {"SetPositionAtSpeed", "idi", nullptr},
                                  {"GetPosition", "", "i"},
                                  {"SetRelativeVelocity", "di", nullptr},
                                  {"GetRelativeVelocity", "", "d"},
                                  {"SetVelocity", "ii", nullptr},
                                  {"GetVelocity", "", "i"},
                                  {"GetMinPosition", "", "i"},
                                  {"GetMaxPosition", "", "i"},
                                  {"SetPositionLimits", "ii", nullptr},
                                  {"ClearPositionLimits", "", nullptr},
                                  {"DisablePositionLimitsForSecs", "u", nullptr},
                                  {"Cancel", "", nullptr},
                              },
                              {}};

class FakePresetsV2 : public IPresetsV2Provider {
 public:
  void GoPreset(const std::string& name, double speed, int priority) override {
    log.Add("GoPreset", name, speed, priority);
  }
  void MoveToPreset(const std::string& name, double speed, int priority) override {
    log.Add("MoveToPreset", name, speed, priority);
  }
  std::string SetPreset(const std::string& name, bool flag) override {
    log.Add("SetPreset", name, flag);
    return S(0);
  }
  bool IsAtPreset(const std::string& name) const override {
    log.Add("IsAtPreset", name);
    return B(0);
  }
  void RemovePresets(const std::string& names) override { log.Add("RemovePresets", names); }
  bool GenerateThumbnails(const std::string& names) override {
    log.Add("GenerateThumbnails", names);
    return B(0);
  }
  unsigned int MaxPresets() const override {
    log.Add("MaxPresets");
    return U(0);
  }
  void FireAll() {
    on_state_change_.FireEvent(I(0), S(1));
    on_remove_preset_.FireEvent(S(0));
    on_change_preset_.FireEvent(S(0));
  }
  mutable CallLog log;
};

class FakePatterns : public IPatternsProvider {
 public:
  void RunPattern(int pattern, int value) override { log.Add("RunPattern", pattern, value); }
  void HaltPattern(int pattern) override { log.Add("HaltPattern", pattern); }
  bool StartPattern(int pattern) override { return Answer("StartPattern", pattern); }
  bool EndPattern(int pattern) override { return Answer("EndPattern", pattern); }
  bool ClearPattern(int pattern) override { return Answer("ClearPattern", pattern); }
  std::deque<bool> EnabledPatterns() override {
    log.Add("EnabledPatterns");
    return enabled;
  }
  CallLog log;
  std::deque<bool> enabled = AB(0);

 private:
  bool Answer(const char* member, int pattern) {
    log.Add(member, pattern);
    return B(0);
  }
};

class FakeMotionState : public IMotionStateProvider {
 public:
  int GetCurrentIdleState() const override {
    log.Add("GetCurrentIdleState");
    return I(0);
  }
  void FireAll() {
    on_state_change_.FireEvent(I(0));
    on_idle_change_.FireEvent(I(0));
  }
  mutable CallLog log;
};

class FakeTilt : public ITiltProvider {
 public:
  void SetPosition(int position) override { log.Add("SetPosition", position); }
  void SetPositionAtSpeed(int position, double speed) override {
    log.Add("SetPositionAtSpeed", position, speed);
  }
  int GetPosition() override { return Answer("GetPosition"); }
  int GetMinPosition() override { return Answer("GetMinPosition"); }
  int GetMaxPosition() override { return Answer("GetMaxPosition"); }
  void SetPositionLimits(int first, int second) override {
    log.Add("SetPositionLimits", first, second);
  }
  void ClearPositionLimits() override { log.Add("ClearPositionLimits"); }
  void DisablePositionLimitsForSecs(unsigned int seconds) override {
    log.Add("DisablePositionLimitsForSecs", seconds);
  }
  void SetRelativeVelocity(double velocity) override { log.Add("SetRelativeVelocity", velocity); }
  double GetRelativeVelocity() override {
    log.Add("GetRelativeVelocity");
    return D(0);
  }
  void Cancel() override { log.Add("Cancel"); }
  CallLog log;

 private:
  int Answer(const char* member) {
    log.Add(member);
    return I(0);
  }
};

class FakePtzSerial : public IPtzSerialProvider {
 public:
  void SetPtzSerialSettingsAndInitialize(unsigned int first, int second, unsigned int third,
                                         bool flag) override {
    log.Add("SetPtzSerialSettingsAndInitialize", first, second, third, flag);
  }
  unsigned int GetPtzSerialSettingsAndInitialize(int& second, unsigned int& third,
                                                 bool& flag) override {
    log.Add("GetPtzSerialSettingsAndInitialize");
    second = I(1);
    third = U(2);
    flag = B(3);
    return U(0);
  }
  void SetPtzPollingState(bool polling) override { log.Add("SetPtzPollingState", polling); }
  bool GetPtzPollingState() override {
    log.Add("GetPtzPollingState");
    return B(0);
  }
  CallLog log;
};

// Overrides every operation of the axis, the optional ones too.
class FakeAxis : public IAxisProvider {
 public:
  void SetPosition(int position, int priority) override {
    log.Add("SetPosition", position, priority);
  }
  void SetPositionAtSpeed(int position, double speed, int priority) override {
    log.Add("SetPositionAtSpeed", position, speed, priority);
  }
  int GetPosition() const override { return Answer("GetPosition"); }
  void SetRelativeVelocity(double velocity, int priority) override {
    log.Add("SetRelativeVelocity", velocity, priority);
  }
  double GetRelativeVelocity() const override {
    log.Add("GetRelativeVelocity");
    return D(0);
  }
  void SetVelocity(int velocity, int value) override { log.Add("SetVelocity", velocity, value); }
  int GetVelocity() const override { return Answer("GetVelocity"); }
  int GetMinPosition() const override { return Answer("GetMinPosition"); }
  int GetMaxPosition() const override { return Answer("GetMaxPosition"); }
  void SetPositionLimits(int first, int second) override {
    log.Add("SetPositionLimits", first, second);
  }
  void ClearPositionLimits() override { log.Add("ClearPositionLimits"); }
  void DisablePositionLimitsForSecs(unsigned int seconds) override {
    log.Add("DisablePositionLimitsForSecs", seconds);
  }
  void Cancel() override { log.Add("Cancel"); }
  mutable CallLog log;

 private:
  int Answer(const char* member) const {
    log.Add(member);
    return I(0);
  }
};

// Overrides only what every axis provider must.
class MinimalAxis : public IAxisProvider {
 public:
  void SetPosition(int, int) override {}
  void SetPositionAtSpeed(int, double, int) override {}
  int GetPosition() const override { return 5; }
  void SetRelativeVelocity(double, int) override {}
  double GetRelativeVelocity() const override { return 0; }
  int GetMinPosition() const override { return 0; }
  int GetMaxPosition() const override { return 0; }
  void Cancel() override {}
};

using MotionWireTest = WireTest;

TEST_F(MotionWireTest, PresetsV2ServerAnswersTheTableAndSignals) {
  FakePresetsV2 presets;
  std::unique_ptr<InterfaceServer> server(
      IPresetsV2Provider::CreateServer(server_bus_.get(), &presets));
  ExpectServerAnswers(kPresetsV2, presets.log);
  ExpectSignalsLeave(kPresetsV2, [&] { presets.FireAll(); });
}

TEST_F(MotionWireTest, PresetsV2ProxySendsTheTableAndFiresEvents) {
  CallLog events;
  EventProbe<int, std::string> state(events, "StateChange");
  EventProbe<std::string> removed(events, "RemovePreset");
  EventProbe<std::string> changed(events, "ChangePreset");
  std::unique_ptr<IPresetsV2Provider> presets(IPresetsV2Provider::CreateClient(client_bus_.get()));
  presets->OnStateChange().AddDelegate(CreateDelegate(&state, &decltype(state)::On));
  presets->OnRemovePreset().AddDelegate(CreateDelegate(&removed, &decltype(removed)::On));
  presets->OnChangePreset().AddDelegate(CreateDelegate(&changed, &decltype(changed)::On));
  ExpectProxySends(kPresetsV2, [&] {
    presets->GoPreset(S(0), D(1), I(2));
    presets->MoveToPreset(S(0), D(1), I(2));
    EXPECT_EQ(presets->SetPreset(S(0), B(1)), S(0));
    EXPECT_EQ(presets->IsAtPreset(S(0)), B(0));
    presets->RemovePresets(S(0));
    EXPECT_EQ(presets->GenerateThumbnails(S(0)), B(0));
    EXPECT_EQ(presets->MaxPresets(), U(0));
  });
  ExpectEventsFire(kPresetsV2, events);
}

TEST_F(MotionWireTest, PatternsServerAnswersTheTable) {
  FakePatterns patterns;
  std::unique_ptr<InterfaceServer> server(
      IPatternsProvider::CreateServer(server_bus_.get(), &patterns));
  ExpectServerAnswers(kPatterns, patterns.log);
}

TEST_F(MotionWireTest, PatternsProxySendsTheTable) {
  std::unique_ptr<IPatternsProvider> patterns(IPatternsProvider::CreateClient(client_bus_.get()));
  ExpectProxySends(kPatterns, [&] {
    patterns->RunPattern(I(0), I(1));
    patterns->HaltPattern(I(0));
    EXPECT_EQ(patterns->StartPattern(I(0)), B(0));
    EXPECT_EQ(patterns->EndPattern(I(0)), B(0));
    EXPECT_EQ(patterns->ClearPattern(I(0)), B(0));
    EXPECT_EQ(patterns->EnabledPatterns(), AB(0));
  });
}

TEST_F(MotionWireTest, NoEnabledPatternsIsAnEmptyArray) {
  FakePatterns provider;
  provider.enabled.clear();
  std::unique_ptr<InterfaceServer> server(
      IPatternsProvider::CreateServer(server_bus_.get(), &provider));
  std::unique_ptr<IPatternsProvider> patterns(IPatternsProvider::CreateClient(client_bus_.get()));
  EXPECT_TRUE(patterns->EnabledPatterns().empty());
  provider.enabled = {false, true, true, false};
  EXPECT_EQ(patterns->EnabledPatterns(), provider.enabled);
}

TEST_F(MotionWireTest, MotionStateServerAnswersTheTableAndSignals) {
  FakeMotionState state;
  std::unique_ptr<InterfaceServer> server(
      IMotionStateProvider::CreateServer(server_bus_.get(), &state));
  ExpectServerAnswers(kMotionState, state.log);
  ExpectSignalsLeave(kMotionState, [&] { state.FireAll(); });
}

TEST_F(MotionWireTest, MotionStateProxySendsTheTableAndFiresEvents) {
  CallLog events;
  EventProbe<int> state_probe(events, "StateChange");
  EventProbe<int> idle_probe(events, "IdleChange");
  std::unique_ptr<IMotionStateProvider> state(
      IMotionStateProvider::CreateClient(client_bus_.get()));
  state->OnStateChange().AddDelegate(CreateDelegate(&state_probe, &EventProbe<int>::On));
  state->OnIdleChange().AddDelegate(CreateDelegate(&idle_probe, &EventProbe<int>::On));
  ExpectProxySends(kMotionState, [&] { EXPECT_EQ(state->GetCurrentIdleState(), I(0)); });
  ExpectEventsFire(kMotionState, events);
}

TEST_F(MotionWireTest, TiltServerAnswersTheTable) {
  FakeTilt tilt;
  std::unique_ptr<InterfaceServer> server(ITiltProvider::CreateServer(server_bus_.get(), &tilt));
  ExpectServerAnswers(kTilt, tilt.log);
}

TEST_F(MotionWireTest, TiltProxySendsTheTable) {
  std::unique_ptr<ITiltProvider> tilt(ITiltProvider::CreateClient(client_bus_.get()));
  ExpectProxySends(kTilt, [&] {
    tilt->SetPosition(I(0));
    tilt->SetPositionAtSpeed(I(0), D(1));
    EXPECT_EQ(tilt->GetPosition(), I(0));
    EXPECT_EQ(tilt->GetMinPosition(), I(0));
    EXPECT_EQ(tilt->GetMaxPosition(), I(0));
    tilt->SetPositionLimits(I(0), I(1));
    tilt->ClearPositionLimits();
    tilt->DisablePositionLimitsForSecs(U(0));
    tilt->SetRelativeVelocity(D(0));
    EXPECT_EQ(tilt->GetRelativeVelocity(), D(0));
    tilt->Cancel();
  });
}

TEST_F(MotionWireTest, PtzSerialServerAnswersTheTable) {
  FakePtzSerial serial;
  std::unique_ptr<InterfaceServer> server(
      IPtzSerialProvider::CreateServer(server_bus_.get(), &serial));
  ExpectServerAnswers(kPtzSerial, serial.log);
}

TEST_F(MotionWireTest, PtzSerialProxySendsTheTable) {
  std::unique_ptr<IPtzSerialProvider> serial(IPtzSerialProvider::CreateClient(client_bus_.get()));
  ExpectProxySends(kPtzSerial, [&] {
    serial->SetPtzSerialSettingsAndInitialize(U(0), I(1), U(2), B(3));
    int second = 0;
    unsigned third = 0;
    bool flag = false;
    EXPECT_EQ(serial->GetPtzSerialSettingsAndInitialize(second, third, flag), U(0));
    EXPECT_EQ(second, I(1));
    EXPECT_EQ(third, U(2));
    EXPECT_EQ(flag, B(3));
    serial->SetPtzPollingState(B(0));
    EXPECT_EQ(serial->GetPtzPollingState(), B(0));
  });
}

TEST_F(MotionWireTest, FailedCallLeavesOutParametersUnchanged) {
  IPtzSerialProvider nothing;
  std::unique_ptr<InterfaceServer> server(
      IPtzSerialProvider::CreateServer(server_bus_.get(), &nothing));
  std::unique_ptr<IPtzSerialProvider> serial(IPtzSerialProvider::CreateClient(client_bus_.get()));
  int second = 7;
  unsigned third = 8;
  bool flag = true;
  EXPECT_EQ(ThrownText([&] { serial->GetPtzSerialSettingsAndInitialize(second, third, flag); }),
            "DBUS call com.vantrel.hardware.ptzSerial::GetPtzSerialSettingsAndInitialize failed: "
            "unimplemented");
  EXPECT_EQ(second, 7);
  EXPECT_EQ(third, 8u);
  EXPECT_TRUE(flag);
}

TEST_F(MotionWireTest, AxisServerAnswersTheTable) {
  FakeAxis axis;
  std::unique_ptr<InterfaceServer> server(
      IAxisProvider::CreateServer(server_bus_.get(), &axis, "pan"));
  ExpectServerAnswers(kPanAxis, axis.log);
}

TEST_F(MotionWireTest, AxisProxySendsTheTable) {
  std::unique_ptr<IAxisProvider> axis(IAxisProvider::CreateClient(client_bus_.get(), "pan"));
  ExpectProxySends(kPanAxis, [&] {
    axis->SetPosition(I(0), I(1));
    axis->SetPositionAtSpeed(I(0), D(1), I(2));
    EXPECT_EQ(axis->GetPosition(), I(0));
    axis->SetRelativeVelocity(D(0), I(1));
    EXPECT_EQ(axis->GetRelativeVelocity(), D(0));
    axis->SetVelocity(I(0), I(1));
    EXPECT_EQ(axis->GetVelocity(), I(0));
    EXPECT_EQ(axis->GetMinPosition(), I(0));
    EXPECT_EQ(axis->GetMaxPosition(), I(0));
    axis->SetPositionLimits(I(0), I(1));
    axis->ClearPositionLimits();
    axis->DisablePositionLimitsForSecs(U(0));
    axis->Cancel();
  });
}

TEST_F(MotionWireTest, AxisOptionalOperationsDefaultQuietly) {
  MinimalAxis provider;
  std::unique_ptr<InterfaceServer> server(
      IAxisProvider::CreateServer(server_bus_.get(), &provider, "tilt"));
  std::unique_ptr<IAxisProvider> axis(IAxisProvider::CreateClient(client_bus_.get(), "tilt"));
  axis->SetVelocity(3, 4);
  axis->SetPositionLimits(1, 2);
  axis->ClearPositionLimits();
  axis->DisablePositionLimitsForSecs(5);
  EXPECT_EQ(axis->GetVelocity(), 0);
  EXPECT_EQ(axis->GetPosition(), 5);
}

TEST_F(MotionWireTest, AxisRepliesAreAwaitedForOneSecondOnly) {
  // An outside server that takes the calls but never answers them.
  auto peer =
      tavik::testing::StartPeerServer(daemon_.address(), "com.vantrel.motion.tilt", 1000, "{}");
  std::unique_ptr<IAxisProvider> axis(IAxisProvider::CreateClient(client_bus_.get(), "tilt"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THAT(ThrownText([&] { axis->GetPosition(); }),
              ::testing::StartsWith("DBUS call com.vantrel.motion.tilt::GetPosition failed: "));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  // Far below the 5000 ms of the other interfaces, with room for a loaded
  // machine.
  EXPECT_LT(waited, std::chrono::milliseconds(4000));
}

TEST_F(MotionWireTest, AxisNamesThatCannotBeBusNamesAreRefused) {
  MinimalAxis provider;
  for (const char* name : {"", "pan.tilt", "pan/tilt", "1pan", "pan tilt"}) {
    SCOPED_TRACE(name);
    EXPECT_THAT(ThrownText([&] { delete IAxisProvider::CreateClient(client_bus_.get(), name); }),
                ::testing::StartsWith("invalid axis name"));
    EXPECT_THAT(
        ThrownText([&] { delete IAxisProvider::CreateServer(server_bus_.get(), &provider, name); }),
        ::testing::StartsWith("invalid axis name"));
  }
  EXPECT_EQ(ThrownText([&] { delete IAxisProvider::CreateClient(client_bus_.get(), nullptr); }),
            "axis name missing");
}

}  // namespace
}  // namespace tavik::interfaces
