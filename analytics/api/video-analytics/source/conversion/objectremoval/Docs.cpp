#include "conversion/objectremoval/Docs.h"

#include "analytics/PluginManager.h"

namespace profile_conversion::objectremoval {

using analytics::DocumentNode;
using NodePtr = RegionBehaviorDoc::NodePtr;

const char* const VantrelDoc::kTemplate =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><behavior version=\"2.0\" "
    "id=\"urn:vantrel-com:AlgorithmId:ObjectRemoval:1\" active=\"0\" advanceMode=\"0\">"
    "<minPoints>3</minPoints><maxPoints>6</maxPoints><sensitivity>5</sensitivity><rois/>"
    "</behavior>";

void VantrelDoc::ReadHeader(analytics::Document& doc, DocumentNode* behavior, Config& config) {
  config.AdvancedMode(behavior->GetProperty("advanceMode", 0) != 0);
  config.Sensitivity(doc.GetSingleValue("./sensitivity", config.Sensitivity(), behavior));
}

void VantrelDoc::WriteHeader(analytics::Document& doc, DocumentNode* behavior,
                             const Config& config) {
  behavior->SetProperty("advanceMode", config.AdvancedMode() ? 1 : 0);
  if (NodePtr sensitivity(doc.SelectNode("./sensitivity", behavior)); sensitivity) {
    sensitivity->SetValue(config.Sensitivity());
  }
}

Rule* VantrelDoc::NodeToRule(analytics::Document& doc, DocumentNode* roi) {
  if (roi == nullptr) {
    return nullptr;
  }
  auto* rule = new Rule();
  RegionBehaviorDoc::ReadRoi(doc, roi, *rule);
  rule->AlarmDelay(doc.GetSingleValue("./alarmDelay", rule->AlarmDelay(), roi));
  return rule;
}

void VantrelDoc::AddRuleNode(const Rule* rule, DocumentNode* parent) {
  if (rule == nullptr || parent == nullptr) {
    return;
  }
  NodePtr roi(RegionBehaviorDoc::AddRoi(parent, rule->Name(), rule->EnableAlarm()));
  RegionBehaviorDoc::AddIntNode(roi.get(), "alarmSeverity", rule->Severity());
  RegionBehaviorDoc::AddBoundedNode(roi.get(), "dwellTime", rule->DwellTime(), 3, 1000);
  RegionBehaviorDoc::AddBoundedNode(roi.get(), "alarmDelay", rule->AlarmDelay(), 3, 300);
  RegionBehaviorDoc::AddZoneNode(roi.get(), rule->Zone());
}

void OnvifDoc::ReadEngine(analytics::ProfileDoc& doc, DocumentNode* engine, Config& config) {
  config.AdvancedMode(doc.GetSimpleItemValue("AdvancedMode", 0, engine, true) != 0);
  config.Sensitivity(doc.GetSimpleItemValue("Sensitivity", 5, engine, true));
}

Rule* OnvifDoc::RuleFromNode(analytics::ProfileDoc& doc, DocumentNode* module) {
  if (module == nullptr) {
    return nullptr;
  }
  auto* rule = new Rule();
  RegionBehaviorDoc::ReadModule(doc, module, *rule, 5, false);
  rule->AlarmDelay(doc.GetSimpleItemValue("AlarmDelay", 5, module, true));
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
  AddSimpleItemNode(parameters.get(), "Severity", rule->Severity());
  AddSimpleItemNode(parameters.get(), "DwellTime", rule->DwellTime());
  AddSimpleItemNode(parameters.get(), "AlarmDelay", rule->AlarmDelay());
  AddPolygonOrLineNode(parameters.get(), "", rule->Zone(), false, true);
}

std::string OnvifDoc::ConfigToEngineDoc(const std::string& engineId, const Config& config) {
  analytics::PluginManager manager;
  analytics::ProfileDoc doc;
  if (!doc.ParseString(manager.GetDefaultConfiguration(engineId))) {
    return std::string();
  }
  // The engine's default is its module: everything is looked up below the
  // root.
  doc.SetSimpleItemValue("AdvancedMode", config.AdvancedMode() ? 1 : 0, nullptr);
  doc.SetSimpleItemValue("Sensitivity", config.Sensitivity(), nullptr);
  NodePtr zones(doc.SelectElementItemNode(nullptr, true));
  if (zones) {
    for (const Rule* rule : config.GetRules()) {
      NodePtr item(AddElementItem(zones.get(), "Name", rule->Name()));
      if (!item) {
        continue;
      }
      AddSimpleItemNode(item.get(), "AlarmDelay", rule->AlarmDelay());
      AddSimpleItemNode(item.get(), "DwellTime", rule->DwellTime());
      // Also for a zone without points: the engine's item has its shape.
      NodePtr polygon(item->AddNewChild("Polygon", ""));
      for (const analytics::types::Point& point : rule->Zone()) {
        AddPointNode(polygon.get(), point);
      }
    }
  }
  return doc.DumpToString();
}

}  // namespace profile_conversion::objectremoval
