#include "analytics/ProfileDoc.h"

#include <memory>

#include "analytics/Settings.h"

namespace analytics {
namespace {

using NodePtr = std::unique_ptr<DocumentNode>;

std::string Onvif() { return Settings::OnvifPrefix(); }
std::string Vendor() { return Settings::VantrelPrefix(); }

void DeleteAll(std::list<DocumentNode*>& nodes) {
  for (DocumentNode* node : nodes) {
    delete node;
  }
  nodes.clear();
}

}  // namespace

ProfileDoc::ProfileDoc() = default;

ProfileDoc::~ProfileDoc() = default;

bool ProfileDoc::CreateSearchContext() { return BuildSearchContext(true); }

bool ProfileDoc::PointFromNode(DocumentNode* node, types::Point& point) {
  if (node == nullptr) {
    return false;
  }
  point.Set(node->GetProperty("x", point.X()), node->GetProperty("y", point.Y()));
  return true;
}

bool ProfileDoc::Condition(const std::string& attribute, const std::string& value, char quote,
                           std::string& condition) {
  if (value.find(quote) != std::string::npos) {
    return false;
  }
  condition = "[@" + attribute + "=" + quote + value + quote + "]";
  return true;
}

bool ProfileDoc::ModuleQuery(const std::string& prefix, const std::string& tag,
                             const std::string& id, std::string& query) {
  query = "//" + prefix + ":" + tag;
  if (id.empty()) {
    return true;
  }
  std::string condition;
  if (!Condition("Type", id, '"', condition)) {
    return false;
  }
  query += condition;
  return true;
}

DocumentNode* ProfileDoc::SelectModule(const std::string& prefix, const std::string& tag,
                                       const std::string& id) {
  std::string query;
  return ModuleQuery(prefix, tag, id, query) ? SelectNode(query) : nullptr;
}

std::list<DocumentNode*> ProfileDoc::SelectModules(const std::string& prefix,
                                                   const std::string& tag, const std::string& id) {
  std::string query;
  return ModuleQuery(prefix, tag, id, query) ? SelectNodes(query) : std::list<DocumentNode*>();
}

DocumentNode* ProfileDoc::SelectEngine(const std::string& engineId) {
  return SelectModule(Onvif(), Settings::EngineTag(), engineId);
}
DocumentNode* ProfileDoc::SelectRule(const std::string& ruleId) {
  return SelectModule(Onvif(), Settings::RuleTag(), ruleId);
}
DocumentNode* ProfileDoc::SelectMediaSource(const std::string& mediaSourceId) {
  return SelectModule(Vendor(), Settings::MediaSourceTag(), mediaSourceId);
}
DocumentNode* ProfileDoc::SelectEventSink(const std::string& eventSinkId) {
  return SelectModule(Vendor(), Settings::EventSinkTag(), eventSinkId);
}
std::list<DocumentNode*> ProfileDoc::SelectEngines(const std::string& engineId) {
  return SelectModules(Onvif(), Settings::EngineTag(), engineId);
}
std::list<DocumentNode*> ProfileDoc::SelectRules(const std::string& ruleId) {
  return SelectModules(Onvif(), Settings::RuleTag(), ruleId);
}
std::list<DocumentNode*> ProfileDoc::SelectEventSinks(const std::string& eventSinkId) {
  return SelectModules(Vendor(), Settings::EventSinkTag(), eventSinkId);
}

DocumentNode* ProfileDoc::SelectProfileNode() {
  return SelectNode("//" + Onvif() + ":Extension/" + Vendor() + ":Profile");
}

std::string ProfileDoc::SimpleItemQry(bool hasParameters) {
  const std::string onvif = Onvif();
  return hasParameters ? onvif + ":Parameters/" + onvif + ":SimpleItem" : onvif + ":SimpleItem";
}

std::string ProfileDoc::ElementItemQry(bool hasParameters) {
  const std::string onvif = Onvif();
  return hasParameters ? onvif + ":Parameters/" + onvif + ":ElementItem" : onvif + ":ElementItem";
}

DocumentNode* ProfileDoc::SelectSimpleItem(const std::string& name, DocumentNode* node,
                                           bool hasParameters) {
  std::string condition;
  if (!Condition("Name", name, '\'', condition)) {
    return nullptr;
  }
  return SelectNode(SimpleItemQry(hasParameters) + condition, node);
}

std::string ProfileDoc::GetSimpleItemValue(const std::string& name, DocumentNode* node,
                                           bool hasParameters) {
  std::string condition;
  if (!Condition("Name", name, '\'', condition)) {
    return std::string();
  }
  return GetSingleValue(SimpleItemQry(hasParameters) + condition + "/@Value", node);
}

int ProfileDoc::GetSimpleItemValue(const std::string& name, int defaultValue, DocumentNode* node,
                                   bool hasParameters) {
  const std::string text = GetSimpleItemValue(name, node, hasParameters);
  int value = defaultValue;
  if (text.empty() || !ParseInt(text, value)) {
    return defaultValue;
  }
  return value;
}

void ProfileDoc::SetSimpleItemValue(const std::string& name, const std::string& value,
                                    DocumentNode* node) {
  NodePtr item(SelectSimpleItem(name, node, true));
  if (item) {
    item->SetProperty("Value", value);
  }
}

void ProfileDoc::SetSimpleItemValue(const std::string& name, int value, DocumentNode* node) {
  SetSimpleItemValue(name, std::to_string(value), node);
}

DocumentNode* ProfileDoc::SelectElementItemNode(DocumentNode* parent, bool hasParameters) {
  return SelectNode(ElementItemQry(hasParameters), parent);
}

DocumentNode* ProfileDoc::SelectParametersNode(DocumentNode* parent) {
  return SelectNode(Onvif() + ":Parameters", parent);
}

std::string ProfileDoc::GetProfileName() {
  NodePtr profile(SelectProfileNode());
  return profile ? GetSimpleItemValue("Name", profile.get(), true) : std::string();
}

std::string ProfileDoc::GetCameraPreset() {
  NodePtr profile(SelectProfileNode());
  return profile ? GetSimpleItemValue("CameraPreset", profile.get(), true) : std::string();
}

void ProfileDoc::SetProfileName(const std::string& profileName) {
  if (profileName.empty()) {
    return;
  }
  NodePtr profile(SelectProfileNode());
  if (profile) {
    SetSimpleItemValue("Name", profileName, profile.get());
  }
}

void ProfileDoc::SetCameraPreset(const std::string& preset) {
  NodePtr profile(SelectProfileNode());
  if (profile) {
    SetSimpleItemValue("CameraPreset", preset, profile.get());
  }
}

std::list<std::string> ProfileDoc::ActiveRules() {
  std::list<std::string> active;
  NodePtr profile(SelectProfileNode());
  if (!profile) {
    return active;
  }
  std::list<DocumentNode*> items = SelectNodes(
      ElementItemQry(true) + "[@Name='ActiveBehaviors']/" + SimpleItemQry(false), profile.get());
  for (DocumentNode* item : items) {
    if (item->GetProperty("Value") == "1") {
      active.push_back(item->GetProperty("Name"));
    }
  }
  DeleteAll(items);
  return active;
}

bool ProfileDoc::RuleIsActive(const std::string& ruleId) {
  NodePtr profile(SelectProfileNode());
  std::string condition;
  if (!profile || !Condition("Name", ruleId, '\'', condition)) {
    return false;
  }
  return GetSingleValue(ElementItemQry(true) + "[@Name='ActiveBehaviors']/" +
                            SimpleItemQry(false) + condition + "/@Value",
                        0, profile.get()) != 0;
}

int ProfileDoc::DeleteRules(const std::string& ruleId) {
  std::string query;
  if (ruleId.empty() || !ModuleQuery(Onvif(), Settings::RuleTag(), ruleId, query)) {
    return 0;
  }
  const int count = DeleteNodes(query);
  NodePtr profile(SelectProfileNode());
  std::string condition;
  if (profile && Condition("Name", ruleId, '\'', condition)) {
    DeleteNodes(ElementItemQry(true) + "[@Name='ActiveBehaviors']/" + SimpleItemQry(false) +
                    condition,
                profile.get());
  }
  return count;
}

bool ProfileDoc::GetPoints(types::Points& points, const std::string& xpathExpr,
                           DocumentNode* node) {
  std::list<DocumentNode*> nodes = SelectNodes(xpathExpr, node);
  const bool any = !nodes.empty();
  for (DocumentNode* selected : nodes) {
    types::Point point;
    PointFromNode(selected, point);
    points.push_back(point);
  }
  DeleteAll(nodes);
  return any;
}

bool ProfileDoc::GetLine(types::Line& line, const std::string& xpathExpr, DocumentNode* node) {
  types::Points points;
  GetPoints(points, xpathExpr, node);
  if (points.size() < 2) {
    return false;
  }
  line[0] = points[0];
  line[1] = points[1];
  return true;
}

bool ProfileDoc::GetZones(std::vector<types::Points>& zones, const std::string& xpathExpr,
                          DocumentNode* node) {
  std::list<DocumentNode*> nodes = SelectNodes(xpathExpr, node);
  for (DocumentNode* selected : nodes) {
    types::Points points;
    GetPoints(points, ".//" + Onvif() + ":Point", selected);
    if (!points.empty()) {
      zones.push_back(points);
    }
  }
  DeleteAll(nodes);
  return !zones.empty();
}

bool ProfileDoc::GetScene(Scene& scene, const std::string& ownerId,
                          const std::string& sourceIfNotAdvanced) {
  NodePtr owner(SelectEngine(ownerId));
  if (!owner) {
    return false;
  }
  const int advanced = GetSimpleItemValue("AdvancedMode", 0, owner.get(), true);
  NodePtr alternative;
  if (!sourceIfNotAdvanced.empty() && sourceIfNotAdvanced != ownerId) {
    alternative.reset(SelectEngine(sourceIfNotAdvanced));
  }
  DocumentNode* base = alternative ? alternative.get() : owner.get();
  DocumentNode* own = (advanced != 0 || !alternative) ? owner.get() : alternative.get();

  scene.SetSensitivity(GetSimpleItemValue("Sensitivity", 5, own, true));
  scene.SetBackground(GetSimpleItemValue("Background", 0, base, true));
  scene.SetSceneType(GetSimpleItemValue("SceneType", 0, base, true));
  scene.SetTuning(GetSimpleItemValue("Tuning", 0, base, true));

  const std::string onvif = Onvif();
  const std::string filters = ElementItemQry(true) + "[@Name='ObjectSizeFilters']/" + onvif;
  types::Line minimum = scene.MinObjectSize();
  types::Line average = scene.AvgObjectSize();
  types::Line maximum = scene.MaxObjectSize();
  GetLine(maximum, filters + ":Rectangle[@Name='MaxSize']/" + onvif + ":Point", own);
  GetLine(average, filters + ":Rectangle[@Name='AvgSize']/" + onvif + ":Point", base);
  GetLine(minimum, filters + ":Rectangle[@Name='MinSize']/" + onvif + ":Point", own);

  std::vector<types::Points> zones;
  const std::string excluded = ElementItemQry(true) + "[@Name='ExcludeZones']/" + onvif;
  GetZones(zones, excluded + ":Polygon", own);
  GetZones(zones, excluded + ":Rectangle", own);

  scene.SetMinObjectSize(minimum);
  scene.SetAvgObjectSize(average);
  scene.SetMaxObjectSize(maximum);
  scene.SetExcludeZones(zones);

  Calibration calibration;
  GetCalibration(calibration, base);
  scene.SetCalibration(calibration);
  return true;
}

bool ProfileDoc::GetCalibration(Calibration& calibration, DocumentNode* owner) {
  types::Line near_left = calibration.NearLeftSize();
  types::Line near_right = calibration.NearRightSize();
  types::Line distance = calibration.DistanceSize();
  types::Line near_width = calibration.NearWidth();
  types::Line far_width = calibration.FarWidth();
  const std::string onvif = Onvif();
  const std::string item = ElementItemQry(true) + "[@Name='Calibration']/" + onvif;
  const std::string point = "/" + onvif + ":Point";
  GetLine(near_left, item + ":Rectangle[@Name='ObjectAtNearLeft']" + point, owner);
  GetLine(near_right, item + ":Rectangle[@Name='ObjectAtNearRight']" + point, owner);
  GetLine(distance, item + ":Rectangle[@Name='ObjectAtDistance']" + point, owner);
  GetLine(near_width, item + ":Line[@Name='NearWidth']" + point, owner);
  GetLine(far_width, item + ":Line[@Name='FarWidth']" + point, owner);

  const std::string height = item + ":ElementItem[@Name='PhysicalHeight']/" + onvif;
  int physical =
      GetSingleValue(height + ":SimpleItem[@Name='Value']/@Value", calibration.PhysicalHeight(),
                     owner);
  if (GetSingleValue(height + ":SimpleItem[@Name='Unit']/@Value", owner) == "inch") {
    physical = static_cast<int>(physical * 2.54);
  }
  calibration.SetNearLeftSize(near_left);
  calibration.SetDistanceSize(distance);
  calibration.SetNearRightSize(near_right);
  calibration.SetFarWidth(far_width);
  calibration.SetNearWidth(near_width);
  calibration.SetPhysicalHeight(physical);
  return true;
}

}  // namespace analytics
