#pragma once

#include "conversion/RegionBehaviorDoc.h"
#include "conversion/objectcounting/Config.h"

namespace profile_conversion::objectcounting {

// The maker's object counting document: "behavior" with the average object
// size (two "vertex" of the "avgObj" object size) and one "roi" per zone
// (name, enable, direction, alarmSeverity, dwellTime, alarmCount,
// countReset, vertices). An inactive configuration without zones writes
// nothing; "advanceMode" and "excludeZones" are not carried.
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

// The object counting rule modules: the "ObjectSizeFilters" item with the
// configuration's average size (in every module), EnableAlarm, Direction,
// Severity, DwellTime, AlarmOnCount, ResetCounterOnAlarm and the zone, a
// Line for two points, else a Polygon.
class OnvifDoc : public RegionOnvifDoc<OnvifDoc, Config> {
 public:
  ~OnvifDoc() override = default;

  // A new rule from a module; null for a null node.
  Rule* RuleFromNode(analytics::ProfileDoc& doc, analytics::DocumentNode* module);
  // The module's average size into the configuration, when it has one.
  void ReadModule(analytics::ProfileDoc& doc, analytics::DocumentNode* module, Config& config) {
    NodeToObjectSizeFilters(config, module, &doc);
  }
  void NodeToObjectSizeFilters(Config& config, analytics::DocumentNode* module,
                               analytics::ProfileDoc* doc);
  // Appends the module of a rule; nothing for a null rule or parent.
  void AddRuleNode(const Config& config, const Rule* rule, analytics::DocumentNode* parent);
  void AddObjectSizeFiltersNode(const Config& config, analytics::DocumentNode* parent);
};

}  // namespace profile_conversion::objectcounting
