#pragma once

#include <string>
#include <vector>

#include "analytics/Manifest.h"
#include "analytics/ProfileDoc.h"
#include "regionrules/RegionRule.h"
#include "regionrules/RulePlugin.h"

namespace object_counting {

struct MyManifest {
  static const analytics::Manifest TheManifest;
  static bool IdIsSupported(const std::string& id) { return id == TheManifest.Id(); }
};

// A counting region: objects that pass it in the alarmed direction, or cross
// its line, are counted; every multiple of the alarm count is reported.
class Rule : public regionrules::RegionRule {
 public:
  Rule();

  int AlarmCount() const { return m_alarmCount; }
  void AlarmCount(int count) { m_alarmCount = count; }
  bool ResetCounterOnAlarm() const { return m_resetCounterOnAlarm; }
  void ResetCounterOnAlarm(bool reset) { m_resetCounterOnAlarm = reset; }
  float AvgSize() const { return m_avgSize; }
  void AvgSize(float size) { m_avgSize = size; }
  int Count() const { return m_count; }
  void ResetCounter() { m_count = 0; }
  // Counts one violating object; whether this count is reported.
  bool Count(const sceneanalyzer::tagMetadataObject& obj);

 protected:
  bool OnViolation(const sceneanalyzer::tagMetadataObject* obj) override;
  void CompleteEvent(analytics::Event& event) override;

 private:
  int m_alarmCount = 1;
  bool m_resetCounterOnAlarm = false;
  int m_count = 0;
  float m_avgSize = 0;
};

class ConfigDoc {
 public:
  static bool GetRulesFromXml(const std::string& xml, std::vector<Rule*>& rules);
  static Rule* ParseRule(analytics::ProfileDoc* doc, analytics::DocumentNode* node);
};

struct Traits {
  using Rule = object_counting::Rule;
  static const analytics::Manifest& TheManifest() { return MyManifest::TheManifest; }
  static bool GetRulesFromXml(const std::string& xml, std::vector<Rule*>& rules) {
    return ConfigDoc::GetRulesFromXml(xml, rules);
  }
  static constexpr bool kDeliverEveryFrame = true;
  static constexpr bool kDeliverBeforeTask = false;
  static int DrawCount(const Rule& rule) { return rule.Count(); }
  static void ResetCounter(Rule& rule) { rule.ResetCounter(); }
  static void TraceLine(const char* prefix);
};

using Plugin = regionrules::RulePlugin<Traits>;
using Factory = regionrules::RuleFactory<Traits>;

}  // namespace object_counting
