#include "conversion/directionalmotion/Docs.h"

#include "analytics/PluginManager.h"

namespace profile_conversion::directionalmotion {

using analytics::DocumentNode;
using NodePtr = RegionBehaviorDoc::NodePtr;

const char* const VantrelDoc::kTemplate =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><behavior version=\"2.0\" "
    "id=\"urn:vantrel-com:AlgorithmId:DirectionalMotion:1\" active=\"0\" advanceMode=\"0\">"
    "<minPoints>2</minPoints><maxPoints>6</maxPoints><objectSpeed>5</objectSpeed>"
    "<sensitivity>5</sensitivity><rois/></behavior>";

void VantrelDoc::ReadHeader(analytics::Document& doc, DocumentNode* behavior, Config& config) {
  config.AdvancedMode(behavior->GetProperty("advanceMode", 0) != 0);
  config.Sensitivity(doc.GetSingleValue("./sensitivity", config.Sensitivity(), behavior));
  config.ObjectSpeed(doc.GetSingleValue("./objectSpeed", config.ObjectSpeed(), behavior));
}

void VantrelDoc::WriteHeader(analytics::Document& doc, DocumentNode* behavior,
                             const Config& config) {
  behavior->SetProperty("advanceMode", config.AdvancedMode() ? 1 : 0);
  if (NodePtr sensitivity(doc.SelectNode("./sensitivity", behavior)); sensitivity) {
    sensitivity->SetValue(config.Sensitivity());
  }
  if (NodePtr speed(doc.SelectNode("./objectSpeed", behavior)); speed) {
    speed->SetValue(config.ObjectSpeed());
  }
}

Rule* VantrelDoc::NodeToRule(analytics::Document& doc, DocumentNode* roi) {
  if (roi == nullptr) {
    return nullptr;
  }
  auto* rule = new Rule();
  RegionBehaviorDoc::ReadRoi(doc, roi, *rule);
  rule->Direction(doc.GetSingleValue("./direction", rule->Direction(), roi));
  rule->Sensitivity(doc.GetSingleValue("./zoneSensitivity", rule->Sensitivity(), roi));
  return rule;
}

void VantrelDoc::AddRuleNode(const Rule* rule, DocumentNode* parent) {
  if (rule == nullptr || parent == nullptr) {
    return;
  }
  NodePtr roi(RegionBehaviorDoc::AddRoi(parent, rule->Name(), rule->EnableAlarm()));
  RegionBehaviorDoc::AddIntNode(roi.get(), "alarmSeverity", rule->Severity());
  RegionBehaviorDoc::AddBoundedNode(roi.get(), "dwellTime", rule->DwellTime(), 3, 3000);
  // Every zone is one to watch; the maker's form also knows zones left out.
  RegionBehaviorDoc::AddIntNode(roi.get(), "include", 1);
  RegionBehaviorDoc::AddIntNode(roi.get(), "zoneSensitivity", rule->Sensitivity());
  RegionBehaviorDoc::AddIntNode(roi.get(), "direction", rule->Direction());
  RegionBehaviorDoc::AddZoneNode(roi.get(), rule->Zone());
}

void OnvifDoc::ReadEngine(analytics::ProfileDoc& doc, DocumentNode* engine, Config& config) {
  config.AdvancedMode(doc.GetSimpleItemValue("AdvancedMode", 0, engine, true) != 0);
  config.Sensitivity(doc.GetSimpleItemValue("Sensitivity", 5, engine, true));
  config.ObjectSpeed(doc.GetSimpleItemValue("ObjectSpeed", 5, engine, true));
}

Rule* OnvifDoc::RuleFromNode(analytics::ProfileDoc& doc, DocumentNode* module) {
  if (module == nullptr) {
    return nullptr;
  }
  auto* rule = new Rule();
  RegionBehaviorDoc::ReadModule(doc, module, *rule, 5, true);
  rule->Sensitivity(doc.GetSimpleItemValue("ZoneSensitivity", 5, module, true));
  rule->Direction(doc.GetSimpleItemValue("AlarmedDirection", 0, module, true));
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
  AddSimpleItemNode(parameters.get(), "AlarmedDirection", rule->Direction());
  AddSimpleItemNode(parameters.get(), "ZoneSensitivity", rule->Sensitivity());
  AddPolygonOrLineNode(parameters.get(), "", rule->Zone(), true, true);
}

std::string OnvifDoc::ConfigToEngineDoc(const std::string& engineId, const Config& config) {
  analytics::PluginManager manager;
  analytics::ProfileDoc doc;
  if (!doc.ParseString(manager.GetDefaultConfiguration(engineId))) {
    return std::string();
  }
  // Below the engine's module, or the root when the default has none.
  NodePtr engine(doc.SelectEngine(engineId));
  doc.SetSimpleItemValue("AdvancedMode", config.AdvancedMode() ? 1 : 0, engine.get());
  doc.SetSimpleItemValue("Sensitivity", config.Sensitivity(), engine.get());
  doc.SetSimpleItemValue("ObjectSpeed", config.ObjectSpeed(), engine.get());
  NodePtr zones(doc.SelectElementItemNode(engine.get(), true));
  if (zones) {
    // The engine alarms on every zone it is given: the disabled ones stay
    // out.
    for (const Rule* rule : config.GetRules()) {
      if (!rule->EnableAlarm()) {
        continue;
      }
      NodePtr item(AddElementItem(zones.get(), "Name", rule->Name()));
      AddSimpleItemNode(item.get(), "EnableAlarm", 1);
      AddSimpleItemNode(item.get(), "DwellTime", rule->DwellTime());
      AddSimpleItemNode(item.get(), "AlarmedDirection", rule->Direction());
      AddSimpleItemNode(item.get(), "ZoneSensitivity", rule->Sensitivity());
      AddPolygonOrLineNode(item.get(), "", rule->Zone(), true, true);
    }
  }
  return doc.DumpToString();
}

}  // namespace profile_conversion::directionalmotion
