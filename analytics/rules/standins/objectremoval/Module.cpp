// The objectremoval rule stand-in: see rulestandin::StandInRule.
#include "analytics/PluginEntry.h"
#include "rulestandin/StandInRule.h"

namespace {

// As Manifest.xml beside this file has it.
struct Traits {
  static const analytics::Manifest& TheManifest() {
    static const analytics::Manifest manifest(
        "com.vantrel.rule.objectremoval", "Object Removal",
        "Keeps the configuration of zones watched for removed objects; raises no alarm of its own.",
        "Metadata", true, 100, "urn:vantrel-com:AlgorithmId:ObjectRemoval:1", true);
    return manifest;
  }
  static constexpr const char* kName = "objectremoval rule";
};

}  // namespace

SCENA_EXPORT_FACTORY(rulestandin::StandInFactory<Traits>)
