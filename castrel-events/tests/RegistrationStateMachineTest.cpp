#include "castrel/events/RegistrationStateMachine.h"

#include <gtest/gtest.h>

#include <deque>

#include "CastrelTestSupport.h"
#include "castrel/events/UpnpRootDevice.h"
#include "tavik/core/IniFile.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace castrel::events {
namespace {

using castrel::testing::LogRecorder;
using castrel::testing::TempDir;
using tavik::osa::TimeSpan;
using tavik::osa::TimeStruct;
using State = RegistrationStateMachine::State;
constexpr const char* kGroup = RegistrationStateMachine::kGroup;

class FakeClock : public tavik::osa::ITimeSource {
 public:
  void GetTime(TimeStruct& out) const override { out = now; }
  void Advance(const TimeSpan& span) { now += span; }
  TimeStruct now{1000, 0};
};

struct Alive {
  int flags;
  int renewal;
};

class FakeRegistry : public IDeviceRegistryProxy {
 public:
  std::string GetUrl() const override { return url; }
  void SendDeviceByeBye() const override { calls.push_back("byebye"); }
  int SendDeviceAlive2(int flags, int renewal,
                       std::map<std::string, std::string>& sys_cfg) const override {
    alives.push_back({flags, renewal});
    calls.push_back("alive");
    if (alive_throws)
      throw tavik::osa::Exception("__DeviceRegistry__DeviceAlive2(): SOAP error: down");
    sys_cfg = answer;
    return result;
  }
  void SendSystemLogMsg(const UpnpRootDevice&, SystemLogApi::MessageId id) const override {
    logs.push_back(id);
    calls.push_back("log " + std::to_string(id));
  }
  std::string url;
  bool forced = false;
  int result = 1;
  bool alive_throws = false;
  std::map<std::string, std::string> answer;
  mutable std::vector<Alive> alives;
  mutable std::vector<int> logs;
  mutable std::vector<std::string> calls;
};

class FakeServices : public ICastrelServiceProxy {
 public:
  _ipaddr_t GetSmLocation(const std::string& url) const override {
    locations.push_back(url);
    if (location_throws)
      throw tavik::osa::Exception("SystemManagerLocator__GetLocation(): SOAP error: Unknown");
    _ipaddr_t a("192.0.2.7");
    a.SetPort(6000);
    return a;
  }
  void PerformKeyRegRequest(const UpnpRootDevice&, const _ipaddr_t& sm) const override {
    keys.push_back(std::string(sm.GetAddr()) + ":" + std::to_string(sm.GetPort()));
    if (keys_throw)
      throw tavik::osa::Exception("Timeout");
  }
  std::shared_ptr<IDeviceRegistryProxy> GetDeviceRegistryProxy(const std::string& url,
                                                               bool forced) const override {
    registry->url = url;
    registry->forced = forced;
    return registry;
  }
  std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>();
  bool location_throws = false;
  bool keys_throw = false;
  mutable std::vector<std::string> locations;
  mutable std::vector<std::string> keys;
};

const char* const kModel = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0"><device>
<deviceType>urn:schemas-vantrel-com:device:Vantrel:1</deviceType>
<friendlyName>Door</friendlyName><UDN>uuid:root</UDN></device></root>
)";

class RegistrationStateMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.GenerateFromXml("http://0.0.0.0/Device.xml", kModel);
    root_.SerializeToXml(dir_ / "Device.xml");
  }
  void Build(const std::string& stored = "") {
    tavik::core::IniFile ini;
    ini.LoadFromString(stored.empty() ? "" : std::string("[") + kGroup + "]\n" + stored);
    settings_ = std::make_unique<tavik::settings::TavikSettingsClient>(
        tavik::settings::TavikSettingsClient::kLocal, ini);
    machine_ = std::make_unique<RegistrationStateMachine>(settings_.get(), &root_, clock_, nullptr,
                                                          services_);
  }
  std::string Stored(const std::string& key) {
    tavik::core::IniFile ini;
    settings_->GetSettings(kGroup, ini);
    std::string value = "<absent>";
    ini.TryGetValue(value, kGroup, key);
    return value;
  }
  // Lets the wait run out, as the message thread does, and hands the
  // machine its time-out.
  TimeSpan Timeout(const TimeSpan& wait) {
    if (wait.AsMicroseconds() > 0)
      clock_->Advance(wait);
    return machine_->Handle(nullptr);
  }
  TimeSpan Send(const RegistrationMessage& message) { return machine_->Handle(&message); }
  // Runs a locator to the first keep-alive; returns the wait after it.
  TimeSpan RegisterThroughLocator() {
    TimeSpan wait = Send(RegistrationMessage::NewSmLocator("http://192.0.2.7:2000/Locator.xml"));
    wait = Timeout(wait);  // GetSmLocation
    EXPECT_GE(wait.WholeSeconds(), 1);
    EXPECT_LE(wait.WholeSeconds(), 300);
    return Timeout(wait);  // keys, initial alive
  }

  TempDir dir_;
  UpnpRootDevice root_{nullptr};
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  std::shared_ptr<FakeServices> services_ = std::make_shared<FakeServices>();
  std::unique_ptr<tavik::settings::TavikSettingsClient> settings_;
  std::unique_ptr<RegistrationStateMachine> machine_;
};

