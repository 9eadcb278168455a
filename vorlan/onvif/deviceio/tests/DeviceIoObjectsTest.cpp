// The relay and alarm input objects on a private dbus-daemon against the
// simulated providers: bank order and tokens, the relay cycle arithmetic both
// ways, triggers, input configurations, URIs, and an input's state change as
// one event in the subscription manager.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SimulatedProviders.h"
#include "TestBus.h"
#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/vorlan/AlarmImp.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/RelayImp.h"
#include "tavik/vorlan/ServiceHelpers.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/imp/MsgBusImp.h"
#include "tavik/vorlan/onvif/eventing/Filter.h"
#include "tavik/vorlan/onvif/eventing/IMessageListConsumer.h"
#include "tavik/vorlan/onvif/eventing/Message.h"
#include "tavik/vorlan/onvif/eventing/SubscriptionManagerImp.h"

namespace tavik::vorlan {
namespace {

using onvif::eventing::Message;
using tavik::testing::SharedBusDaemon;
using tavik::testing::SimulatedProviders;
using tavik::testing::WaitUntil;

// Bank A is dynamic, B fixed: the table lists B first.
const char* const kProviders = R"({
  "alarmBanks": [{"name": "A", "dynamic": true, "count": 4,
                  "configurations": [[true, true, true, 250]]},
                 {"name": "B", "dynamic": false, "count": 2}],
  "relayBanks": [{"name": "A", "dynamic": true, "count": 2,
                  "parameters": [[false, true, 3, 500, 500, 1], [true, false, 1, 333, 667, 4]]},
                 {"name": "B", "dynamic": false, "count": 2,
                  "parameters": [[false, true, 2, 300, 700, 1], [false, true, 3, 40, 50, 1]]}]
})";

std::string FaultText(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

class DeviceIoObjectsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", SharedBusDaemon().address().c_str(), 1);
  }
  void SetUp() override {
    providers_ = std::make_unique<SimulatedProviders>(kProviders);
    env_ = std::make_unique<VorlanEnv>(core::IniFile(), nullptr);
    env_->ReplaceServiceRegistry(ServiceRegistry::getInst());
    bus_ = &imp::MsgBusImp::GetMsgBus(env_.get());
  }
  void TearDown() override {
    env_.reset();
    providers_.reset();
  }
  // The providers' calls of one member, after everything sent before.
  std::vector<std::string> Calls(const std::string& member) {
    std::vector<std::string> out;
    for (const std::string& text : SimulatedProviders::CallTexts(bus_)) {
      if (text.rfind(member + " ", 0) == 0)
        out.push_back(text);
    }
    SimulatedProviders::ClearCalls(bus_);
    return out;
  }

  std::unique_ptr<SimulatedProviders> providers_;
  std::unique_ptr<VorlanEnv> env_;
  msgbus::IMsgBus* bus_ = nullptr;
};

std::vector<std::string> Tokens(const castrel_events::IoBankCollection& banks) {
  std::vector<std::string> out;
  for (const auto& bank : banks.GetBankMap()) {
    for (unsigned i = 0; i < bank.port_count; ++i)
      out.push_back(castrel_events::IoBankCollection::ConvertBankToToken(bank.name, i));
  }
  return out;
}

TEST_F(DeviceIoObjectsTest, BanksListFixedFirstAndTokensReadBack) {
  const RelayImp& relays = RelayImp::SummonFrom(env_.get());
  const AlarmImp& alarms = AlarmImp::SummonFrom(env_.get());
  EXPECT_EQ(Tokens(relays.GetBankCollection()),
            (std::vector<std::string>{"B##0", "B##1", "A##0", "A##1"}));
  EXPECT_EQ(Tokens(alarms.GetBankCollection()),
            (std::vector<std::string>{"B##0", "B##1", "A##0", "A##1", "A##2", "A##3"}));
  EXPECT_EQ(relays.GetTotalRelayCount(), 4);
  EXPECT_EQ(alarms.GetAlarmCount(), 6);
  EXPECT_EQ(relays.GetRelayCount("A"), 2);
  EXPECT_EQ(FaultText([&] { relays.GetRelayCount("a"); }), "Invalid bank arguments");

  for (const char* token : {"A##", "#A##0", "A##x", "A##2", "C##0", "A"}) {
    SCOPED_TRACE(token);
    EXPECT_FALSE(relays.IsValid(std::string(token)));
    RelayImp::tRelayConfiguration config;
    EXPECT_EQ(FaultText([&] { relays.GetRelayConfiguration(std::string(token), config); }),
              "Invalid token");
  }
  AlarmImp::tAlarmConfiguration input;
  EXPECT_EQ(FaultText([&] { alarms.GetAlarmConfiguration(std::string("A##4"), input); }),
            "Invalid token");
  RelayImp::tRelayConfiguration config;
  EXPECT_EQ(FaultText([&] { relays.GetRelayConfiguration("A", 2, config); }),
            "Invalid bank arguments");
}

