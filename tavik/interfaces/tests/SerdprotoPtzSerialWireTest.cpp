#include <gtest/gtest.h>

#include <memory>

#include "CatalogueWireTable.h"
#include "tavik/interfaces/ISerdprotoPtzSerialProvider.h"

namespace tavik::interfaces::wire_table {
namespace {

using P = ISerdprotoPtzSerialProvider;

Table<P> SerdprotoPtzSerialTable() {
  return {"com.vantrel.hardware.serdprotoPtzSerial",
          "/com/vantrel/hardware/serdprotoPtzSerial",
          {
              Method("SetPtzSerialSettingsAndInitialize", &P::SetPtzSerialSettingsAndInitialize,
                     kMutable, "uuuuu", "u"),
              Method("GetPtzSerialSettings", &P::GetPtzSerialSettings, kMutable, "", "uuu"),
              Method("SetPtzPollingState", &P::SetPtzPollingState, kMutable, "b", kOneWay),
              Method("GetPtzPollingState", &P::GetPtzPollingState, kMutable, "", "b"),
              Method("GetPtzProductFamilyString", &P::GetPtzProductFamilyString, kMutable, "", "s"),
              Method("GetPtzProductIDString", &P::GetPtzProductIDString, kMutable, "", "s"),
              Method("GetPtzQueryString", &P::GetPtzQueryString, kMutable, "", "s"),
          },
          {Signal("ReconfigureMCP", &P::OnReconfigureMCP, "i")}};
}

TEST_F(CatalogueWireTest, SerdprotoPtzSerialMatchesItsTable) {
  CheckTable(SerdprotoPtzSerialTable());
}

TEST_F(CatalogueWireTest, SerdprotoPtzSerialSettingsInAndOut) {
  ExpectProxyWireForm(OneRow(SerdprotoPtzSerialTable(), "SetPtzSerialSettingsAndInitialize",
                             Json::parse("[1, 2, 3, 4, 5]"), Json::parse("[6]")));
  ExpectProxyWireForm(OneRow(SerdprotoPtzSerialTable(), "GetPtzSerialSettings", Json::array(),
                             Json::parse("[7, 8, 9]")));
  // A failed call leaves the caller's out-parameters as they were.
  std::unique_ptr<P> proxy(P::CreateClient(client_bus_.get()));
  unsigned first = 5, second = 6;
  EXPECT_NE(ThrownText([&] { proxy->GetPtzSerialSettings(first, second); }), "(nothing thrown)");
  EXPECT_EQ(first, 5u);
  EXPECT_EQ(second, 6u);
}

}  // namespace
}  // namespace tavik::interfaces::wire_table