TEST_F(RegistrationStateMachineTest, FreshDeviceRegistersThroughTheLocator) {
  Build();
  EXPECT_EQ(Stored("devicexml.checksum"), root_.GetLastSerializedChecksum());
  // Idle without a locator waits for ever.
  EXPECT_EQ(Timeout(TimeSpan::Zero()), TimeSpan::Forever());
  const TimeSpan wait = RegisterThroughLocator();
  EXPECT_EQ(services_->locations, std::vector<std::string>{"http://192.0.2.7:2000/Locator.xml"});
  EXPECT_EQ(services_->keys, std::vector<std::string>{"192.0.2.7:6000"});
  EXPECT_EQ(services_->registry->url, "http://192.0.2.7:6001");
  EXPECT_FALSE(services_->registry->forced);
  EXPECT_EQ(services_->registry->calls, (std::vector<std::string>{"log 0", "alive"}));
  ASSERT_EQ(services_->registry->alives.size(), 1u);
  EXPECT_EQ(services_->registry->alives[0].flags, 7);
  EXPECT_EQ(services_->registry->alives[0].renewal, 1800);
  EXPECT_EQ(Stored("IsRegistered"), "true");
  EXPECT_EQ(Stored("IsSynced"), "true");
  EXPECT_EQ(machine_->CurrentState(), State::Registered);
  EXPECT_GE(wait.WholeSeconds(), 1800 - 89);
  EXPECT_LE(wait.WholeSeconds(), 1800 - 30);
  // The keep-alive.
  Timeout(wait);
  ASSERT_EQ(services_->registry->alives.size(), 2u);
  EXPECT_EQ(services_->registry->alives[1].flags, 4);
}

TEST_F(RegistrationStateMachineTest, RegisteredDeviceSkipsTheKeysAndTellsItsSyncState) {
  const struct {
    std::string stored;
    int flags;
  } kCases[] = {
      {"IsRegistered=true\nIsSynced=true\n", 5},
      {"IsRegistered=true\nIsSynced=false\n", 7},
      // An older description than the manager was told of: unsynced, though
      // the stored flag still reads true.
      {"IsRegistered=true\nIsSynced=true\ndevicexml.checksum=0123\n", 7},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored);
    services_ = std::make_shared<FakeServices>();
    Build(c.stored);
    if (c.stored.find("checksum") != std::string::npos) {
      EXPECT_EQ(Stored("devicexml.checksum"), root_.GetLastSerializedChecksum());
      EXPECT_EQ(Stored("IsSynced"), "true");
    }
    LogRecorder log;
    RegisterThroughLocator();
    EXPECT_TRUE(services_->keys.empty());
    EXPECT_TRUE(log.Contains("Already registered our keys, skipping exchange"));
    ASSERT_EQ(services_->registry->alives.size(), 1u);
    EXPECT_EQ(services_->registry->alives[0].flags, c.flags);
    EXPECT_EQ(Stored("IsSynced"), "true");
  }
}

