#include <gtest/gtest.h>

#include "CatalogueWireTable.h"
#include "tavik/interfaces/IModeProvider.h"
#include "tavik/interfaces/IRecalibrateProvider.h"

namespace tavik::interfaces::wire_table {
namespace {

TEST_F(CatalogueWireTest, RecalibrateMatchesItsTable) {
  using P = IRecalibrateProvider;
  // No member: the server answers no call, and each signal fires only its
  // own event.
  CheckTable(Table<P>{"com.vantrel.ir.recalibrate",
                      "/com/vantrel/ir/recalibrate",
                      {},
                      {
                          Signal("RecalNow", &P::OnRecalNow, "u"),
                          Signal("DelayRecal", &P::OnDelayRecal, "u"),
                      }});
}

TEST_F(CatalogueWireTest, ModeMatchesItsTable) {
  using P = IModeProvider;
  CheckTable(Table<P>{"com.vantrel.video.mode",
                      "/com/vantrel/video/mode",
                      {Method("Unused", &P::Unused, kMutable, "", kOneWay)},
                      {Signal("ModeChange", &P::OnModeChange, "b")}});
}

}  // namespace
}  // namespace tavik::interfaces::wire_table
