#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

#include "CatalogueWireTable.h"
#include "tavik/interfaces/IRelayHsldprotoProvider.h"
#include "tavik/interfaces/IRelayV3Provider.h"

namespace tavik::interfaces::wire_table {
namespace {

constexpr const char* kRelayV3 = "com.vantrel.hardware.relayV3";
constexpr const char* kRelayV3Path = "/com/vantrel/hardware/relayV3";

Table<IRelayV3Provider> RelayV3Table() {
  using P = IRelayV3Provider;
  return {kRelayV3,
          kRelayV3Path,
          {
              Method("GetBankNames", &P::GetBankNames, kConst, "", "as"),
              Method("GetBankRelayCount", &P::GetBankRelayCount, kConst, "s", "u"),
              Method("IsBankDynamic", &P::IsBankDynamic, kConst, "s", "b"),
              Method("GetTotalRelayCount", &P::GetTotalRelayCount, kConst, "", "u"),
              Method("GetRelayParameters", &P::GetRelayParameters, kConst, "su", "bbuuuu"),
              Method("SetRelayParameters", &P::SetRelayParameters, kMutable, "subuuuu", kOneWay),
              Method("GetRelayState", &P::GetRelayState, kMutable, "su", "b"),
              Method("SetRelayState", &P::SetRelayState, kMutable, "sub", kOneWay),
              Method("TriggerRelay", &P::TriggerRelay, kMutable, "suu", kOneWay),
          },
          {Signal("ConfigurationChange", &P::OnConfigurationChange, "b")}};
}

// Declared with the provider; the bus carries its values as plain numbers.
static_assert(std::is_enum_v<IRelayV3Provider::RelayTriggerMode>);

TEST_F(CatalogueWireTest, RelayV3MatchesItsTable) {
  CheckTable(RelayV3Table());
}

TEST_F(CatalogueWireTest, RelayHsldprotoMatchesItsTable) {
  using P = IRelayHsldprotoProvider;
  CheckTable(Table<P>{"com.vantrel.serial_d_protocol.relayHsldproto",
                      "/com/vantrel/serial_d_protocol/relayHsldproto",
                      {
                          Method("SetRelayState", &P::SetRelayState, kConst, "ub", kOneWay),
                          Method("GetRelayCount", &P::GetRelayCount, kConst, "", "u"),
                      },
                      {}});
}

TEST_F(CatalogueWireTest, RelayV3PassesValuesThrough) {
  // Any mode number travels unchanged, 3 (pulse) included; no banks is an
  // empty list.
  ExpectProxyWireForm(OneRow(RelayV3Table(), "TriggerRelay", Json::parse(R"(["Relays", 0, 3])")));
  ExpectProxyWireForm(OneRow(RelayV3Table(), "GetBankNames", Json::array(), Json::parse("[[]]")));
}

// Reads a relay through a const operation, which does not replace the
// provider's own GetRelayState.
class ConstReader : public IRelayV3Provider {
 public:
  using IRelayV3Provider::GetRelayState;
  bool GetRelayState(const std::string&, unsigned int) const { return true; }
  bool GetRelayParameters(const std::string& bank, unsigned int index, bool& enabled,
                          unsigned int& mode, unsigned int& on_interval, unsigned int& off_interval,
                          unsigned int& pulses) const override {
    enabled = bank == "Relays";
    mode = 3;
    on_interval = 500 + index;
    off_interval = 500;
    pulses = 1;
    return false;
  }
};

TEST_F(CatalogueWireTest, RelayV3ServerAnswersWhatTheProviderOverrides) {
  ConstReader impl;
  std::unique_ptr<InterfaceServer> server(IRelayV3Provider::CreateServer(server_bus_.get(), &impl));
  const Json reply = PeerCall(kRelayV3, kRelayV3Path, kRelayV3, "GetRelayParameters", "su",
                              Json::parse(R"(["Relays", 2])"));
  EXPECT_EQ(reply.value("signature", "(error)"), "bbuuuu") << reply.dump();
  EXPECT_EQ(reply["values"], Json::parse("[false, true, 3, 502, 500, 1]"));
  std::unique_ptr<IRelayV3Provider> proxy(IRelayV3Provider::CreateClient(client_bus_.get()));
  EXPECT_EQ(ThrownText([&] { proxy->GetRelayState("Relays", 0); }),
            "DBUS call com.vantrel.hardware.relayV3::GetRelayState failed: unimplemented");
}

}  // namespace
}  // namespace tavik::interfaces::wire_table
