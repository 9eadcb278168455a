// Reads arbitrary bytes as an object counting rule plug-in reads its input:
// as the profile whose rule elements configure it, and as a scene analyzer
// record (possibly damaged) that its rules evaluate.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ObjectCounting.h"
#include "analytics/Settings.h"

namespace {

volatile std::size_t g_sink;

const char kSettings[] =
    "<analyticSettings><tags><rules>rules</rules><rule>rule</rule></tags><namespaces><onvif>"
    "<url>http://www.onvif.org/ver10/schema</url><prefix>tt</prefix></onvif><vantrel>"
    "<url>urn:vantrel-com:schemas:analytics:1</url><prefix>se</prefix></vantrel></namespaces>"
    "</analyticSettings>";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/fuzz-region-rules-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  std::ofstream(dir + "/analytics.ini") << kSettings;
  analytics::Settings::LoadSettings(dir + "/analytics.ini");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<object_counting::Rule*> rules;
  object_counting::ConfigDoc::GetRulesFromXml(text, rules);
  if (rules.empty()) {
    auto* rule = new object_counting::Rule();
    rule->EnableAlarm(true);
    rule->SetRegion(regionrules::kPOLYGON, analytics::userdata::Any,
                    {{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}});
    rules.push_back(rule);
  }
  auto record = std::make_unique<sceneanalyzer::tagOutData>();
  std::memcpy(record.get(), data, std::min(size, sizeof *record));
  for (object_counting::Rule* rule : rules) {
    for (long ms : {0L, 1500L, 3000L}) {
      analytics::TimeStamp ts(1000, 0);
      ts += ms;
      analytics::Metadata metadata(regionrules::kSceneAnalyzerId, ts);
      // Also a record cut short, which must not be read.
      metadata.Data(ms == 1500 ? size % sizeof *record : sizeof *record, record.get());
      std::vector<analytics::Event> events;
      rule->ProcessMetadata(metadata, events);
      g_sink = g_sink + events.size() + rule->Tracks().size();
    }
    delete rule;
  }
  return 0;
}
