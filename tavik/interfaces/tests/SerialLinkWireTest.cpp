#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CatalogueWireTable.h"
#include "tavik/interfaces/IRs422HslSerdprotProvider.h"
#include "tavik/interfaces/ITemperatureHslDProtoProvider.h"
#include "tavik/interfaces/ITemperatureHslProvider.h"

namespace tavik::interfaces::wire_table {
namespace {

TEST_F(CatalogueWireTest, TemperatureHslMatchesItsTable) {
  using P = ITemperatureHslProvider;
  CheckTable(Table<P>{"com.vantrel.serial_fpga.temperatureHsl",
                      "/com/vantrel/serial_fpga/temperatureHsl",
                      {Method("GetTemperatureDegreesCelsius", &P::GetTemperatureDegreesCelsius,
                              kMutable, "i", "i")},
                      {}});
}

TEST_F(CatalogueWireTest, TemperatureHslDProtoMatchesItsTable) {
  using P = ITemperatureHslDProtoProvider;
  CheckTable(Table<P>{"com.vantrel.serial_dproto.temperatureHslDProto",
                      "/com/vantrel/serial_dproto/temperatureHslDProto",
                      {Method("GetTemperatureDegreesCelsius", &P::GetTemperatureDegreesCelsius,
                              kMutable, "i", "i")},
                      {}});
}

TEST_F(CatalogueWireTest, Rs422HslSerdprotMatchesItsTable) {
  using P = IRs422HslSerdprotProvider;
  CheckTable(Table<P>{"com.vantrel.serial_d_protocol.rs422HslSerdprot",
                      "/com/vantrel/serial_d_protocol/rs422HslSerdprot",
                      {
                          Method("GetSpeed", &P::GetSpeed, kConst, "", "u"),
                          Method("SetSpeed", &P::SetSpeed, kMutable, "u", kOneWay),
                      },
                      {}});
}

TEST_F(CatalogueWireTest, TemperatureInterfacesNeverReachEachOther) {
  class Cold : public ITemperatureHslDProtoProvider {
   public:
    int GetTemperatureDegreesCelsius(int) override { return -12; }
  } impl;
  std::unique_ptr<InterfaceServer> server(
      ITemperatureHslDProtoProvider::CreateServer(server_bus_.get(), &impl));
  std::unique_ptr<ITemperatureHslDProtoProvider> same(
      ITemperatureHslDProtoProvider::CreateClient(client_bus_.get()));
  EXPECT_EQ(same->GetTemperatureDegreesCelsius(0), -12);
  std::unique_ptr<ITemperatureHslProvider> other(
      ITemperatureHslProvider::CreateClient(client_bus_.get()));
  const std::string thrown = ThrownText([&] { other->GetTemperatureDegreesCelsius(0); });
  EXPECT_EQ(
      thrown.rfind("DBUS call com.vantrel.serial_fpga.temperatureHsl::GetTemperatureDegreesCelsius "
                   "failed: ",
                   0),
      0u)
      << thrown;
  EXPECT_EQ(thrown.find("unimplemented"), std::string::npos) << thrown;
}

}  // namespace
}  // namespace tavik::interfaces::wire_table
