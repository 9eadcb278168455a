#include <gtest/gtest.h>

#include "CatalogueWireTable.h"
#include "tavik/interfaces/IPanProvider.h"

namespace tavik::interfaces::wire_table {
namespace {

Table<IPanProvider> PanTable() {
  using P = IPanProvider;
  return {"com.vantrel.motion.pan",
          "/com/vantrel/motion/pan",
          {
              Method("SetPosition", &P::SetPosition, kMutable, "ii", kOneWay),
              Method("SetPositionAtSpeed", &P::SetPositionAtSpeed, kMutable, "idi", kOneWay),
              Method("GetPosition", &P::GetPosition, kMutable, "", "i"),
              Method("GetMinPosition", &P::GetMinPosition, kMutable, "", "i"),
              Method("GetMaxPosition", &P::GetMaxPosition, kMutable, "", "i"),
              Method("SetPositionLimits", &P::SetPositionLimits, kMutable, "ii", kOneWay),
              Method("ClearPositionLimits", &P::ClearPositionLimits, kMutable, "", kOneWay),
              Method("DisablePositionLimitsForSecs", &P::DisablePositionLimitsForSecs, kMutable,
                     "u", kOneWay),
              Method("SetRelativeVelocity", &P::SetRelativeVelocity, kMutable, "di", kOneWay),
              Method("GetRelativeVelocity", &P::GetRelativeVelocity, kMutable, "", "d"),
              Method("Cancel", &P::Cancel, kMutable, "", kOneWay),
          },
          {}};
}

TEST_F(CatalogueWireTest, PanMatchesItsTable) {
  CheckTable(PanTable());
}

TEST_F(CatalogueWireTest, PanCarriesTheSnmpAgentsValues) {
  ExpectProxyWireForm(OneRow(PanTable(), "SetPositionAtSpeed", Json::parse("[450, 0.5, 300]")));
  ExpectProxyWireForm(OneRow(PanTable(), "SetRelativeVelocity", Json::parse("[-1.0, 300]")));
}

}  // namespace
}  // namespace tavik::interfaces::wire_table
