#include <gtest/gtest.h>

#include <memory>

#include "WireTestSupport.h"
#include "tavik/core/Delegate.h"
#include "tavik/interfaces/IEncoderHslProvider.h"
#include "tavik/interfaces/IFanV2Provider.h"
#include "tavik/interfaces/ILedHslProvider.h"
#include "tavik/interfaces/IRs422HslSerfpgaProvider.h"
#include "tavik/interfaces/ISerialPortProvider.h"
#include "tavik/interfaces/ITemperatureProvider.h"

namespace tavik::interfaces {
namespace {

using namespace wiretest;  // NOLINT: sample helpers and tables
using tavik::core::CreateDelegate;

const InterfaceTable kFanV2{"com.vantrel.hardware.fanV2",
                            "/com/vantrel/hardware/fanV2",
                            {
                                {"GetFanStatus", "", "i"},
                            },
                            {}};

const InterfaceTable kTemperature{"com.vantrel.hardware.temperature",
                                  "/com/vantrel/hardware/temperature",
                                  {
                                      {"GetTemperatureDegreesCelsius", "", "i"},
                                  },
                                  {
                                      {"TempChange", "i"},
                                  }};

const InterfaceTable kEncoderHsl{"com.vantrel.serial_fpga.encoderHsl",
                                 "/com/vantrel/serial_fpga/encoderHsl",
                                 {
                                     {"GetEncoderCount", "", "u"},
                                     {"GetEncoderIndex", "", "u"},
                                     {"GetEncoderCommunicationPortEnable", "uu", "b"},
                                     {"SetEncoderCommunicationPortEnable", "uub", nullptr},
                                     {"GetEncoderTerminationState", "u", "b"},
                                     {"SetEncoderTerminationState", "ub", nullptr},
                                     {"Identify", "", nullptr},
                                 },
                                 {}};

const InterfaceTable kRs422HslSerfpga{"com.vantrel.serial_fpga.rs422HslSerfpga",
                                      "/com/vantrel/serial_fpga/rs422HslSerfpga",
                                      {
                                          {"GetSpeed", "", "u"},
                                          {"SetSpeed", "u", nullptr},
                                      },
                                      {}};

const InterfaceTable kSerialPort{"com.vantrel.hardware.serialPort",
                                 "/com/vantrel/hardware/serialPort",
                                 {
                                     {"SetConfiguration", "siiii", nullptr},
                                     {"GetConfiguration", "", "siiii"},
                                     {"GetSerialPortCount", "", "i"},
                                     {"Identify", "", nullptr},
                                 },
                                 {}};

const InterfaceTable kLedHsl{"com.vantrel.serial_fpga.ledHsl",
                             "/com/vantrel/serial_fpga/ledHsl",
                             {
                                 {"GetState", "u", "uuuuu"},
                                 {"SetState", "uuuuuu", nullptr},
                             },
                             {}};

class FakeFanV2 : public IFanV2Provider {
 public:
  int GetFanStatus() override {
    log.Add("GetFanStatus");
    return I(0);
  }
  CallLog log;
};

class FakeTemperature : public ITemperatureProvider {
 public:
  int GetTemperatureDegreesCelsius() const override {
    log.Add("GetTemperatureDegreesCelsius");
    return I(0);
  }
  void Fire(int degrees) { on_temp_change_.FireEvent(degrees); }
  mutable CallLog log;
};

class FakeEncoderHsl : public IEncoderHslProvider {
 public:
  unsigned int GetEncoderCount() const override {
    log.Add("GetEncoderCount");
    return U(0);
  }
  unsigned int GetEncoderIndex() const override {
    log.Add("GetEncoderIndex");
    return U(0);
  }
  bool GetEncoderCommunicationPortEnable(unsigned int first, unsigned int second) const override {
    log.Add("GetEncoderCommunicationPortEnable", first, second);
    return B(0);
  }
  void SetEncoderCommunicationPortEnable(unsigned int first, unsigned int second,
                                         bool enabled) override {
    log.Add("SetEncoderCommunicationPortEnable", first, second, enabled);
  }
  bool GetEncoderTerminationState(unsigned int encoder) const override {
    log.Add("GetEncoderTerminationState", encoder);
    return B(0);
  }
  void SetEncoderTerminationState(unsigned int encoder, bool state) override {
    log.Add("SetEncoderTerminationState", encoder, state);
  }
  void Identify() const override { log.Add("Identify"); }
  mutable CallLog log;
};

class FakeRs422HslSerfpga : public IRs422HslSerfpgaProvider {
 public:
  unsigned int GetSpeed() const override {
    log.Add("GetSpeed");
    return U(0);
  }
  void SetSpeed(unsigned int speed) override { log.Add("SetSpeed", speed); }
  mutable CallLog log;
};

class FakeSerialPort : public ISerialPortProvider {
 public:
  void SetConfiguration(const std::string& text, int first, int second, int third,
                        int fourth) override {
    log.Add("SetConfiguration", text, first, second, third, fourth);
  }
  std::string GetConfiguration(int& first, int& second, int& third, int& fourth) override {
    log.Add("GetConfiguration");
    first = I(1);
    second = I(2);
    third = I(3);
    fourth = I(4);
    return S(0);
  }
  int GetSerialPortCount() const override {
    log.Add("GetSerialPortCount");
    return I(0);
  }
  void Identify() const override { log.Add("Identify"); }
  mutable CallLog log;
};

class FakeLedHsl : public ILedHslProvider {
 public:
  unsigned int GetState(unsigned int led, unsigned int& first, unsigned int& second,
                        unsigned int& third, unsigned int& fourth) const override {
    log.Add("GetState", led);
    first = U(1);
    second = U(2);
    third = U(3);
    fourth = U(4);
    return U(0);
  }
  void SetState(unsigned int a, unsigned int b, unsigned int c, unsigned int d, unsigned int e,
                unsigned int f) override {
    log.Add("SetState", a, b, c, d, e, f);
  }
  mutable CallLog log;
};

using HardwareWireTest = WireTest;

TEST_F(HardwareWireTest, FanV2ServerAnswersTheTable) {
  FakeFanV2 fan;
  std::unique_ptr<InterfaceServer> server(IFanV2Provider::CreateServer(server_bus_.get(), &fan));
  ExpectServerAnswers(kFanV2, fan.log);
}

TEST_F(HardwareWireTest, FanV2ProxySendsTheTable) {
  std::unique_ptr<IFanV2Provider> fan(IFanV2Provider::CreateClient(client_bus_.get()));
  ExpectProxySends(kFanV2, [&] { EXPECT_EQ(fan->GetFanStatus(), I(0)); });
}

TEST_F(HardwareWireTest, TemperatureServerAnswersTheTableAndSignals) {
  FakeTemperature temperature;
  std::unique_ptr<InterfaceServer> server(
      ITemperatureProvider::CreateServer(server_bus_.get(), &temperature));
  ExpectServerAnswers(kTemperature, temperature.log);
  ExpectSignalsLeave(kTemperature, [&] { temperature.Fire(I(0)); });
}

TEST_F(HardwareWireTest, TemperatureProxySendsTheTableAndFiresEvents) {
  CallLog events;
  EventProbe<int> probe(events, "TempChange");
  std::unique_ptr<ITemperatureProvider> temperature(
      ITemperatureProvider::CreateClient(client_bus_.get()));
  temperature->OnTempChange().AddDelegate(CreateDelegate(&probe, &EventProbe<int>::On));
  ExpectProxySends(kTemperature,
                   [&] { EXPECT_EQ(temperature->GetTemperatureDegreesCelsius(), I(0)); });
  ExpectEventsFire(kTemperature, events);
}

TEST_F(HardwareWireTest, TempChangeFromAnyPathFiresEveryProxyOnce) {
  CallLog first_log, second_log;
  EventProbe<int> first(first_log, "TempChange"), second(second_log, "TempChange");
  std::unique_ptr<ITemperatureProvider> a(ITemperatureProvider::CreateClient(client_bus_.get()));
  std::unique_ptr<ITemperatureProvider> b(ITemperatureProvider::CreateClient(client_bus_.get()));
  a->OnTempChange().AddDelegate(CreateDelegate(&first, &EventProbe<int>::On));
  b->OnTempChange().AddDelegate(CreateDelegate(&second, &EventProbe<int>::On));
  tavik::testing::RunPeer({"emit", daemon_.address(), "/some/other/path",
                           "com.vantrel.hardware.temperature", "TempChange", "i", "[-12]"});
  // A signal of the wrong type fires nothing; the next good one fires once.
  tavik::testing::RunPeer({"emit", daemon_.address(), "/com/vantrel/hardware/temperature",
                           "com.vantrel.hardware.temperature", "TempChange", "u", "[5]"});
  tavik::testing::RunPeer({"emit", daemon_.address(), "/com/vantrel/hardware/temperature",
                           "com.vantrel.hardware.temperature", "TempChange", "i", "[40]"});
  for (CallLog* log : {&first_log, &second_log}) {
    ASSERT_TRUE(tavik::testing::WaitUntil([&] { return log->Count("TempChange") >= 2; }));
    EXPECT_EQ(log->Count("TempChange"), 2u);
    EXPECT_EQ(log->Last("TempChange"), Json::parse("[40]"));
  }
}

TEST_F(HardwareWireTest, EncoderHslServerAnswersTheTable) {
  FakeEncoderHsl encoder;
  std::unique_ptr<InterfaceServer> server(
      IEncoderHslProvider::CreateServer(server_bus_.get(), &encoder));
  ExpectServerAnswers(kEncoderHsl, encoder.log);
}

TEST_F(HardwareWireTest, EncoderHslProxySendsTheTable) {
  std::unique_ptr<IEncoderHslProvider> encoder(
      IEncoderHslProvider::CreateClient(client_bus_.get()));
  ExpectProxySends(kEncoderHsl, [&] {
    EXPECT_EQ(encoder->GetEncoderCount(), U(0));
    EXPECT_EQ(encoder->GetEncoderIndex(), U(0));
    EXPECT_EQ(encoder->GetEncoderCommunicationPortEnable(U(0), U(1)), B(0));
    encoder->SetEncoderCommunicationPortEnable(U(0), U(1), B(2));
    EXPECT_EQ(encoder->GetEncoderTerminationState(U(0)), B(0));
    encoder->SetEncoderTerminationState(U(0), B(1));
    encoder->Identify();
  });
}

TEST_F(HardwareWireTest, Rs422HslSerfpgaServerAnswersTheTable) {
  FakeRs422HslSerfpga link;
  std::unique_ptr<InterfaceServer> server(
      IRs422HslSerfpgaProvider::CreateServer(server_bus_.get(), &link));
  ExpectServerAnswers(kRs422HslSerfpga, link.log);
}

TEST_F(HardwareWireTest, Rs422HslSerfpgaProxySendsTheTable) {
  std::unique_ptr<IRs422HslSerfpgaProvider> link(
      IRs422HslSerfpgaProvider::CreateClient(client_bus_.get()));
  ExpectProxySends(kRs422HslSerfpga, [&] {
    EXPECT_EQ(link->GetSpeed(), U(0));
    link->SetSpeed(U(0));
  });
}

TEST_F(HardwareWireTest, SerialPortServerAnswersTheTable) {
  FakeSerialPort port;
  std::unique_ptr<InterfaceServer> server(
      ISerialPortProvider::CreateServer(server_bus_.get(), &port));
  ExpectServerAnswers(kSerialPort, port.log);
}

TEST_F(HardwareWireTest, SerialPortProxySendsTheTable) {
  std::unique_ptr<ISerialPortProvider> port(ISerialPortProvider::CreateClient(client_bus_.get()));
  ExpectProxySends(kSerialPort, [&] {
    port->SetConfiguration(S(0), I(1), I(2), I(3), I(4));
    int first = 0;
    int second = 0;
    int third = 0;
    int fourth = 0;
    EXPECT_EQ(port->GetConfiguration(first, second, third, fourth), S(0));
    EXPECT_EQ(first, I(1));
    EXPECT_EQ(second, I(2));
    EXPECT_EQ(third, I(3));
    EXPECT_EQ(fourth, I(4));
    EXPECT_EQ(port->GetSerialPortCount(), I(0));
    port->Identify();
  });
}

TEST_F(HardwareWireTest, LedHslServerAnswersTheTable) {
  FakeLedHsl led;
  std::unique_ptr<InterfaceServer> server(ILedHslProvider::CreateServer(server_bus_.get(), &led));
  ExpectServerAnswers(kLedHsl, led.log);
}

TEST_F(HardwareWireTest, LedHslProxySendsTheTable) {
  std::unique_ptr<ILedHslProvider> led(ILedHslProvider::CreateClient(client_bus_.get()));
  ExpectProxySends(kLedHsl, [&] {
    unsigned first = 0;
    unsigned second = 0;
    unsigned third = 0;
    unsigned fourth = 0;
    EXPECT_EQ(led->GetState(U(0), first, second, third, fourth), U(0));
    EXPECT_EQ(first, U(1));
    EXPECT_EQ(second, U(2));
    EXPECT_EQ(third, U(3));
    EXPECT_EQ(fourth, U(4));
    led->SetState(U(0), U(1), U(2), U(3), U(4), U(5));
  });
}

}  // namespace
}  // namespace tavik::interfaces
