// One interface of each part of the catalogue across bindings: the function
// bindings against the class bindings of libtavik, both ways. Calls and
// values are those of the catalogue tables (CatalogueTables.h).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CatalogueTables.h"
#include "CbusThunks.h"
#include "tavik/core/Delegate.h"
#include "tavik/interfaces/ILedProvider.h"
#include "tavik/interfaces/IRestartProvider.h"
#include "tavik/interfaces/ITemperatureHslProvider.h"
#include "tavik/interfaces/ITemperatureV2Provider.h"
#include "tavik/interfaces/ITiltProvider.h"
#include "tavik/interfaces/IZoomProvider.h"

namespace tavik::cbus {
namespace {

using namespace tavik::interfaces::wiretest;  // NOLINT: sample helpers and tables
using tavik::core::CreateDelegate;
using tavik::interfaces::InterfaceServer;
using testing::Catalogue;
using testing::FindMember;
using testing::FindThunks;
using testing::LogCapture;
using testing::LoopThread;
using testing::MemberThunks;

const InterfaceTable& TableOf(const std::string& bus_name) {
  for (const auto& entry : Catalogue())
    if (bus_name == entry.table.bus_name)
      return entry.table;
  throw std::runtime_error("no table of " + bus_name);
}

const MethodRow& MethodOf(const InterfaceTable& table, const std::string& member) {
  for (const auto& m : table.methods)
    if (member == m.member)
      return m;
  throw std::runtime_error("no method " + member);
}

const SignalRow& SignalOf(const InterfaceTable& table, const std::string& member) {
  for (const auto& s : table.signals)
    if (member == s.member)
      return s;
  throw std::runtime_error("no signal " + member);
}

// Class-binding providers that log what they receive and answer samples.
class ClassRestart : public tavik::interfaces::IRestartProvider {
 public:
  bool RequestRestart() override {
    log.Add("RequestRestart");
    return B(0);
  }
  void Fire() { on_restart_.FireEvent(I(0)); }
  CallLog log;
};

class ClassTemperatureV2 : public tavik::interfaces::ITemperatureV2Provider {
 public:
  int GetTemperatureDegreesCelsius(int sensor) override {
    log.Add("GetTemperatureDegreesCelsius", sensor);
    return I(0);
  }
  void Fire() { on_temperature_change_.FireEvent(I(0), I(1)); }
  CallLog log;
};

class ClassTilt : public tavik::interfaces::ITiltProvider {
 public:
  void SetPositionAtSpeed(int position, double speed) override {
    log.Add("SetPositionAtSpeed", position, speed);
  }
  double GetRelativeVelocity() override {
    log.Add("GetRelativeVelocity");
    return D(0);
  }
  CallLog log;
};

class ClassLed : public tavik::interfaces::ILedProvider {
 public:
  unsigned int GetState(unsigned int led) const override {
    log.Add("GetState", led);
    return U(0);
  }
  void SetState(unsigned int led, unsigned int state) override { log.Add("SetState", led, state); }
  mutable CallLog log;
};

class ClassZoom : public tavik::interfaces::IZoomProvider {
 public:
  void SetMagnificationThousandthsX(unsigned int magnification, int priority) override {
    log.Add("SetMagnificationThousandthsX", magnification, priority);
  }
  unsigned int GetMagnificationThousandthsX() const override {
    log.Add("GetMagnificationThousandthsX");
    return U(0);
  }
  mutable CallLog log;
};

class ClassTemperatureHsl : public tavik::interfaces::ITemperatureHslProvider {
 public:
  int GetTemperatureDegreesCelsius(int sensor) override {
    log.Add("GetTemperatureDegreesCelsius", sensor);
    return I(0);
  }
  CallLog log;
};

// Libtavik-cbus keeps providers and listeners for the life of the process:
// each test runs in a process of its own, as CTest runs them.
class CrossBindingTest : public WireTest {
 protected:
  void SetUp() override {
    WireTest::SetUp();
    loop_ = std::make_unique<LoopThread>();
    ASSERT_EQ(loop_->Run([this] { return msgbus_connect(&bus_); }), 1);
  }
  void TearDown() override {
    loop_->Run([this] { return msgbus_disconnect(&bus_); });
    loop_.reset();
    WireTest::TearDown();
  }

