#pragma once

#include "conversion/RegionBehaviorDoc.h"
#include "conversion/adaptivemotion/Config.h"

namespace profile_conversion::adaptivemotion {

// The maker's adaptive motion document: "behavior" with one "roi" per zone
// (name, enable, direction, alarmSeverity, dwellTime, vertices). An inactive
// configuration without zones writes nothing.
class VantrelDoc : public RegionVantrelDoc<VantrelDoc, Config> {
 public:
  static const char* const kTemplate;
  static constexpr bool kWritesEmpty = false;

  // A new rule from a "roi"; null for a null node.
  Rule* NodeToRule(analytics::Document& doc, analytics::DocumentNode* roi);
  // Appends the "roi" of a rule; nothing for a null rule or parent.
  void AddRuleNode(const Rule* rule, analytics::DocumentNode* parent);
};

// The adaptive motion rule modules: EnableAlarm, Direction, Severity,
// DwellTime and the zone, a Line for two points, else a Polygon.
class OnvifDoc : public RegionOnvifDoc<OnvifDoc, Config> {
 public:
  ~OnvifDoc() override = default;

  // A new rule from a module; null for a null node.
  Rule* RuleFromNode(analytics::ProfileDoc& doc, analytics::DocumentNode* module);
  // Appends the module of a rule; nothing for a null rule or parent.
  void AddRuleNode(const Config& config, const Rule* rule, analytics::DocumentNode* parent);
};

}  // namespace profile_conversion::adaptivemotion
