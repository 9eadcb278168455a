#include "AdaptiveMotion.h"

#include <cstdio>
#include <memory>

#include "analytics/PluginEntry.h"
#include "regionrules/RuleConfig.h"

namespace adaptive_motion {

const analytics::Manifest MyManifest::TheManifest(
    "com.vantrel.rule.adaptivemotion", "Adaptive Motion",
    "Process metadata to detect objects who violated in a ROI.", "Metadata", true, 200,
    "urn:vantrel-com:AlgorithmId:AdaptiveMotion:1", false);

// Whatever the trace level.
void Traits::TraceLine(const char* prefix) { std::printf("%sadaptivemotion\n", prefix); }

Rule::Rule()
    : regionrules::RegionRule(MyManifest::TheManifest.Id(),
                              regionrules::Parameters::Instance(MyManifest::TheManifest.Id())) {}

bool ConfigDoc::GetRulesFromXml(const std::string& xml, std::vector<Rule*>& rules) {
  analytics::ProfileDoc doc;
  if (!doc.ParseString(xml)) {
    return false;
  }
  for (analytics::DocumentNode* node : doc.SelectRules(MyManifest::TheManifest.Id())) {
    if (Rule* rule = ParseRule(&doc, node)) {
      rules.push_back(rule);
    }
    delete node;
  }
  return !rules.empty();
}

Rule* ConfigDoc::ParseRule(analytics::ProfileDoc* doc, analytics::DocumentNode* node) {
  if (doc == nullptr || node == nullptr) {
    return nullptr;
  }
  auto rule = std::make_unique<Rule>();
  rule->Name(node->GetProperty("Name"));
  rule->EnableAlarm(doc->GetSimpleItemValue("EnableAlarm", 0, node, true) == 1);
  rule->SetDirection(doc->GetSimpleItemValue("Direction", 8, node, true));
  rule->Severity(doc->GetSimpleItemValue("Severity", 1, node, true));
  rule->DwellTime(doc->GetSimpleItemValue("DwellTime", 5, node, true));
  regionrules::Points polygon;
  regionrules::Points line;
  regionrules::ReadShape(*doc, node, polygon, line);
  bool accepted;
  if (!polygon.empty()) {
    accepted = polygon.size() >= 3 && polygon.size() <= 6 &&
               rule->SetRegion(regionrules::kPOLYGON, rule->GetDirection(), polygon);
  } else {
    accepted = line.size() == 2 && rule->SetRegion(regionrules::kLINE, rule->GetDirection(), line);
  }
  return accepted ? rule.release() : nullptr;
}

}  // namespace adaptive_motion

SCENA_EXPORT_FACTORY(adaptive_motion::Factory)
