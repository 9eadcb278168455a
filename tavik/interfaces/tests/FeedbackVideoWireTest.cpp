#include <gtest/gtest.h>

#include "CatalogueWireTable.h"
#include "tavik/interfaces/IFeedbackProvider.h"
#include "tavik/interfaces/IImagingSettingsProvider.h"
#include "tavik/interfaces/IVideoV2Provider.h"

namespace tavik::interfaces::wire_table {
namespace {

TEST_F(CatalogueWireTest, FeedbackMatchesItsTable) {
  using P = IFeedbackProvider;
  // The sample of the unsigned value lies above the signed range.
  CheckTable(Table<P>{"com.vantrel.motion.feedback",
                      "/com/vantrel/motion/feedback",
                      {},
                      {Signal("StateDirty", &P::OnStateDirty, "u")}});
}

TEST_F(CatalogueWireTest, ImagingSettingsMatchesItsTable) {
  using P = IImagingSettingsProvider;
  // The outside program of the check stands for the web service, which sends
  // the signal itself.
  CheckTable(Table<P>{"com.vantrel.imaging.imagingSettings",
                      "/com/vantrel/imaging/imagingSettings",
                      {},
                      {Signal("ImagingSettingsChanged", &P::OnImagingSettingsChanged, "i")}});
}

TEST_F(CatalogueWireTest, VideoV2MatchesItsTable) {
  using P = IVideoV2Provider;
  CheckTable(Table<P>{"com.vantrel.hardware.videoV2",
                      "/com/vantrel/hardware/videoV2",
                      {Method("GetVideoLossStatus", &P::GetVideoLossStatus, kMutable, "", "i")},
                      {}});
}

}  // namespace
}  // namespace tavik::interfaces::wire_table
