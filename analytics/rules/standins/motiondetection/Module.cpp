// The motiondetection rule stand-in: see rulestandin::StandInRule.
#include "analytics/PluginEntry.h"
#include "rulestandin/StandInRule.h"

namespace {

// As Manifest.xml beside this file has it.
struct Traits {
  static const analytics::Manifest& TheManifest() {
    static const analytics::Manifest manifest(
        "com.vantrel.rule.motiondetection", "Motion Detection",
        "The camera's own motion detection in an analytics profile; raises no alarm of its own.",
        "Metadata", true, 100, "urn:vantrel-com:AlgorithmId:MotionDetection:1", false);
    return manifest;
  }
  static constexpr const char* kName = "motiondetection rule";
};

}  // namespace

SCENA_EXPORT_FACTORY(rulestandin::StandInFactory<Traits>)
