#include "conversion/adaptivemotion/Docs.h"

namespace profile_conversion::adaptivemotion {

using analytics::DocumentNode;
using NodePtr = RegionBehaviorDoc::NodePtr;

const char* const VantrelDoc::kTemplate =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><behavior version=\"2.0\" "
    "id=\"urn:vantrel-com:AlgorithmId:AdaptiveMotion:1\" active=\"0\" advanceMode=\"0\">"
    "<minPoints>2</minPoints><maxPoints>6</maxPoints><objectSizeFilters reqd=\"1\">"
    "<filter>minObj</filter><filter>maxObj</filter></objectSizeFilters><rois/><excludeZones/>"
    "</behavior>";

Rule* VantrelDoc::NodeToRule(analytics::Document& doc, DocumentNode* roi) {
  if (roi == nullptr) {
    return nullptr;
  }
  auto* rule = new Rule();
  RegionBehaviorDoc::ReadRoi(doc, roi, *rule);
  rule->Direction(doc.GetSingleValue("./direction", rule->Direction(), roi));
  return rule;
}

void VantrelDoc::AddRuleNode(const Rule* rule, DocumentNode* parent) {
  if (rule == nullptr || parent == nullptr) {
    return;
  }
  NodePtr roi(RegionBehaviorDoc::AddRoi(parent, rule->Name(), rule->EnableAlarm()));
  RegionBehaviorDoc::AddIntNode(roi.get(), "direction", rule->Direction());
  RegionBehaviorDoc::AddIntNode(roi.get(), "alarmSeverity", rule->Severity());
  RegionBehaviorDoc::AddBoundedNode(roi.get(), "dwellTime", rule->DwellTime(), 5, 1000);
  RegionBehaviorDoc::AddZoneNode(roi.get(), rule->Zone());
}

Rule* OnvifDoc::RuleFromNode(analytics::ProfileDoc& doc, DocumentNode* module) {
  if (module == nullptr) {
    return nullptr;
  }
  auto* rule = new Rule();
  RegionBehaviorDoc::ReadModule(doc, module, *rule, 0, true);
  rule->Direction(doc.GetSimpleItemValue("Direction", 0, module, true));
  return rule;
}

void OnvifDoc::AddRuleNode(const Config&, const Rule* rule, DocumentNode* parent) {
  if (rule == nullptr || parent == nullptr) {
    return;
  }
  NodePtr parameters(AddParameters(parent, rule->Name()));
  if (!parameters) {
    return;
  }
  AddSimpleItemNode(parameters.get(), "EnableAlarm", rule->EnableAlarm() ? 1 : 0);
  AddSimpleItemNode(parameters.get(), "Direction", rule->Direction());
  AddSimpleItemNode(parameters.get(), "Severity", rule->Severity());
  AddSimpleItemNode(parameters.get(), "DwellTime", rule->DwellTime());
  AddPolygonOrLineNode(parameters.get(), "", rule->Zone(), true, true);
}

}  // namespace profile_conversion::adaptivemotion