TEST_F(DeviceIoObjectsTest, RelayCyclesReadAsPeriodAndDutyAndWriteBack) {
  const RelayImp& relays = RelayImp::SummonFrom(env_.get());
  const struct {
    const char* token;
    unsigned period;
    int duty;
    unsigned pulses, polarity, enabled, mode;
    const char* written;  // the record written back unchanged
  } kCases[] = {
      {"A##0", 10, 50, 1, 0, 1, 3, R"(SetRelayParameters ["A",0,false,3,500,500,1])"},
      {"A##1", 10, 33, 4, 1, 0, 1, R"(SetRelayParameters ["A",1,true,1,330,670,4])"},
      {"B##0", 10, 30, 1, 0, 1, 2, R"(SetRelayParameters ["B",0,false,2,300,700,1])"},
      // A cycle under 100 ms has no period: 0 and 0, never a division by 0.
      {"B##1", 0, 0, 1, 0, 1, 3, R"(SetRelayParameters ["B",1,false,3,0,0,1])"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.token);
    RelayImp::tRelayConfiguration config;
    relays.GetRelayConfiguration(std::string(c.token), config);
    EXPECT_EQ(config.period, c.period);
    EXPECT_EQ(config.dutyCycle, c.duty);
    EXPECT_EQ(config.pulses, c.pulses);
    EXPECT_EQ(config.polarity, c.polarity);
    EXPECT_EQ(config.enabled, c.enabled);
    EXPECT_EQ(config.mode, c.mode);
    Calls("");
    relays.SetRelayConfiguration(std::string(c.token), config);
    EXPECT_EQ(Calls("SetRelayParameters"), std::vector<std::string>{c.written});
  }
  EXPECT_EQ(RelayImp::FromParameters(false, false, 3, 250, 250, 1).period, 5u);
  EXPECT_EQ(RelayImp::FromParameters(false, false, 3, 250, 250, 1).dutyCycle, 50);

  RelayImp::tRelayConfiguration twenty;
  twenty.period = 20;
  twenty.dutyCycle = 25;
  relays.SetRelayConfiguration("B", 0, twenty);
  relays.ResetRelayConfigurationToDefault("A", 1);
  // On 199 ms and off 0 read as period 1 and duty 199: written back, the
  // relay stays on for the cycle rather than off for 49 days.
  const RelayImp::tRelayConfiguration over = RelayImp::FromParameters(false, true, 3, 199, 0, 1);
  EXPECT_EQ(over.dutyCycle, 199);
  relays.SetRelayConfiguration("B", 0, over);
  EXPECT_EQ(Calls("SetRelayParameters"),
            (std::vector<std::string>{R"(SetRelayParameters ["B",0,false,3,500,1500,1])",
                                      R"(SetRelayParameters ["A",1,false,3,500,500,1])",
                                      R"(SetRelayParameters ["B",0,false,3,100,0,1])"}));
}

TEST_F(DeviceIoObjectsTest, TriggerLogsAndReachesTheProviderOnce) {
  const RelayImp& relays = RelayImp::SummonFrom(env_.get());
  core::MemoryAppender log;
  core::Logger::AddAppender(&log, false);
  core::Logger::GetLogger("RelayImp")->SetLevel(core::Logger::kInfo);
  relays.TriggerRelay(std::string("A##0"), 3);
  core::Logger::RemoveAppender(&log);
  bool logged = false;
  for (int i = 0; i < log.GetMessageCount(); ++i)
    logged = logged || log.GetMessage(i) == "Triggering relay (A, 0) mode: 3";
  EXPECT_TRUE(logged);
  EXPECT_EQ(Calls("TriggerRelay"), std::vector<std::string>{R"(TriggerRelay ["A",0,3])"});
  EXPECT_EQ(FaultText([&] { relays.TriggerRelay("A", 5, 1); }), "Invalid bank arguments");
  EXPECT_TRUE(Calls("TriggerRelay").empty());
}

