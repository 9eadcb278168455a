// The snapshot recorder media source: feeds the engines with the camera's
// newest snapshot frames and records them.
#include <memory>
#include <string>

#include "FrameSenderThread.h"
#include "analytics/PluginEntry.h"
#include "analytics/ProfileDoc.h"
#include "analytics/Settings.h"
#include "sources/SourcePlugin.h"

namespace snapshotrecorder {

struct Manifest {
  static const analytics::Manifest TheManifest;
  static bool Supported(const std::string& id) { return id == TheManifest.Id(); }
};

const analytics::Manifest Manifest::TheManifest("com.vantrel.mediasource.snapshotrecorder",
                                                "Tessvar Snapshot Recorder",
                                                "Tessvar snapshot recorder.", "Video", true, 20000,
                                                "", false);

namespace {

struct Traits {
  static const analytics::Manifest& TheManifest() { return Manifest::TheManifest; }
  static constexpr const char* kName = "snapshotrecorder";
  using Sender = FrameSenderThread;

  static analytics::RESULT Configure(const std::string& text, Sender& sender) {
    analytics::ProfileDoc doc;
    if (!doc.ParseString(text)) {
      return analytics::F_INVALID_ARGS;
    }
    std::unique_ptr<analytics::DocumentNode> source(doc.SelectMediaSource(TheManifest().Id()));
    if (!source) {
      return analytics::F_INVALID_ARGS;
    }
    analytics::DocumentNode* node = source.get();
    sender.SetNumberOfFrames(doc.GetSimpleItemValue("NumberOfFrames", 0, node, true));
    sender.SetFileName(
        analytics::Settings::SubstituteVariables(doc.GetSimpleItemValue("FileName", node, true)));
    sender.SetOutputFileNames(analytics::Settings::SubstituteVariables(
                                  doc.GetSimpleItemValue("OutputFileName", node, true)),
                              analytics::Settings::SubstituteVariables(
                                  doc.GetSimpleItemValue("MetadataOutputFileName", node, true)));
    sender.SetSendFinishSignalWhendDone(
        doc.GetSimpleItemValue("SendFinishSignal", 1, node, true) != 0);
    return analytics::A_OK;
  }
};

}  // namespace

using Plugin = sources::SourcePlugin<Traits>;
using FactoryImpl = sources::SourceFactory<Traits>;

}  // namespace snapshotrecorder

SCENA_EXPORT_FACTORY(snapshotrecorder::FactoryImpl)
