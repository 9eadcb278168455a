#pragma once

#include <string>
#include <vector>

#include "analytics/Manifest.h"
#include "analytics/ProfileDoc.h"
#include "regionrules/RegionRule.h"
#include "regionrules/RulePlugin.h"

namespace loitering_detection {

struct MyManifest {
  static const analytics::Manifest TheManifest;
  static bool IdIsSupported(const std::string& id) { return id == TheManifest.Id(); }
};

// Alarms when an object stays inside a polygon longer than a delay; merged
// and split objects take over the longest time inside among them.
class Rule : public regionrules::RegionRule {
 public:
  Rule();

  int DelayBeforeAlarmInMs() const { return m_delayBeforeAlarmInMs; }
  void DelayBeforeAlarmInMs(int ms) { m_delayBeforeAlarmInMs = ms; }
  // Polygons of more than 2 points only; the direction stays Any.
  bool SetRegion(int type, const regionrules::Points& points);

  bool ProcessTrack(regionrules::RegionTrack* trk, const sceneanalyzer::tagMetadataObject* obj,
                    const regionrules::Point& pos, int direction,
                    const analytics::TimeStamp& ts) override;
  // Marks the track; it goes 5 s after its last evaluation.
  void DeleteTrack(int id) override;
  // Index of the first group listing `id`; -1 when none.
  static int GetGroupIndex(int id, const sceneanalyzer::tagOutGroup* groups);
  void UpdateMergeSplitObjects(const sceneanalyzer::tagOutGroup& group);
  void UpdateMergeSplitObjects(const std::vector<int>& objects);

 protected:
  bool OnViolation(const sceneanalyzer::tagMetadataObject*) override { return true; }
  void ProcessEvents(const sceneanalyzer::tagOutData& out) override;
  bool Expired(const regionrules::RegionTrack& track, const analytics::TimeStamp& ts) const override;

 private:
  int m_delayBeforeAlarmInMs = 30000;
};

class ConfigDoc {
 public:
  static bool GetRulesFromXml(const std::string& xml, std::vector<Rule*>& rules);
  static Rule* ParseRule(analytics::ProfileDoc* doc, analytics::DocumentNode* node);
};

struct Traits {
  using Rule = loitering_detection::Rule;
  static const analytics::Manifest& TheManifest() { return MyManifest::TheManifest; }
  static bool GetRulesFromXml(const std::string& xml, std::vector<Rule*>& rules) {
    return ConfigDoc::GetRulesFromXml(xml, rules);
  }
  static constexpr bool kDeliverEveryFrame = false;
  static constexpr bool kDeliverBeforeTask = true;
  static int DrawCount(const Rule&) { return -1; }
  static void ResetCounter(Rule&) {}
  static void TraceLine(const char* prefix);
};

using Plugin = regionrules::RulePlugin<Traits>;
using Factory = regionrules::RuleFactory<Traits>;

}  // namespace loitering_detection
