#pragma once

#include <string>
#include <vector>

#include "analytics/Manifest.h"
#include "analytics/ProfileDoc.h"
#include "regionrules/RegionRule.h"
#include "regionrules/RulePlugin.h"

namespace adaptive_motion {

struct MyManifest {
  static const analytics::Manifest TheManifest;
  static bool IdIsSupported(const std::string& id) { return id == TheManifest.Id(); }
};

// Alarms while objects move in the watched direction through a polygon or
// across a line, and while such an object stays inside.
class Rule : public regionrules::RegionRule {
 public:
  Rule();

 protected:
  bool OnViolation(const sceneanalyzer::tagMetadataObject*) override { return true; }
  bool EntryWhenNoTimeInside() const override { return true; }
  bool ReportWhileAlarmedInside() const override { return true; }
};

class ConfigDoc {
 public:
  static bool GetRulesFromXml(const std::string& xml, std::vector<Rule*>& rules);
  static Rule* ParseRule(analytics::ProfileDoc* doc, analytics::DocumentNode* node);
};

struct Traits {
  using Rule = adaptive_motion::Rule;
  static const analytics::Manifest& TheManifest() { return MyManifest::TheManifest; }
  static bool GetRulesFromXml(const std::string& xml, std::vector<Rule*>& rules) {
    return ConfigDoc::GetRulesFromXml(xml, rules);
  }
  static constexpr bool kDeliverEveryFrame = false;
  static constexpr bool kDeliverBeforeTask = false;
  static int DrawCount(const Rule&) { return -1; }
  static void ResetCounter(Rule&) {}
  static void TraceLine(const char* prefix);
};

using Plugin = regionrules::RulePlugin<Traits>;
using Factory = regionrules::RuleFactory<Traits>;

}  // namespace adaptive_motion
