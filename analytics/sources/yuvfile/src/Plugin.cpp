// The YUV file media source: plays a file of raw frames to the engines.
#include <memory>
#include <string>

#include "FrameSenderThread.h"
#include "analytics/PluginEntry.h"
#include "analytics/ProfileDoc.h"
#include "analytics/Settings.h"
#include "sources/SourcePlugin.h"

namespace yuvfile {

struct YUVFileManifest {
  static const analytics::Manifest TheManifest;
  static bool Supported(const std::string& id) { return id == TheManifest.Id(); }
};

const analytics::Manifest YUVFileManifest::TheManifest("com.vantrel.mediasource.yuvfile",
                                                       "YUV file", "YUV file media source.",
                                                       "Video", true, 20000, "", false);

namespace {

constexpr int kMaxRegions = 32;

using NodePtr = std::unique_ptr<analytics::DocumentNode>;

// The window-blanking item: the first ElementItem below the Parameters.
void ReadWindowBlanking(analytics::ProfileDoc& doc, analytics::DocumentNode* source,
                        FrameSenderThread& sender) {
  NodePtr blanking(doc.SelectElementItemNode(source, true));
  if (!blanking || blanking->GetProperty("Name") != "WindowBlanking") {
    return;
  }
  const int startFrame = doc.GetSimpleItemValue("StartFrame", 0, blanking.get(), false);
  const int endFrame = doc.GetSimpleItemValue("EndFrame", 0, blanking.get(), false);
  NodePtr regions(doc.SelectElementItemNode(blanking.get(), false));
  if (!regions || regions->GetProperty("Name") != "WBRegions") {
    return;
  }
  WindowBlankingRegions record{};
  unsigned count = 0;
  for (analytics::DocumentNode* region :
       doc.SelectNodes(analytics::Settings::VantrelPrefix() + ":WBRegion", regions.get())) {
    if (count < kMaxRegions) {
      record.color[count].y = region->GetProperty("y", 0);
      record.color[count].u = region->GetProperty("u", 0);
      record.color[count].v = region->GetProperty("v", 0);
      ++count;
    }
    delete region;
  }
  if (count >= 1) {
    record.numberOfRegions = count;
    sender.SetWindowBlankingRegions(record, startFrame, endFrame);
  }
}

struct Traits {
  static const analytics::Manifest& TheManifest() { return YUVFileManifest::TheManifest; }
  static constexpr const char* kName = "yuvfile";
  using Sender = FrameSenderThread;

  // A profile without this source's element is not refused: the items are
  // then looked up below the root element.
  static analytics::RESULT Configure(const std::string& text, Sender& sender) {
    analytics::ProfileDoc doc;
    if (!doc.ParseString(text)) {
      return analytics::F_INVALID_ARGS;
    }
    NodePtr source(doc.SelectMediaSource(TheManifest().Id()));
    analytics::DocumentNode* node = source.get();
    sender.SetResolution(doc.GetSimpleItemValue("Width", 0, node, true),
                         doc.GetSimpleItemValue("Height", 0, node, true));
    sender.SetFrameRate(doc.GetSimpleItemValue("FrameRate", 10, node, true));
    sender.SetMediaType(doc.GetSimpleItemValue("ImageType", node, true));
    sender.SetFileName(
        analytics::Settings::SubstituteVariables(doc.GetSimpleItemValue("FileName", node, true)));
    sender.SetStartTime(doc.GetSimpleItemValue("StartTime", node, true));
    sender.SetRepeat(doc.GetSimpleItemValue("Repeat", 0, node, true));
    sender.SetSendFinishSignalWhendDone(doc.GetSimpleItemValue("SendFinishSignal", 1, node, true) !=
                                        0);
    ReadWindowBlanking(doc, node, sender);
    return analytics::A_OK;
  }
};

}  // namespace

using Plugin = sources::SourcePlugin<Traits>;
using Factory = sources::SourceFactory<Traits>;

}  // namespace yuvfile

SCENA_EXPORT_FACTORY(yuvfile::Factory)
