#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "CatalogueWireTable.h"
#include "tavik/interfaces/IAlarmHslProvider.h"
#include "tavik/interfaces/IAlarmV2Provider.h"

namespace tavik::interfaces::wire_table {
namespace {

Table<IAlarmV2Provider> AlarmV2Table() {
  using P = IAlarmV2Provider;
  return {
      "com.vantrel.hardware.alarmV2",
      "/com/vantrel/hardware/alarmV2",
      {
          Method("GetStateVector", &P::GetStateVector, kConst, "", "ab"),
          Method("GetAlarmState", &P::GetAlarmState, kConst, "i", "b"),
          Method("GetAlarmCount", &P::GetAlarmCount, kConst, "", "i"),
          Method("GetAlarmConfiguration", &P::GetAlarmConfiguration, kConst, "i", "bbbu"),
          Method("GetAlarmType", &P::GetAlarmType, kConst, "i", "uu"),
          Method("SetAlarmConfiguration", &P::SetAlarmConfiguration, kMutable, "ibbbu", kOneWay),
      },
      {Signal("StateChange", &P::OnStateChange, "ib")}};
}

TEST_F(CatalogueWireTest, AlarmV2MatchesItsTable) {
  CheckTable(AlarmV2Table());
}

TEST_F(CatalogueWireTest, AlarmHslMatchesItsTable) {
  using P = IAlarmHslProvider;
  CheckTable(Table<P>{
      "com.vantrel.serial_fpga.alarmHsl",
      "/com/vantrel/serial_fpga/alarmHsl",
      {
          Method("GetAlarmState", &P::GetAlarmState, kConst, "u", "b"),
          Method("SetAlarmConfiguration", &P::SetAlarmConfiguration, kMutable, "uuu", kOneWay),
      },
      {Signal("StateChange", &P::OnStateChange, "ub")}});
}

TEST_F(CatalogueWireTest, AlarmV2EmptyStateVectorIsAnEmptyArray) {
  ExpectProxyWireForm(OneRow(AlarmV2Table(), "GetStateVector", Json::array(), Json::parse("[[]]")));

  class NoInputs : public IAlarmV2Provider {
   public:
    std::deque<bool> GetStateVector() const override { return {}; }
    int GetAlarmCount() const override { return 0; }
  } impl;
  std::unique_ptr<InterfaceServer> server(IAlarmV2Provider::CreateServer(server_bus_.get(), &impl));
  const Json reply = PeerCall("com.vantrel.hardware.alarmV2", "/com/vantrel/hardware/alarmV2",
                              "com.vantrel.hardware.alarmV2", "GetStateVector", "", Json::array());
  EXPECT_EQ(reply.value("signature", "(error)"), "ab") << reply.dump();
  EXPECT_EQ(reply["values"], Json::parse("[[]]"));
  std::unique_ptr<IAlarmV2Provider> proxy(IAlarmV2Provider::CreateClient(client_bus_.get()));
  EXPECT_EQ(proxy->GetAlarmCount(), 0);
  EXPECT_EQ(ThrownText([&] { proxy->GetAlarmState(1); }),
            "DBUS call com.vantrel.hardware.alarmV2::GetAlarmState failed: unimplemented");
}

}  // namespace
}  // namespace tavik::interfaces::wire_table
