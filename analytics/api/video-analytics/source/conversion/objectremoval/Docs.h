#pragma once

#include <string>

#include "conversion/EngineBehaviorDoc.h"
#include "conversion/RegionBehaviorDoc.h"
#include "conversion/objectremoval/Config.h"

namespace profile_conversion::objectremoval {

// The maker's object removal document: "behavior" with "advanceMode",
// "sensitivity" and one "roi" per zone (name, enable, alarmSeverity,
// dwellTime, alarmDelay, vertices). An inactive configuration without zones
// writes nothing.
class VantrelDoc : public RegionVantrelDoc<VantrelDoc, Config> {
 public:
  static const char* const kTemplate;
  static constexpr bool kWritesEmpty = false;

  void ReadHeader(analytics::Document& doc, analytics::DocumentNode* behavior, Config& config);
  void WriteHeader(analytics::Document& doc, analytics::DocumentNode* behavior,
                   const Config& config);
  // A new rule from a "roi"; null for a null node.
  Rule* NodeToRule(analytics::Document& doc, analytics::DocumentNode* roi);
  // Appends the "roi" of a rule; nothing for a null rule or parent.
  void AddRuleNode(const Rule* rule, analytics::DocumentNode* parent);
};

// The object removal rule modules (EnableAlarm, Severity, DwellTime,
// AlarmDelay and the zone, always a Polygon) and the engine module's
// AdvancedMode and Sensitivity. The engine configuration is the engine's
// default (its root is the engine module) with those two set and one item
// per zone in its zone list.
class OnvifDoc : public EngineOnvifDoc<OnvifDoc, Config> {
 public:
  ~OnvifDoc() override = default;

  void ReadEngine(analytics::ProfileDoc& doc, analytics::DocumentNode* engine, Config& config);
  // A new rule from a module; null for a null node.
  Rule* RuleFromNode(analytics::ProfileDoc& doc, analytics::DocumentNode* module);
  // Appends the module of a rule; nothing for a null rule or parent.
  void AddRuleNode(const Config& config, const Rule* rule, analytics::DocumentNode* parent);
  // The engine `engineId`'s default configuration with the configuration's
  // values; "" when the default cannot be read.
  std::string ConfigToEngineDoc(const std::string& engineId, const Config& config);
};

}  // namespace profile_conversion::objectremoval
