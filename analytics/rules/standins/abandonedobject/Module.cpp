// The abandonedobject rule stand-in: see rulestandin::StandInRule.
#include "analytics/PluginEntry.h"
#include "rulestandin/StandInRule.h"

namespace {

// As Manifest.xml beside this file has it.
struct Traits {
  static const analytics::Manifest& TheManifest() {
    static const analytics::Manifest manifest(
        "com.vantrel.rule.abandonedobject", "Abandoned Object",
        "Keeps the configuration of zones watched for objects left behind; raises no alarm of its "
        "own.",
        "Metadata", true, 100, "urn:vantrel-com:AlgorithmId:AbandonedObject:1", true);
    return manifest;
  }
  static constexpr const char* kName = "abandonedobject rule";
};

}  // namespace

SCENA_EXPORT_FACTORY(rulestandin::StandInFactory<Traits>)
