#include <gtest/gtest.h>

#include "CatalogueWireTable.h"
#include "tavik/interfaces/IPresetsProvider.h"
#include "tavik/interfaces/ITourProvider.h"

namespace tavik::interfaces::wire_table {
namespace {

Table<IPresetsProvider> PresetsTable() {
  using P = IPresetsProvider;
  return {"com.vantrel.motion.presets",
          "/com/vantrel/motion/presets",
          {
              Method("GoPreset", &P::GoPreset, kMutable, "idi", kOneWay),
              Method("SetPreset", &P::SetPreset, kMutable, "i", kOneWay),
              Method("ClearPreset", &P::ClearPreset, kMutable, "i", kOneWay),
              Method("EnabledPresets", &P::EnabledPresets, kMutable, "", "ab"),
          },
          {}};
}

Table<ITourProvider> TourTable() {
  using P = ITourProvider;
  return {"com.vantrel.motion.tour",
          "/com/vantrel/motion/tour",
          {
              Method("StartTour", &P::StartTour, kMutable, "si", kOneWay),
              Method("StopTour", &P::StopTour, kMutable, "i", kOneWay),
              Method("IsInTour", &P::IsInTour, kConst, "s", "b"),
              Method("MaxPresets", &P::MaxPresets, kConst, "", "u"),
              Method("MaxTours", &P::MaxTours, kConst, "", "u"),
          },
          {Signal("StateChange", &P::OnStateChange, "is")}};
}

TEST_F(CatalogueWireTest, PresetsMatchesItsTable) {
  CheckTable(PresetsTable());
}

TEST_F(CatalogueWireTest, TourMatchesItsTable) {
  CheckTable(TourTable());
}

TEST_F(CatalogueWireTest, PresetsAndTourEdgeValues) {
  ExpectProxyWireForm(OneRow(PresetsTable(), "GoPreset", Json::parse("[3, 0.5, 300]")));
  ExpectProxyWireForm(OneRow(PresetsTable(), "EnabledPresets", Json::array(), Json::parse("[[]]")));
  ExpectProxyWireForm(OneRow(TourTable(), "StartTour", Json::parse(R"(["", 1])")));
}

}  // namespace
}  // namespace tavik::interfaces::wire_table
