#include <gtest/gtest.h>

#include "CatalogueWireTable.h"
#include "tavik/interfaces/IRestartProvider.h"
#include "tavik/interfaces/ISystemPolicyV1Provider.h"

namespace tavik::interfaces::wire_table {
namespace {

TEST_F(CatalogueWireTest, SystemPolicyV1MatchesItsTable) {
  using P = ISystemPolicyV1Provider;
  CheckTable(Table<P>{"com.vantrel.system.SystemPolicyV1",
                      "/com/vantrel/system/SystemPolicyV1",
                      {
                          Method("Get", &P::Get, kMutable, "s", "s"),
                          Method("Set", &P::Set, kMutable, "s", "s"),
                      },
                      {}});
}

TEST_F(CatalogueWireTest, RestartMatchesItsTable) {
  using P = IRestartProvider;
  CheckTable(Table<P>{"com.vantrel.system.restart",
                      "/com/vantrel/system/restart",
                      {Method("RequestRestart", &P::RequestRestart, kMutable, "", "b")},
                      {Signal("Restart", &P::OnRestart, "i")}});
}

}  // namespace
}  // namespace tavik::interfaces::wire_table
