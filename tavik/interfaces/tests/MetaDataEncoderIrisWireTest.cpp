#include <gtest/gtest.h>

#include "CatalogueWireTable.h"
#include "tavik/interfaces/IEncoderProvider.h"
#include "tavik/interfaces/IIrisProvider.h"
#include "tavik/interfaces/IMetaDataProvider.h"

namespace tavik::interfaces::wire_table {
namespace {

Table<IMetaDataProvider> MetaDataTable() {
  using P = IMetaDataProvider;
  return {"com.vantrel.video.metaData",
          "/com/vantrel/video/metaData",
          {Method("SetText", &P::SetText, kMutable, "uuus", kOneWay)},
          {}};
}

TEST_F(CatalogueWireTest, MetaDataMatchesItsTable) {
  CheckTable(MetaDataTable());
  // An empty text still travels as the fourth argument; positions above a
  // byte pass unchanged.
  ExpectProxyWireForm(OneRow(MetaDataTable(), "SetText", Json::parse(R"([300, 256, 0, ""])")));
}

TEST_F(CatalogueWireTest, EncoderMatchesItsTable) {
  using P = IEncoderProvider;
  CheckTable(Table<P>{"com.vantrel.hardware.encoder",
                      "/com/vantrel/hardware/encoder",
                      {
                          Method("GetEncoderCount", &P::GetEncoderCount, kConst, "", "u"),
                          Method("GetEncoderIndex", &P::GetEncoderIndex, kConst, "", "u"),
                          Method("GetEncoderVideoType", &P::GetEncoderVideoType, kConst, "u", "u"),
                      },
                      {}});
}

TEST_F(CatalogueWireTest, IrisMatchesItsTable) {
  using P = IIrisProvider;
  CheckTable(
      Table<P>{"com.vantrel.lens.iris",
               "/com/vantrel/lens/iris",
               {
                   Method("SetAutoIrisEnabled", &P::SetAutoIrisEnabled, kMutable, "b", kOneWay),
                   Method("GetAutoIrisEnabled", &P::GetAutoIrisEnabled, kConst, "", "b"),
                   Method("MoveIris", &P::MoveIris, kMutable, "i", kOneWay),
               },
               {}});
}

}  // namespace
}  // namespace tavik::interfaces::wire_table