TEST_F(DeviceIoObjectsTest, UrisSelectBanksInTableOrder) {
  const RelayImp& relays = RelayImp::SummonFrom(env_.get());
  const AlarmImp& alarms = AlarmImp::SummonFrom(env_.get());
  const struct {
    const char* uri;
    const char* bank;
  } kCases[] = {{"/control/RelayArray", "B"},
                {"/control/RelayArray-0", "B"},
                {"/control/RelayArray-1", "B"},
                {"/control/RelayArray-2", "A"},
                {"2", "A"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(relays.GetBankNameFromUri(c.uri), c.bank);
    EXPECT_EQ(alarms.GetBankNameFromUri(c.uri), c.bank);
  }
  EXPECT_EQ(alarms.GetAlarmUtilForUri("/x-2").GetBankName(), "A");
  EXPECT_EQ(FaultText([&] { relays.GetBankNameFromUri("/x-3"); }),
            "/x-3 is not associated with an alarm device");
  EXPECT_EQ(FaultText([&] { alarms.GetBankNameFromUri("/x-3"); }),
            "/x-3 is not associated with an alarm device");
}

TEST_F(DeviceIoObjectsTest, InputConfigurationsReadAndWriteInMilliseconds) {
  const AlarmImp& alarms = AlarmImp::SummonFrom(env_.get());
  AlarmImp::tAlarmConfiguration config;
  alarms.GetAlarmConfiguration(std::string("A##0"), config);
  EXPECT_EQ(config.idleClosed, 1);
  EXPECT_EQ(config.supervised, 1);
  EXPECT_DOUBLE_EQ(config.debounce, 2.5);
  EXPECT_TRUE(config.enabled);
  EXPECT_EQ(config.severity, 1);

  const struct {
    double debounce;
    int idle_closed, supervised;
    const char* written;
  } kCases[] = {
      {2.5, 1, 1, R"(SetAlarmConfiguration ["A",1,true,true,true,250])"},
      {0.129, 0, 2, R"(SetAlarmConfiguration ["A",1,true,false,false,12])"},
      {0, 7, 0, R"(SetAlarmConfiguration ["A",1,true,true,false,0])"},
  };
  Calls("");
  for (const auto& c : kCases) {
    AlarmImp::tAlarmConfiguration write;
    write.debounce = c.debounce;
    write.idleClosed = c.idle_closed;
    write.supervised = c.supervised;
    alarms.SetAlarmConfiguration(std::string("A##1"), write);
    EXPECT_EQ(Calls("SetAlarmConfiguration"), std::vector<std::string>{c.written});
  }
  AlarmImp::tAlarmConfiguration disabled;
  disabled.enabled = false;
  disabled.severity = 4;
  alarms.SetAlarmConfiguration("B", 1, disabled);
  alarms.GetAlarmConfiguration("B", 1, config);
  EXPECT_FALSE(config.enabled);
  EXPECT_EQ(config.severity, 4);
  Calls("");
  for (double bad : {-0.01, 1e10}) {
    AlarmImp::tAlarmConfiguration write;
    write.debounce = bad;
    EXPECT_ANY_THROW(alarms.SetAlarmConfiguration("B", 1, write));
  }
  EXPECT_TRUE(Calls("SetAlarmConfiguration").empty());
}

// Keeps what the subscription manager delivers.
class Collector : public onvif::eventing::IMessageListConsumer {
 public:
  struct Shared {
    std::mutex mutex;
    std::vector<Message> messages;  // Guarded by mutex.
  };
  explicit Collector(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void OnMessageList(const std::vector<Message>& messages, const VorlanTime&,
                     const VorlanTime&) override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->messages.insert(shared_->messages.end(), messages.begin(), messages.end());
  }

 private:
  std::shared_ptr<Shared> shared_;
};

std::vector<std::string> Items(const tt__ItemList* list) {
  std::vector<std::string> out;
  for (int i = 0; list != nullptr && i < list->__sizeSimpleItem; ++i)
    out.push_back(std::string(list->SimpleItem[i].Name) + "=" + list->SimpleItem[i].Value);
  return out;
}

TEST_F(DeviceIoObjectsTest, InputChangeIsOneEventPerChange) {
  AlarmImp::SummonFrom(env_.get());
  auto shared = std::make_shared<Collector::Shared>();
  Duration duration(60.0);
  onvif::eventing::SubscriptionManagerImp::SummonFrom(env_.get())
      .Subscribe(std::make_unique<onvif::eventing::Filter>(), new Collector(shared), duration);

  SimulatedProviders::SetAlarm(bus_, "A", 3, true);
  SimulatedProviders::SetAlarm(bus_, "B", 0, false);
  auto count = [&] {
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->messages.size();
  };
  // Without a metadata stream target each publication first waits out the
  // manager's IPC send time-out (5 s).
  ASSERT_TRUE(WaitUntil([&] { return count() >= 2; }, std::chrono::seconds(60)));

  struct soap* soap = soap_new();
  soap_set_namespaces(soap, namespaces);
  {
    SoapContext ctx(soap);
    std::lock_guard<std::mutex> lock(shared->mutex);
    ASSERT_EQ(shared->messages.size(), 2u);
    const std::vector<std::string> kExpected[][2] = {
        {{"InputToken=A##3"}, {"LogicalState=true"}},
        {{"InputToken=B##0"}, {"LogicalState=false"}},
    };
    for (int i = 0; i < 2; ++i) {
      auto* holder = soap_new_wsnt__NotificationMessageHolderType(soap);
      shared->messages[i].ToNotificationMessage(ctx, holder);
      ASSERT_NE(holder->Topic, nullptr);
      EXPECT_STREQ(holder->Topic->__item, "tns1:Device/Trigger/DigitalInput");
      const tt__Message* m = holder->Message.tt__Message;
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(Items(m->Source), kExpected[i][0]);
      EXPECT_EQ(Items(m->Data), kExpected[i][1]);
    }
  }
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
}

// A relay array request's configuration: stored on the bank of the request's
// path, as the provider's on and off times.
TEST_F(DeviceIoObjectsTest, SoapRelayConfigurationReachesTheBankOfItsPath) {
  RelayImp::SummonFrom(env_.get());
  struct soap* soap = soap_new();
  int polarity_on = 1;
  const struct {
    const char* path;
    int relay;
    int* polarity;
    int enabled;
    int mode;
    int period;
    int duty;
    int pulses;
    int output;
    const char* call;  // SetRelayParameters, or the fault
  } kCases[] = {
      {"/control/RelayArrayConfiguration-2", 1, nullptr, 1, 1, 20, 25, 3, 0,
       R"(SetRelayParameters ["A",1,false,1,500,1500,3])"},
      // "enabled" and "physicalOutput" change nothing.
      {"/control/RelayArrayConfiguration-2", 1, nullptr, 0, 1, 20, 25, 3, 5,
       R"(SetRelayParameters ["A",1,false,1,500,1500,3])"},
      {"/control/RelayArrayConfiguration-1", 0, &polarity_on, 1, 3, 10, 50, 1, 0,
       R"(SetRelayParameters ["B",0,true,3,500,500,1])"},
      {"/control/RelayArrayConfiguration-3", 0, nullptr, 1, 3, 10, 50, 1, 0,
       "/control/RelayArrayConfiguration-3 is not associated with an alarm device"},
      {"/control/RelayArrayConfiguration-2", 2, nullptr, 1, 3, 10, 50, 1, 0,
       "Invalid bank arguments"},
      {"/control/RelayArrayConfiguration-2", -1, nullptr, 1, 3, 10, 50, 1, 0,
       "Invalid bank arguments"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.relay));
    RelayArrayConfiguration__RelayConfig config{};
    config.polarity = c.polarity;
    config.enabled = c.enabled;
    config.mode = c.mode;
    config.period = c.period;
    config.dutyCycle = c.duty;
    config.pulses = c.pulses;
    config.physicalOutput = c.output;
    snprintf(soap->path, sizeof soap->path, "%s", c.path);
    Calls("");
    const std::string fault =
        FaultText([&] { ApplySoapRelayConfiguration(soap, c.relay, &config); });
    if (std::string(c.call).rfind("SetRelayParameters", 0) == 0) {
      EXPECT_EQ(fault, "");
      EXPECT_EQ(Calls("SetRelayParameters"), std::vector<std::string>{c.call});
    } else {
      EXPECT_EQ(fault, c.call);
      EXPECT_TRUE(Calls("SetRelayParameters").empty());
    }
  }
  // No configuration (a trigger without one): nothing is looked at.
  snprintf(soap->path, sizeof soap->path, "%s", "/control/RelayArrayConfiguration-9");
  EXPECT_EQ(FaultText([&] { ApplySoapRelayConfiguration(soap, 0, nullptr); }), "");
  EXPECT_TRUE(Calls("").empty());
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
}

}  // namespace
}  // namespace tavik::vorlan