  // Calls `members` through the function client; a class-binding provider
  // logging into `log` must receive the sample values and the results must
  // be the samples it answered.
  void ExpectFunctionClientReaches(const std::string& bus_name,
                                   const std::vector<std::string>& members, const CallLog& log) {
    const InterfaceTable& table = TableOf(bus_name);
    for (const std::string& member : members) {
      SCOPED_TRACE(bus_name + "::" + member);
      const MethodRow& row = MethodOf(table, member);
      const MemberThunks* thunk = FindMember(*FindThunks(bus_name), member);
      ASSERT_NE(thunk, nullptr);
      Json results;
      EXPECT_EQ(loop_->Run([&] { return thunk->call(&bus_, results); }), 1);
      EXPECT_EQ(results, row.reply ? Sample(row.reply) : Json::array());
      ASSERT_TRUE(tavik::testing::WaitUntil([&] { return log.Count(member) > 0; }));
      EXPECT_EQ(log.Last(member), Sample(row.in));
    }
  }

  // Registers the function-binding provider of `bus_name`, logging into
  // `calls`.
  void ServeFunctionProvider(const std::string& bus_name, CallLog& calls) {
    ASSERT_EQ(loop_->Run([&] { return FindThunks(bus_name)->register_provider(&bus_, &calls); }),
              1);
  }

  // After a class client called `member`, the function provider received
  // the sample values of the table's signature.
  void ExpectProviderReceived(const std::string& bus_name, const std::string& member,
                              const CallLog& calls) {
    SCOPED_TRACE(bus_name + "::" + member);
    ASSERT_TRUE(tavik::testing::WaitUntil([&] { return calls.Count(member) > 0; }));
    EXPECT_EQ(calls.Last(member), Sample(MethodOf(TableOf(bus_name), member).in));
  }

  // A function listener of `signal` receives what `fire` sends. The listener
  // stays: later signals of the test reach it too.
  void ExpectListenerReceives(const std::string& bus_name, const std::string& signal,
                              const std::function<void()>& fire) {
    const MemberThunks* thunk = FindMember(*FindThunks(bus_name), signal);
    ASSERT_NE(thunk, nullptr);
    ASSERT_EQ(loop_->Run([&] { return thunk->listen(&bus_, &listened_); }), 1);
    fire();
    ASSERT_TRUE(tavik::testing::WaitUntil([&] { return listened_.Count(signal) > 0; }));
    EXPECT_EQ(listened_.Last(signal), Sample(SignalOf(TableOf(bus_name), signal).signature));
  }

  // The function emitter of `signal` reaches a class client's event probe.
  void ExpectEmitterReaches(const std::string& bus_name, const std::string& signal,
                            const CallLog& events) {
    const MemberThunks* thunk = FindMember(*FindThunks(bus_name), signal);
    ASSERT_NE(thunk, nullptr);
    EXPECT_EQ(loop_->Run([&] { return thunk->notify(&bus_); }), 1);
    ASSERT_TRUE(tavik::testing::WaitUntil([&] { return events.Count(signal) > 0; }));
    EXPECT_EQ(events.Last(signal), Sample(SignalOf(TableOf(bus_name), signal).signature));
  }

