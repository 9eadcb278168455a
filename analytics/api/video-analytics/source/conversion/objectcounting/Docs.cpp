#include "conversion/objectcounting/Docs.h"

namespace profile_conversion::objectcounting {

using analytics::DocumentNode;
using NodePtr = RegionBehaviorDoc::NodePtr;

namespace {

constexpr const char* kAvgSize = "filters/objectsizes/objectsize[name=\"avgObj\"]/vertices";

}  // namespace

const char* const VantrelDoc::kTemplate =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><behavior version=\"2.0\" "
    "id=\"urn:vantrel-com:AlgorithmId:ObjectCounting:1\" active=\"0\" advanceMode=\"0\">"
    "<minPoints>2</minPoints><maxPoints>6</maxPoints><objectSizeFilters reqd=\"1\">"
    "<filter>minObj</filter><filter>maxObj</filter><filter>avgObj</filter></objectSizeFilters>"
    "<filters><objectsizes><objectsize><name>avgObj</name><resize>3</resize>"
    "<moveable>3</moveable><vertices></vertices></objectsize></objectsizes></filters><rois/>"
    "<excludeZones/></behavior>";

void VantrelDoc::ReadHeader(analytics::Document& doc, DocumentNode* behavior, Config& config) {
  analytics::types::Points points;
  RegionBehaviorDoc::ReadVertices(doc, behavior, std::string(kAvgSize) + "/vertex", points);
  analytics::types::Line size = {};
  for (size_t i = 0; i < size.size() && i < points.size(); ++i) {
    size[i] = points[i];
  }
  config.AvgObjectSize(size);
}

void VantrelDoc::WriteHeader(analytics::Document& doc, DocumentNode* behavior,
                             const Config& config) {
  NodePtr vertices(doc.SelectNode(kAvgSize, behavior));
  const analytics::types::Line& size = config.AvgObjectSize();
  RegionBehaviorDoc::AddVertexNodes(vertices.get(),
                                    analytics::types::Points(size.begin(), size.end()));
}

Rule* VantrelDoc::NodeToRule(analytics::Document& doc, DocumentNode* roi) {
  if (roi == nullptr) {
    return nullptr;
  }
  auto* rule = new Rule();
  RegionBehaviorDoc::ReadRoi(doc, roi, *rule);
  rule->Direction(doc.GetSingleValue("./direction", rule->Direction(), roi));
  rule->AlarmOnCount(doc.GetSingleValue("./alarmCount", rule->AlarmOnCount(), roi));
  rule->ResetCounterOnAlarm(
      doc.GetSingleValue("./countReset", rule->ResetCounterOnAlarm() ? 1 : 0, roi) != 0);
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
  RegionBehaviorDoc::AddIntNode(roi.get(), "alarmCount", rule->AlarmOnCount());
  RegionBehaviorDoc::AddIntNode(roi.get(), "countReset", rule->ResetCounterOnAlarm() ? 1 : 0);
  RegionBehaviorDoc::AddZoneNode(roi.get(), rule->Zone());
}

Rule* OnvifDoc::RuleFromNode(analytics::ProfileDoc& doc, DocumentNode* module) {
  if (module == nullptr) {
    return nullptr;
  }
  auto* rule = new Rule();
  RegionBehaviorDoc::ReadModule(doc, module, *rule, 0, true);
  rule->Direction(doc.GetSimpleItemValue("Direction", 0, module, true));
  rule->AlarmOnCount(doc.GetSimpleItemValue("AlarmOnCount", 0, module, true));
  rule->ResetCounterOnAlarm(doc.GetSimpleItemValue("ResetCounterOnAlarm", 0, module, true) != 0);
  return rule;
}

void OnvifDoc::NodeToObjectSizeFilters(Config& config, DocumentNode* module,
                                       analytics::ProfileDoc* doc) {
  if (module == nullptr || doc == nullptr) {
    return;
  }
  NodePtr item(doc->SelectNode(
      RegionBehaviorDoc::OnvifPath({"Parameters", "ElementItem"}) + "[@Name='ObjectSizeFilters']",
      module));
  if (!item) {
    return;
  }
  analytics::types::Points points;
  doc->GetPoints(points,
                 RegionBehaviorDoc::OnvifPath({"Rectangle"}) + "[@Name='AvgSize']/" +
                     RegionBehaviorDoc::OnvifPath({"Point"}),
                 item.get());
  analytics::types::Line size = {};
  for (size_t i = 0; i < size.size() && i < points.size(); ++i) {
    size[i] = points[i];
  }
  config.AvgObjectSize(size);
}

void OnvifDoc::AddObjectSizeFiltersNode(const Config& config, DocumentNode* parent) {
  NodePtr item(AddElementItem(parent, "Name", "ObjectSizeFilters"));
  if (!item) {
    return;
  }
  NodePtr rectangle(item->AddNewChild("Rectangle", ""));
  if (!rectangle) {
    return;
  }
  rectangle->SetProperty("Name", "AvgSize");
  for (const analytics::types::Point& point : config.AvgObjectSize()) {
    AddPointNode(rectangle.get(), point);
  }
}

void OnvifDoc::AddRuleNode(const Config& config, const Rule* rule, DocumentNode* parent) {
  if (rule == nullptr || parent == nullptr) {
    return;
  }
  NodePtr parameters(AddParameters(parent, rule->Name()));
  if (!parameters) {
    return;
  }
  AddObjectSizeFiltersNode(config, parameters.get());
  AddSimpleItemNode(parameters.get(), "EnableAlarm", rule->EnableAlarm() ? 1 : 0);
  AddSimpleItemNode(parameters.get(), "Direction", rule->Direction());
  AddSimpleItemNode(parameters.get(), "Severity", rule->Severity());
  AddSimpleItemNode(parameters.get(), "DwellTime", rule->DwellTime());
  AddSimpleItemNode(parameters.get(), "AlarmOnCount", rule->AlarmOnCount());
  AddSimpleItemNode(parameters.get(), "ResetCounterOnAlarm", rule->ResetCounterOnAlarm() ? 1 : 0);
  AddPolygonOrLineNode(parameters.get(), "", rule->Zone(), true, true);
}

}  // namespace profile_conversion::objectcounting
