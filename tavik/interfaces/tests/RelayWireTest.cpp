#include <gtest/gtest.h>

#include <memory>

#include "WireTestSupport.h"
#include "tavik/interfaces/IRelayHslProvider.h"
#include "tavik/interfaces/IRelayProvider.h"
#include "tavik/interfaces/IRelayV2Provider.h"

namespace tavik::interfaces {
namespace {

using namespace wiretest;  // NOLINT: sample helpers and tables

const InterfaceTable kRelay{"com.vantrel.hardware.relay",
                            "/com/vantrel/hardware/relay",
                            {
                                {"SetRelay", "i", nullptr},
                                {"ClearRelay", "i", nullptr},
                                {"GetRelayState", "i", "b"},
                                {"GetRelayCount", "", "i"},
                            },
                            {}};

const InterfaceTable kRelayV2{"com.vantrel.hardware.relayV2",
                              "/com/vantrel/hardware/relayV2",
                              {
                                  {"GetRelayCount", "", "i"},
                                  {"GetRelayParameters", "i", "iii"},
                                  {"SetRelayParameters", "iiii", nullptr},
                                  {"GetRelayState", "i", "b"},
                                  {"SetRelayState", "ib", nullptr},
                                  {"TriggerRelay", "i", nullptr},
                              },
                              {}};

const InterfaceTable kRelayHsl{"com.vantrel.serial_fpga.relayHsl",
                               "/com/vantrel/serial_fpga/relayHsl",
                               {
                                   {"SetRelayControl", "uuuuu", nullptr},
                               },
                               {}};

class FakeRelay : public IRelayProvider {
 public:
  void SetRelay(int relay) override { log.Add("SetRelay", relay); }
  void ClearRelay(int relay) override { log.Add("ClearRelay", relay); }
  bool GetRelayState(int relay) const override {
    log.Add("GetRelayState", relay);
    return B(0);
  }
  int GetRelayCount() const override {
    log.Add("GetRelayCount");
    return I(0);
  }
  mutable CallLog log;
};

class FakeRelayV2 : public IRelayV2Provider {
 public:
  int GetRelayCount() override {
    log.Add("GetRelayCount");
    return I(0);
  }
  int GetRelayParameters(int relay, int& first, int& second) override {
    log.Add("GetRelayParameters", relay);
    first = I(1);
    second = I(2);
    return I(0);
  }
  void SetRelayParameters(int relay, int first, int second, int third) override {
    log.Add("SetRelayParameters", relay, first, second, third);
  }
  bool GetRelayState(int relay) override {
    log.Add("GetRelayState", relay);
    return B(0);
  }
  void SetRelayState(int relay, bool state) override { log.Add("SetRelayState", relay, state); }
  void TriggerRelay(int relay) override { log.Add("TriggerRelay", relay); }
  CallLog log;
};

class FakeRelayHsl : public IRelayHslProvider {
 public:
  void SetRelayControl(unsigned int a, unsigned int b, unsigned int c, unsigned int d,
                       unsigned int e) override {
    log.Add("SetRelayControl", a, b, c, d, e);
  }
  CallLog log;
};

using RelayWireTest = WireTest;

TEST_F(RelayWireTest, RelayServerAnswersTheTable) {
  FakeRelay relay;
  std::unique_ptr<InterfaceServer> server(IRelayProvider::CreateServer(server_bus_.get(), &relay));
  ExpectServerAnswers(kRelay, relay.log);
}

TEST_F(RelayWireTest, RelayProxySendsTheTable) {
  std::unique_ptr<IRelayProvider> relay(IRelayProvider::CreateClient(client_bus_.get()));
  ExpectProxySends(kRelay, [&] {
    relay->SetRelay(I(0));
    relay->ClearRelay(I(0));
    EXPECT_EQ(relay->GetRelayState(I(0)), B(0));
    EXPECT_EQ(relay->GetRelayCount(), I(0));
  });
}

TEST_F(RelayWireTest, RelayV2ServerAnswersTheTable) {
  FakeRelayV2 relay;
  std::unique_ptr<InterfaceServer> server(
      IRelayV2Provider::CreateServer(server_bus_.get(), &relay));
  ExpectServerAnswers(kRelayV2, relay.log);
}

TEST_F(RelayWireTest, RelayV2ProxySendsTheTable) {
  std::unique_ptr<IRelayV2Provider> relay(IRelayV2Provider::CreateClient(client_bus_.get()));
  ExpectProxySends(kRelayV2, [&] {
    EXPECT_EQ(relay->GetRelayCount(), I(0));
    int first = 0;
    int second = 0;
    EXPECT_EQ(relay->GetRelayParameters(I(0), first, second), I(0));
    EXPECT_EQ(first, I(1));
    EXPECT_EQ(second, I(2));
    relay->SetRelayParameters(I(0), I(1), I(2), I(3));
    EXPECT_EQ(relay->GetRelayState(I(0)), B(0));
    relay->SetRelayState(I(0), B(1));
    relay->TriggerRelay(I(0));
  });
}

TEST_F(RelayWireTest, FailedParameterReadWritesNothing) {
  IRelayV2Provider nothing;
  std::unique_ptr<InterfaceServer> server(
      IRelayV2Provider::CreateServer(server_bus_.get(), &nothing));
  std::unique_ptr<IRelayV2Provider> relay(IRelayV2Provider::CreateClient(client_bus_.get()));
  int first = 11;
  int second = 12;
  EXPECT_EQ(ThrownText([&] { relay->GetRelayParameters(1, first, second); }),
            "DBUS call com.vantrel.hardware.relayV2::GetRelayParameters failed: unimplemented");
  EXPECT_EQ(first, 11);
  EXPECT_EQ(second, 12);
  relay->TriggerRelay(1);  // one-way: the failure stays at the server
}

TEST_F(RelayWireTest, RelayHslServerAnswersTheTable) {
  FakeRelayHsl relay;
  std::unique_ptr<InterfaceServer> server(
      IRelayHslProvider::CreateServer(server_bus_.get(), &relay));
  ExpectServerAnswers(kRelayHsl, relay.log);
}

TEST_F(RelayWireTest, RelayHslProxySendsTheTable) {
  std::unique_ptr<IRelayHslProvider> relay(IRelayHslProvider::CreateClient(client_bus_.get()));
  ExpectProxySends(kRelayHsl, [&] { relay->SetRelayControl(U(0), U(1), U(2), U(3), U(4)); });
}

}  // namespace
}  // namespace tavik::interfaces