TEST_F(RegistrationStateMachineTest, RenewalTimeFromTheManager) {
  const struct {
    std::string stored;
    std::string value;
    int first_wait;  // before the random 30..89 s
    int told_next;
    int second_wait;
  } kCases[] = {
      {"", "3600", 1800, 3600, 3600},
      {"", "60", 300, 300, 300},
      {"", "oops", 1800, 1800, 1800},
      {"", " 900 ", 900, 900, 900},
      {"IgnoreRenewalTimeFromSm=true\n", "60", 1800, 1800, 1800},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored + c.value);
    services_ = std::make_shared<FakeServices>();
    services_->registry->answer = {{"SYS_CFG_UPnPRenewal", c.value}};
    Build(c.stored);
    const TimeSpan wait = RegisterThroughLocator();
    EXPECT_GE(wait.WholeSeconds(), c.first_wait - 89);
    EXPECT_LE(wait.WholeSeconds(), c.first_wait - 30);
    EXPECT_EQ(machine_->GetToldRenewalTime(), c.told_next);
    const TimeSpan next = Timeout(wait);
    ASSERT_EQ(services_->registry->alives.size(), 2u);
    EXPECT_EQ(services_->registry->alives[1].renewal, c.told_next);
    EXPECT_GE(next.WholeSeconds(), c.second_wait - 89);
    EXPECT_LE(next.WholeSeconds(), c.second_wait - 30);
  }
}

TEST_F(RegistrationStateMachineTest, DescriptionChangeRunsAnUnsyncedAliveAtOnce) {
  Build();
  RegisterThroughLocator();
  const std::string old_checksum = Stored("devicexml.checksum");
  root_.GetDevice("uuid:root")->friendlyName = "Back door";
  root_.SerializeToXml(dir_ / "Device.xml");
  ASSERT_NE(root_.GetLastSerializedChecksum(), old_checksum);
  const TimeSpan wait = Send(RegistrationMessage::DeviceDescriptionChanged());
  EXPECT_EQ(wait, TimeSpan::Zero());
  EXPECT_EQ(Stored("IsSynced"), "false");
  Timeout(wait);
  ASSERT_EQ(services_->registry->alives.size(), 2u);
  EXPECT_EQ(services_->registry->alives[1].flags, 14);
  EXPECT_EQ(Stored("IsSynced"), "true");
  EXPECT_EQ(Stored("devicexml.checksum"), root_.GetLastSerializedChecksum());
}

TEST_F(RegistrationStateMachineTest, ForcedRegistration) {
  Build();
  Send(RegistrationMessage::ForceRegister("192.0.2.10:5000"));
  Timeout(TimeSpan::Zero());
  EXPECT_EQ(services_->keys, std::vector<std::string>{"192.0.2.10:5000"});
  EXPECT_EQ(services_->registry->url, "http://192.0.2.10:5001");
  EXPECT_TRUE(services_->registry->forced);
  // The same address again: nothing new.
  EXPECT_NE(Send(RegistrationMessage::ForceRegister("192.0.2.10:5000")), TimeSpan::Zero());
  EXPECT_EQ(machine_->CurrentState(), State::Registered);
  // A locator while forced is only kept.
  LogRecorder log;
  Send(RegistrationMessage::NewSmLocator("http://192.0.2.7:2000/Locator.xml"));
  EXPECT_EQ(machine_->CurrentState(), State::Registered);
  EXPECT_TRUE(
      log.Contains("We have been force registered with an SM at http://192.0.2.10:5001, "
                   "ignoring new SmLocator at http://192.0.2.7:2000/Locator.xml"));
  // Another address registers again (keys are stored now).
  Send(RegistrationMessage::ForceRegister("[2001:db8::1]:7000"));
  EXPECT_EQ(machine_->CurrentState(), State::RegisteringKeys);
  Timeout(TimeSpan::Zero());
  EXPECT_EQ(services_->registry->alives.size(), 2u);
  // Empty: back to Idle, which follows the kept locator.
  EXPECT_EQ(Send(RegistrationMessage::ForceRegister("")), TimeSpan::Zero());
  EXPECT_EQ(machine_->CurrentState(), State::Idle);
  Timeout(TimeSpan::Zero());
  EXPECT_EQ(machine_->CurrentState(), State::GetSmLocation);
  // Empty while not forced changes nothing.
  Send(RegistrationMessage::ForceRegister(""));
  EXPECT_EQ(machine_->CurrentState(), State::GetSmLocation);
}

