#include "LoiteringDetection.h"

#include <algorithm>
#include <memory>

#include "analytics/PluginEntry.h"
#include "analytics/Trace.h"
#include "regionrules/RuleConfig.h"

namespace loitering_detection {

const analytics::Manifest MyManifest::TheManifest(
    "com.vantrel.rule.loiteringdetection", "Loitering Detection",
    "Process metadata to detect objects who violated in a ROI.", "Metadata", true, 200,
    "urn:vantrel-com:AlgorithmId:LoiteringDetection:1", false);

namespace {
constexpr int kDeletedTrackLingerMs = 5000;
}

void Traits::TraceLine(const char* prefix) {
  analytics::Trace()("%sloiteringdetection\n", prefix);
}

Rule::Rule()
    : regionrules::RegionRule(MyManifest::TheManifest.Id(),
                              regionrules::Parameters::Instance(MyManifest::TheManifest.Id())) {}

bool Rule::SetRegion(int type, const regionrules::Points& points) {
  if (type != regionrules::kPOLYGON || points.size() <= 2) {
    return false;
  }
  SetPolygonOnly(points);
  return true;
}

bool Rule::ProcessTrack(regionrules::RegionTrack* trk, const sceneanalyzer::tagMetadataObject*,
                        const regionrules::Point& pos, int, const analytics::TimeStamp& ts) {
  const long d = ts - trk->LastEvaluationTime();
  const bool inside = Contains(pos);
  bool result = false;
  if (!inside) {
    trk->Status(regionrules::TRACK_WATCHING);
  } else if (!trk->CurrentInsideRegion()) {
    trk->ClearTimeInsideRegion();
  } else if (trk->Status() == regionrules::TRACK_ALARMING) {
    result = true;
  } else if (d + trk->TimeInsideRegion() > m_delayBeforeAlarmInMs) {
    trk->Status(regionrules::TRACK_ALARMING);
    result = true;
  }
  trk->Update(pos, ts, inside);
  return result;
}

void Rule::DeleteTrack(int id) {
  if (regionrules::RegionTrack* track = GetTrack(id)) {
    track->ToDelete();
  }
}

int Rule::GetGroupIndex(int id, const sceneanalyzer::tagOutGroup* groups) {
  for (int g = 0; g < sceneanalyzer::kMaxOutGroups; ++g) {
    const int tracks = std::clamp(groups[g].numTracks, 0, 8);
    for (int t = 0; t < tracks; ++t) {
      if (groups[g].trackIds[t] == id) {
        return g;
      }
    }
  }
  return -1;
}

void Rule::UpdateMergeSplitObjects(const sceneanalyzer::tagOutGroup& group) {
  const int tracks = std::clamp(group.numTracks, 0, 8);
  UpdateMergeSplitObjects(std::vector<int>(group.trackIds, group.trackIds + tracks));
}

void Rule::UpdateMergeSplitObjects(const std::vector<int>& objects) {
  int longest = 0;
  for (int id : objects) {
    if (regionrules::RegionTrack* track = GetTrack(id)) {
      longest = std::max(longest, track->TimeInsideRegion());
    }
  }
  if (longest == 0) {
    return;
  }
  for (int id : objects) {
    if (regionrules::RegionTrack* track = GetTrack(id)) {
      track->InsideRegion(longest);
    }
  }
}

void Rule::ProcessEvents(const sceneanalyzer::tagOutData& out) {
  std::vector<int> groups;
  std::vector<int> merged;
  std::vector<int> split;
  const int count = std::clamp(out.numMetadataEvents, 0, sceneanalyzer::kMaxOutEvents);
  for (int i = 0; i < count; ++i) {
    const sceneanalyzer::tagMetadataEvent& event = out.events[i];
    switch (event.eventname) {
      case 3:
        DeleteAllTracks();
        break;
      case 6:
        DeleteTrack(event.objectid);
        break;
      case 8: {
        const int group = GetGroupIndex(event.objectid, out.groups);
        if (group < 0) {
          merged.push_back(event.objectid);
        } else if (std::find(groups.begin(), groups.end(), group) == groups.end()) {
          groups.push_back(group);
        }
        break;
      }
      case 9:
        split.push_back(event.objectid);
        break;
      default:
        break;
    }
  }
  for (int group : groups) {
    UpdateMergeSplitObjects(out.groups[group]);
  }
  UpdateMergeSplitObjects(merged);
  UpdateMergeSplitObjects(split);
}

bool Rule::Expired(const regionrules::RegionTrack& track, const analytics::TimeStamp& ts) const {
  const long age = ts - track.LastEvaluationTime();
  return age >= m_parameters.TtlInMilliseconds() ||
         (track.IsDeleted() && age >= kDeletedTrackLingerMs);
}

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
  rule->Severity(doc->GetSimpleItemValue("Severity", 1, node, true));
  rule->DelayBeforeAlarmInMs(doc->GetSimpleItemValue("DelayBeforeAlarm", 30, node, true) * 1000);
  rule->DwellTime(doc->GetSimpleItemValue("DwellTime", 5, node, true));
  regionrules::Points polygon;
  regionrules::Points line;
  regionrules::ReadShape(*doc, node, polygon, line);
  if (polygon.size() < 3 || polygon.size() > 6 || !rule->SetRegion(regionrules::kPOLYGON, polygon)) {
    return nullptr;
  }
  return rule.release();
}

}  // namespace loitering_detection

SCENA_EXPORT_FACTORY(loitering_detection::Factory)
