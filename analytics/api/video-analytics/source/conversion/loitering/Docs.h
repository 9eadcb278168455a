#pragma once

#include "conversion/RegionBehaviorDoc.h"
#include "conversion/loitering/Config.h"

namespace profile_conversion::loitering {

// The maker's loitering document: "behavior" with one "roi" per zone (name,
// enable, alarmSeverity, dwellTime, alarmDelay, vertices). An inactive
// configuration without zones is still written, as the bare template.
class VantrelDoc : public RegionVantrelDoc<VantrelDoc, Config> {
 public:
  static const char* const kTemplate;
  static constexpr bool kWritesEmpty = true;

  // A new rule from a "roi"; null for a null node.
  Rule* NodeToRule(analytics::Document& doc, analytics::DocumentNode* roi);
  // Appends the "roi" of a rule; nothing for a null rule or parent.
  void AddRuleNode(const Rule* rule, analytics::DocumentNode* parent);
};

// The loitering rule modules: EnableAlarm, Severity, DwellTime, AlarmDelay
// (and DelayBeforeAlarm, the item the rule plug-in reads, with the same
// value) and the zone as a Polygon.
class OnvifDoc : public RegionOnvifDoc<OnvifDoc, Config> {
 public:
  ~OnvifDoc() override = default;

  // A new rule from a module; null for a null node.
  Rule* RuleFromNode(analytics::ProfileDoc& doc, analytics::DocumentNode* module);
  // Appends the module of a rule; nothing for a null rule or parent.
  void AddRuleNode(const Config& config, const Rule* rule, analytics::DocumentNode* parent);
};

}  // namespace profile_conversion::loitering
