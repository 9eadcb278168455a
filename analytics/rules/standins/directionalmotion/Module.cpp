// The directionalmotion rule stand-in: see rulestandin::StandInRule.
#include "analytics/PluginEntry.h"
#include "rulestandin/StandInRule.h"

namespace {

// As Manifest.xml beside this file has it.
struct Traits {
  static const analytics::Manifest& TheManifest() {
    static const analytics::Manifest manifest(
        "com.vantrel.rule.directionalmotion", "Directional Motion",
        "Keeps the configuration of zones crossed in a forbidden direction; raises no alarm of its "
        "own.",
        "Metadata", true, 100, "urn:vantrel-com:AlgorithmId:DirectionalMotion:1", true);
    return manifest;
  }
  static constexpr const char* kName = "directionalmotion rule";
};

}  // namespace

SCENA_EXPORT_FACTORY(rulestandin::StandInFactory<Traits>)