  LogCapture log_;
  std::unique_ptr<LoopThread> loop_;
  msgbus_handle* bus_ = nullptr;
  // What function listeners received: listeners stay for the whole process.
  CallLog listened_;
};

TEST_F(CrossBindingTest, SystemRestart) {
  const std::string name = "com.vantrel.system.restart";
  {
    ClassRestart provider;
    std::unique_ptr<InterfaceServer> server(
        tavik::interfaces::IRestartProvider::CreateServer(server_bus_.get(), &provider));
    ExpectFunctionClientReaches(name, {"RequestRestart"}, provider.log);
    ExpectListenerReceives(name, "Restart", [&] { provider.Fire(); });
  }
  CallLog calls;
  ServeFunctionProvider(name, calls);
  std::unique_ptr<tavik::interfaces::IRestartProvider> client(
      tavik::interfaces::IRestartProvider::CreateClient(client_bus_.get()));
  CallLog events;
  EventProbe<int> restart(events, "Restart");
  client->OnRestart().AddDelegate(CreateDelegate(&restart, &EventProbe<int>::On));
  EXPECT_EQ(client->RequestRestart(), B(0));
  ExpectProviderReceived(name, "RequestRestart", calls);
  ExpectEmitterReaches(name, "Restart", events);
}

TEST_F(CrossBindingTest, SerialSensorTemperatureV2) {
  const std::string name = "com.vantrel.hardware.temperatureV2";
  {
    ClassTemperatureV2 provider;
    std::unique_ptr<InterfaceServer> server(
        tavik::interfaces::ITemperatureV2Provider::CreateServer(server_bus_.get(), &provider));
    ExpectFunctionClientReaches(name, {"GetTemperatureDegreesCelsius"}, provider.log);
    ExpectListenerReceives(name, "TemperatureChange", [&] { provider.Fire(); });
  }
  CallLog calls;
  ServeFunctionProvider(name, calls);
  std::unique_ptr<tavik::interfaces::ITemperatureV2Provider> client(
      tavik::interfaces::ITemperatureV2Provider::CreateClient(client_bus_.get()));
  CallLog events;
  EventProbe<int, int> change(events, "TemperatureChange");
  client->OnTemperatureChange().AddDelegate(CreateDelegate(&change, &EventProbe<int, int>::On));
  EXPECT_EQ(client->GetTemperatureDegreesCelsius(I(0)), I(0));
  ExpectProviderReceived(name, "GetTemperatureDegreesCelsius", calls);
  ExpectEmitterReaches(name, "TemperatureChange", events);
}

TEST_F(CrossBindingTest, MotionTilt) {
  const std::string name = "com.vantrel.motion.tilt";
  {
    ClassTilt provider;
    std::unique_ptr<InterfaceServer> server(
        tavik::interfaces::ITiltProvider::CreateServer(server_bus_.get(), &provider));
    ExpectFunctionClientReaches(name, {"SetPositionAtSpeed", "GetRelativeVelocity"}, provider.log);
  }
  CallLog calls;
  ServeFunctionProvider(name, calls);
  std::unique_ptr<tavik::interfaces::ITiltProvider> client(
      tavik::interfaces::ITiltProvider::CreateClient(client_bus_.get()));
  client->SetPositionAtSpeed(I(0), D(1));
  ExpectProviderReceived(name, "SetPositionAtSpeed", calls);
  EXPECT_EQ(client->GetRelativeVelocity(), D(0));
  ExpectProviderReceived(name, "GetRelativeVelocity", calls);
}

TEST_F(CrossBindingTest, AlarmRelayLedLed) {
  const std::string name = "com.vantrel.hardware.led";
  {
    ClassLed provider;
    std::unique_ptr<InterfaceServer> server(
        tavik::interfaces::ILedProvider::CreateServer(server_bus_.get(), &provider));
    ExpectFunctionClientReaches(name, {"GetState", "SetState"}, provider.log);
  }
  CallLog calls;
  ServeFunctionProvider(name, calls);
  std::unique_ptr<tavik::interfaces::ILedProvider> client(
      tavik::interfaces::ILedProvider::CreateClient(client_bus_.get()));
  EXPECT_EQ(client->GetState(U(0)), U(0));
  ExpectProviderReceived(name, "GetState", calls);
  client->SetState(U(0), U(1));
  ExpectProviderReceived(name, "SetState", calls);
}

TEST_F(CrossBindingTest, LensZoom) {
  const std::string name = "com.vantrel.lens.zoom";
  {
    ClassZoom provider;
    std::unique_ptr<InterfaceServer> server(
        tavik::interfaces::IZoomProvider::CreateServer(server_bus_.get(), &provider));
    ExpectFunctionClientReaches(
        name, {"SetMagnificationThousandthsX", "GetMagnificationThousandthsX"}, provider.log);
  }
  CallLog calls;
  ServeFunctionProvider(name, calls);
  std::unique_ptr<tavik::interfaces::IZoomProvider> client(
      tavik::interfaces::IZoomProvider::CreateClient(client_bus_.get()));
  client->SetMagnificationThousandthsX(U(0), I(1));
  ExpectProviderReceived(name, "SetMagnificationThousandthsX", calls);
  EXPECT_EQ(client->GetMagnificationThousandthsX(), U(0));
  ExpectProviderReceived(name, "GetMagnificationThousandthsX", calls);
}

TEST_F(CrossBindingTest, SerialLinkTemperatureHsl) {
  const std::string name = "com.vantrel.serial_fpga.temperatureHsl";
  {
    ClassTemperatureHsl provider;
    std::unique_ptr<InterfaceServer> server(
        tavik::interfaces::ITemperatureHslProvider::CreateServer(server_bus_.get(), &provider));
    ExpectFunctionClientReaches(name, {"GetTemperatureDegreesCelsius"}, provider.log);
  }
  CallLog calls;
  ServeFunctionProvider(name, calls);
  std::unique_ptr<tavik::interfaces::ITemperatureHslProvider> client(
      tavik::interfaces::ITemperatureHslProvider::CreateClient(client_bus_.get()));
  EXPECT_EQ(client->GetTemperatureDegreesCelsius(I(0)), I(0));
  ExpectProviderReceived(name, "GetTemperatureDegreesCelsius", calls);
}

}  // namespace
}  // namespace tavik::cbus
