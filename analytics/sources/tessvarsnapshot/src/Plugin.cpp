// The live snapshot source: feeds the engines with the camera's newest
// snapshot frames, marked while the camera changes day/night mode or moves
// its focus.
#include <memory>
#include <string>

#include "FrameSenderThread.h"
#include "analytics/PluginEntry.h"
#include "analytics/ProfileDoc.h"
#include "sources/SourcePlugin.h"

namespace tessvarsnapshot {

struct Manifest {
  static const analytics::Manifest TheManifest;
  static bool Supported(const std::string& id) { return id == TheManifest.Id(); }
};

const analytics::Manifest Manifest::TheManifest("com.vantrel.mediasource.tessvarsnapshot",
                                                "Tessvar Snapshot",
                                                "Tessvar snapshot media source.", "Video", true,
                                                20000, "", false);

namespace {

struct Traits {
  static const analytics::Manifest& TheManifest() { return Manifest::TheManifest; }
  static constexpr const char* kName = "tessvarsnapshot";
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
    sender.SetMediaType(doc.GetSimpleItemValue("ImageType", node, true));
    // The device path is used as written: no variable substitution.
    sender.SetFileName(doc.GetSimpleItemValue("FileName", node, true));
    return analytics::A_OK;
  }
};

}  // namespace

using Plugin = sources::SourcePlugin<Traits>;
using FactoryImpl = sources::SourceFactory<Traits>;

}  // namespace tessvarsnapshot

SCENA_EXPORT_FACTORY(tessvarsnapshot::FactoryImpl)
