#include <gtest/gtest.h>

#include "CatalogueWireTable.h"
#include "tavik/interfaces/ILedProvider.h"
#include "tavik/interfaces/ITemperatureV2Provider.h"

namespace tavik::interfaces::wire_table {
namespace {

TEST_F(CatalogueWireTest, LedMatchesItsTable) {
  using P = ILedProvider;
  CheckTable(Table<P>{"com.vantrel.hardware.led",
                      "/com/vantrel/hardware/led",
                      {
                          Method("GetEnabled", &P::GetEnabled, kConst, "u", "b"),
                          Method("SetEnabled", &P::SetEnabled, kMutable, "ub", kOneWay),
                          Method("GetState", &P::GetState, kConst, "u", "u"),
                          Method("SetState", &P::SetState, kMutable, "uu", kOneWay),
                      },
                      {}});
}

TEST_F(CatalogueWireTest, TemperatureV2MatchesItsTable) {
  using P = ITemperatureV2Provider;
  // Sensor and temperature are signed: the samples are negative.
  CheckTable(Table<P>{"com.vantrel.hardware.temperatureV2",
                      "/com/vantrel/hardware/temperatureV2",
                      {Method("GetTemperatureDegreesCelsius", &P::GetTemperatureDegreesCelsius,
                              kMutable, "i", "i")},
                      {Signal("TemperatureChange", &P::OnTemperatureChange, "ii")}});
}

}  // namespace
}  // namespace tavik::interfaces::wire_table
