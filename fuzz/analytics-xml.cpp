// Reads arbitrary text as the analytics stack reads its XML files: a plug-in
// manifest, and a profile document whose scene and profile data are queried,
// edited, dumped and read again.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "analytics/ManifestParser.h"
#include "analytics/ProfileDoc.h"

namespace {

volatile std::size_t g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  analytics::Manifest manifest;
  g_sink = g_sink + (analytics::ManifestParser::FromXML(manifest, text) ? 1 : 0);

  analytics::ProfileDoc doc;
  if (!doc.ParseString(text)) {
    return 0;
  }
  analytics::Scene scene;
  doc.GetScene(scene, "", "");
  g_sink = g_sink + scene.ExcludeZones().size() + doc.ActiveRules().size();
  g_sink = g_sink + doc.GetProfileName().size() + (doc.RuleIsActive("") ? 1 : 0);
  for (analytics::DocumentNode* rule : doc.SelectRules("")) {
    g_sink = g_sink + doc.GetSimpleItemValue("Sensitivity", 0, rule, true);
    delete rule;
  }
  doc.SetProfileName("fuzz & <name>");
  doc.DeleteNodes("//*[@Type]//*[@Name]");
  const std::string dump = doc.DumpToString();
  if (!dump.empty()) {
    analytics::ProfileDoc again;
    g_sink = g_sink + (again.ParseString(dump) ? 1 : 0);
  }
  return 0;
}