TEST_F(RegistrationStateMachineTest, FailuresRetryTheSameStep) {
  Build();
  const struct {
    const char* what;
    State::StateName state;
    int retry;
  } kCases[] = {
      {"locator", State::GetSmLocation, 300},
      {"keys", State::RegisteringKeys, 300},
      {"alive", State::InitialAlive, 1800},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    services_->location_throws = std::string(c.what) == "locator";
    services_->keys_throw = std::string(c.what) == "keys";
    services_->registry->alive_throws = std::string(c.what) == "alive";
    services_->registry->logs.clear();
    TimeSpan wait = Send(RegistrationMessage::NewSmLocator(std::string("http://x/") + c.what));
    LogRecorder log;
    for (int i = 0; i < 3 && machine_->CurrentState() != c.state; ++i)
      wait = Timeout(wait);
    if (machine_->CurrentState() == c.state)
      wait = Timeout(wait);
    EXPECT_EQ(machine_->CurrentState(), c.state);
    EXPECT_EQ(wait, TimeSpan::FromSeconds(c.retry));
    EXPECT_TRUE(
        log.Contains(std::string("Caught error processing state ") + State::ToCString(c.state)));
    EXPECT_TRUE(log.Contains("Retrying in " + std::to_string(c.retry) + " seconds"));
    EXPECT_EQ(Stored("IsRegistered"), c.state == State::InitialAlive ? "true" : "<absent>");
  }
  // The alive step repeats with its log message once the manager answers.
  services_->registry->alive_throws = false;
  services_->registry->logs.clear();
  Timeout(TimeSpan::FromSeconds(1800));
  EXPECT_EQ(services_->registry->logs, std::vector<int>{0});
  EXPECT_EQ(services_->registry->alives.back().flags, 7);
  EXPECT_EQ(machine_->CurrentState(), State::Registered);
}

TEST_F(RegistrationStateMachineTest, AliveResultOtherThanOneRepeatsAfterTheRenewal) {
  services_->registry->result = 0;
  Build();
  LogRecorder log;
  const TimeSpan wait = RegisterThroughLocator();
  EXPECT_EQ(wait, TimeSpan::FromSeconds(1800));
  EXPECT_EQ(machine_->CurrentState(), State::InitialAlive);
  EXPECT_TRUE(log.Contains("DeviceAlive2 returned eResult of 0"));
  EXPECT_EQ(Stored("IsSynced"), "<absent>");
}

TEST_F(RegistrationStateMachineTest, LogMessagesAndResets) {
  Build();
  // Nothing without a registry.
  Send(RegistrationMessage::AlarmActive());
  RegisterThroughLocator();
  auto& logs = services_->registry->logs;
  logs.clear();
  for (const auto& m :
       {RegistrationMessage::AlarmActive(), RegistrationMessage::AlarmClear(),
        RegistrationMessage::MotionAlarmActive(), RegistrationMessage::MotionAlarmClear(),
        RegistrationMessage::AnalyticAlarmActive(), RegistrationMessage::AnalyticAlarmClear(),
        RegistrationMessage::VideoLoss()})
    Send(m);
  EXPECT_EQ(logs, (std::vector<int>{3, 4, 5, 6, 7, 8, 2}));

  Send(RegistrationMessage::ResetSecurity());
  EXPECT_EQ(machine_->CurrentState(), State::Idle);
  EXPECT_EQ(Stored("IsRegistered"), "false");
  EXPECT_EQ(Stored("IsSynced"), "false");
  EXPECT_EQ(Stored("Address"), "");
  // Video loss outside Registered sends nothing; alarms still go out.
  logs.clear();
  Send(RegistrationMessage::VideoLoss());
  Send(RegistrationMessage::AlarmClear());
  EXPECT_EQ(logs, std::vector<int>{4});

  services_->registry->calls.clear();
  machine_->ShutDown();
  EXPECT_EQ(services_->registry->calls, (std::vector<std::string>{"log 1", "byebye"}));
}

TEST_F(RegistrationStateMachineTest, ConstructionChecksItsArguments) {
  tavik::core::IniFile ini;
  tavik::settings::TavikSettingsClient settings(tavik::settings::TavikSettingsClient::kLocal, ini);
  try {
    RegistrationStateMachine(&settings, nullptr, clock_, nullptr, services_);
    ADD_FAILURE();
  } catch (const tavik::osa::Exception& e) {
    EXPECT_STREQ(e.what(), "Parameter pRootDevice was NULL");
  }
  try {
    RegistrationStateMachine(&settings, &root_, clock_, nullptr, nullptr);
    ADD_FAILURE();
  } catch (const tavik::osa::Exception& e) {
    EXPECT_STREQ(e.what(), "Parameter pCastrelServices was NULL");
  }
}

}  // namespace
}  // namespace castrel::events
