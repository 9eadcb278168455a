#include <gtest/gtest.h>

#include "CatalogueWireTable.h"
#include "tavik/interfaces/IEthernetV2Provider.h"
#include "tavik/interfaces/IPowerV2Provider.h"
#include "tavik/interfaces/IVoltageV2Provider.h"

namespace tavik::interfaces::wire_table {
namespace {

TEST_F(CatalogueWireTest, PowerV2MatchesItsTable) {
  using P = IPowerV2Provider;
  CheckTable(Table<P>{"com.vantrel.hardware.powerV2",
                      "/com/vantrel/hardware/powerV2",
                      {Method("GetPowerStatus", &P::GetPowerStatus, kMutable, "", "i")},
                      {Signal("PowerStatusChange", &P::OnPowerStatusChange, "i")}});
}

TEST_F(CatalogueWireTest, VoltageV2MatchesItsTable) {
  using P = IVoltageV2Provider;
  CheckTable(Table<P>{"com.vantrel.hardware.voltageV2",
                      "/com/vantrel/hardware/voltageV2",
                      {Method("GetVoltageStatus", &P::GetVoltageStatus, kMutable, "", "i")},
                      {Signal("VoltageStatusChange", &P::OnVoltageStatusChange, "i")}});
}

TEST_F(CatalogueWireTest, EthernetV2MatchesItsTable) {
  using P = IEthernetV2Provider;
  CheckTable(Table<P>{"com.vantrel.hardware.ethernetV2",
                      "/com/vantrel/hardware/ethernetV2",
                      {Method("GetEthStatus", &P::GetEthStatus, kMutable, "i", "i")},
                      {}});
}

}  // namespace
}  // namespace tavik::interfaces::wire_table
