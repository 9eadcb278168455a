#include "ObjectCounting.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "analytics/PluginEntry.h"
#include "analytics/Settings.h"
#include "analytics/Trace.h"

namespace object_counting {

const analytics::Manifest MyManifest::TheManifest(
    "com.vantrel.rule.objectcounting", "Object Counting",
    "Process metadata to count objects who violated in a ROI.", "Metadata", true, 200,
    "urn:vantrel-com:AlgorithmId:ObjectCounting:1", false);

namespace {

using NodePtr = std::unique_ptr<analytics::DocumentNode>;

// Squares summed as 32-bit integers (wrapping for sizes far off the scale).
float Diagonal(int dx, int dy) {
  const auto udx = static_cast<std::uint32_t>(dx);
  const auto udy = static_cast<std::uint32_t>(dy);
  const auto squared = static_cast<std::int32_t>(udx * udx + udy * udy);
  return std::sqrt(static_cast<float>(squared));
}

}  // namespace

void Traits::TraceLine(const char* prefix) { analytics::Trace()("%sobjectcounting\n", prefix); }

Rule::Rule()
    : regionrules::RegionRule(MyManifest::TheManifest.Id(),
                              regionrules::Parameters::Instance(MyManifest::TheManifest.Id())) {}

bool Rule::Count(const sceneanalyzer::tagMetadataObject& obj) {
  if (obj.who == sceneanalyzer::kClassTypeHuman || obj.who == sceneanalyzer::kClassTypePeopleGroup) {
    const float size = Diagonal(obj.right - obj.left, obj.bottom - obj.top);
    const float ratio = m_avgSize == 0 ? 1.0f : size / m_avgSize;
    // A size that wrapped past the 32-bit sum counts as one object.
    const double increment = !std::isfinite(ratio) || ratio <= 1
                                 ? 1.0
                                 : std::floor(static_cast<double>(ratio) + 0.4);
    m_count = static_cast<int>(std::min(m_count + increment, 2147483647.0));
  } else if (m_count < 2147483647) {
    m_count += 1;
  }
  const int n = m_alarmCount < 1 ? 1 : m_alarmCount;
  if (m_count % n != 0) {
    return false;
  }
  if (m_resetCounterOnAlarm) {
    m_count = 0;
  }
  return true;
}

bool Rule::OnViolation(const sceneanalyzer::tagMetadataObject* obj) {
  return obj != nullptr && Count(*obj);
}

void Rule::CompleteEvent(analytics::Event& event) {
  event.Description(std::to_string(m_resetCounterOnAlarm ? m_alarmCount : m_count));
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
  rule->SetDirection(doc->GetSimpleItemValue("Direction", 8, node, true));
  rule->Severity(doc->GetSimpleItemValue("Severity", 1, node, true));
  rule->DwellTime(doc->GetSimpleItemValue("DwellTime", 5, node, true));
  rule->AlarmCount(doc->GetSimpleItemValue("AlarmOnCount", 1, node, true));
  rule->ResetCounterOnAlarm(doc->GetSimpleItemValue("ResetCounterOnAlarm", 0, node, true) == 1);

  const std::string p = analytics::Settings::OnvifPrefix();
  regionrules::Points polygon;
  doc->GetPoints(polygon, p + ":Parameters/" + p + ":ElementItem/" + p + ":Polygon/" + p + ":Point",
                 node);
  bool accepted = false;
  if (!polygon.empty()) {
    accepted = polygon.size() >= 3 && polygon.size() <= 6 &&
               rule->SetRegion(regionrules::kPOLYGON, rule->GetDirection(), polygon);
  } else {
    regionrules::Points line;
    doc->GetPoints(line, p + ":Parameters/" + p + ":ElementItem/" + p + ":Line/" + p + ":Point",
                   node);
    accepted = line.size() == 2 && rule->SetRegion(regionrules::kLINE, rule->GetDirection(), line);
  }
  if (!accepted) {
    return nullptr;
  }
  regionrules::Points size;
  doc->GetPoints(size,
                 p + ":Parameters/" + p + ":ElementItem[@Name='ObjectSizeFilters']/" + p +
                     ":Rectangle[@Name='AvgSize']/" + p + ":Point",
                 node);
  if (size.size() >= 2) {
    rule->AvgSize(Diagonal(size[1].X() - size[0].X(), size[1].Y() - size[0].Y()));
  }
  return rule.release();
}

}  // namespace object_counting

SCENA_EXPORT_FACTORY(object_counting::Factory)
