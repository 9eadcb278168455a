#include "conversion/sceneanalyzer/VantrelDoc.h"

#include <list>
#include <memory>

namespace profile_conversion::sceneanalyzer {
namespace {

using analytics::DocumentNode;
using NodePtr = std::unique_ptr<DocumentNode>;

// Every written document starts from this one.
const std::string kVantrelDocTemplate =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><analyticProfile version=\"2.0\" name=\"\"/>";

// The limits written beside each two-point element, for the document's
// readers; never read back.
constexpr int kObjectSizeMin = 3;
constexpr int kFovMin = 1;
constexpr int kMax = 100;

void DeleteAll(std::list<DocumentNode*>& nodes) {
  for (DocumentNode* node : nodes) {
    delete node;
  }
  nodes.clear();
}

// Appends a child and drops the handle.
void AddChild(DocumentNode* parent, const std::string& name, const std::string& text) {
  NodePtr child(parent->AddNewChild(name, text));
}
void AddChild(DocumentNode* parent, const std::string& name, int value) {
  NodePtr child(parent->AddNewChild(name, value));
}

}  // namespace

DocumentNode* VantrelDoc::SelectCalibrationNode(analytics::Document& doc, DocumentNode* node) {
  return node == nullptr ? nullptr : doc.SelectNode("./calibration", node);
}

void VantrelDoc::NodeToPoint(analytics::Document& doc, DocumentNode* vertex,
                             analytics::types::Point& point) {
  if (vertex == nullptr) {
    return;
  }
  point.Set(doc.GetSingleValue("./x", 0, vertex), doc.GetSingleValue("./y", 0, vertex));
}

void VantrelDoc::NodeToLine(analytics::Document& doc, DocumentNode* parent,
                            const std::string& query, TwoPoints& line) {
  if (parent == nullptr) {
    return;
  }
  std::list<DocumentNode*> vertices = doc.SelectNodes(query, parent);
  if (vertices.size() == 2) {
    NodeToPoint(doc, vertices.front(), line[0]);
    NodeToPoint(doc, vertices.back(), line[1]);
  }
  DeleteAll(vertices);
}

void VantrelDoc::NodeToPolygon(analytics::Document& doc, DocumentNode* zone,
                               analytics::types::Points& polygon) {
  if (zone == nullptr) {
    return;
  }
  std::list<DocumentNode*> vertices = doc.SelectNodes(".//vertices/vertex", zone);
  for (DocumentNode* vertex : vertices) {
    analytics::types::Point point;
    NodeToPoint(doc, vertex, point);
    polygon.push_back(point);
  }
  DeleteAll(vertices);
}

void VantrelDoc::NodeToCalibration(analytics::Document& doc, DocumentNode* node,
                                   Calibration& calibration) {
  if (node == nullptr) {
    return;
  }
  calibration.Calibrated(node->GetProperty("calibrated", 0) != 0);
  NodePtr objects(doc.SelectNode("./objectsizes", node));
  if (objects) {
    TwoPoints line = calibration.ObjectAtNearLeft();
    NodeToLine(doc, objects.get(), "./objectsize[name='object1']/vertices/vertex", line);
    calibration.ObjectAtNearLeft(line);
    line = calibration.ObjectAtDistance();
    NodeToLine(doc, objects.get(), "./objectsize[name='object2']/vertices/vertex", line);
    calibration.ObjectAtDistance(line);
    line = calibration.ObjectAtNearRight();
    NodeToLine(doc, objects.get(), "./objectsize[name='object3']/vertices/vertex", line);
    calibration.ObjectAtNearRight(line);
    NodePtr height(doc.SelectNode("./physicalHeight", objects.get()));
    if (height) {
      calibration.PhysicalHeight(height->GetValue(calibration.PhysicalHeight()));
      calibration.PhysicalHeightUnit(height->GetProperty("unit"));
    }
  }
  NodePtr fovs(doc.SelectNode("./fovs", node));
  if (fovs) {
    TwoPoints line = calibration.NearWidth();
    NodeToLine(doc, fovs.get(), "./fov[name='nearWidth']/vertices/vertex", line);
    calibration.NearWidth(line);
    line = calibration.FarWidth();
    NodeToLine(doc, fovs.get(), "./fov[name='farWidth']/vertices/vertex", line);
    calibration.FarWidth(line);
  }
}

bool VantrelDoc::DocToConfig(const std::string& doc, Config& config) {
  analytics::Document document;
  if (!document.ParseString(doc)) {
    return false;
  }
  NodePtr root(document.SelectNode(BehaviorNodeQry()));
  if (!root) {
    return false;
  }
  DocumentNode* profile = root.get();
  config.ProfileName(profile->GetProperty("name"));
  NodePtr preset(document.SelectNode("./cameraPreset", profile));
  if (preset && !preset->GetValue().empty()) {
    config.CameraPreset(preset->GetValue());
  }
  config.SceneType(document.GetSingleValue("./sceneType", config.SceneType(), profile));
  config.Background(document.GetSingleValue("./background", config.Background(), profile));
  config.Tuning(document.GetSingleValue("./tuning", config.Tuning(), profile));
  config.Sensitivity(document.GetSingleValue("./sensitivity", config.Sensitivity(), profile));

  NodePtr calibration(SelectCalibrationNode(document, profile));
  NodeToCalibration(document, calibration.get(), config.GetCalibration());

  NodePtr filters(document.SelectNode("./filters/objectsizes", profile));
  TwoPoints line = config.MinObjectSize();
  NodeToLine(document, filters.get(), "./objectsize[name='minObj']/vertices/vertex", line);
  config.MinObjectSize(line);
  line = config.MaxObjectSize();
  NodeToLine(document, filters.get(), "./objectsize[name='maxObj']/vertices/vertex", line);
  config.MaxObjectSize(line);

  std::list<DocumentNode*> zones = document.SelectNodes("./excludeZones/excludeZone", profile);
  for (DocumentNode* zone : zones) {
    analytics::types::Points polygon;
    NodeToPolygon(document, zone, polygon);
    if (!polygon.empty()) {
      config.AddExcludeZone(polygon);
    }
  }
  DeleteAll(zones);
  return true;
}

void VantrelDoc::AddPointNode(DocumentNode* parent, const analytics::types::Point& point) {
  if (parent == nullptr) {
    return;
  }
  NodePtr vertex(parent->AddNewChild("vertex", ""));
  if (vertex) {
    AddChild(vertex.get(), "x", point.X());
    AddChild(vertex.get(), "y", point.Y());
  }
}

void VantrelDoc::AddPointsNodes(DocumentNode* parent, const analytics::types::Points& points) {
  if (parent == nullptr || points.empty()) {
    return;
  }
  for (const analytics::types::Point& point : points) {
    AddPointNode(parent, point);
  }
}

void VantrelDoc::AddNodeFromLine(DocumentNode* parent, const std::string& element,
                                 const std::string& name, int minValue, const TwoPoints& line) {
  if (parent == nullptr) {
    return;
  }
  NodePtr node(parent->AddNewChild(element, ""));
  if (!node) {
    return;
  }
  AddChild(node.get(), "name", name);
  AddChild(node.get(), "minValue", minValue);
  AddChild(node.get(), "maxValue", kMax);
  NodePtr vertices(node->AddNewChild("vertices", ""));
  AddPointsNodes(vertices.get(), {line[0], line[1]});
}

void VantrelDoc::AddCalibrationNodes(DocumentNode* parent, const Calibration& calibration) {
  if (parent == nullptr) {
    return;
  }
  NodePtr node(parent->AddNewChild("calibration", ""));
  if (!node) {
    return;
  }
  node->SetProperty("calibrated", calibration.Calibrated() ? 1 : 0);
  NodePtr objects(node->AddNewChild("objectsizes", ""));
  if (objects) {
    // The distant object comes second.
    AddNodeFromLine(objects.get(), "objectsize", "object1", kObjectSizeMin,
                    calibration.ObjectAtNearLeft());
    AddNodeFromLine(objects.get(), "objectsize", "object2", kObjectSizeMin,
                    calibration.ObjectAtDistance());
    AddNodeFromLine(objects.get(), "objectsize", "object3", kObjectSizeMin,
                    calibration.ObjectAtNearRight());
    NodePtr height(objects->AddNewChild("physicalHeight", calibration.PhysicalHeight()));
    if (height) {
      height->SetProperty("unit", calibration.PhysicalHeightUnit());
    }
  }
  NodePtr fovs(node->AddNewChild("fovs", ""));
  AddNodeFromLine(fovs.get(), "fov", "nearWidth", kFovMin, calibration.NearWidth());
  AddNodeFromLine(fovs.get(), "fov", "farWidth", kFovMin, calibration.FarWidth());
}

void VantrelDoc::AddObjectSizeFilterNodes(DocumentNode* parent, const Config& config) {
  if (parent == nullptr) {
    return;
  }
  NodePtr filters(parent->AddNewChild("filters", ""));
  if (!filters) {
    return;
  }
  NodePtr objects(filters->AddNewChild("objectsizes", ""));
  AddNodeFromLine(objects.get(), "objectsize", "minObj", kObjectSizeMin, config.MinObjectSize());
  AddNodeFromLine(objects.get(), "objectsize", "maxObj", kObjectSizeMin, config.MaxObjectSize());
}

void VantrelDoc::AddNodeFromZone(DocumentNode* parent, const analytics::types::Points& zone,
                                 int number) {
  if (parent == nullptr || zone.empty()) {
    return;
  }
  NodePtr node(parent->AddNewChild("excludeZone", ""));
  if (!node) {
    return;
  }
  AddChild(node.get(), "name", "Exclude " + std::to_string(number));
  NodePtr vertices(node->AddNewChild("vertices", ""));
  AddPointsNodes(vertices.get(), zone);
}

void VantrelDoc::AddExcludeZonesNodes(DocumentNode* parent, const Config& config) {
  if (parent == nullptr) {
    return;
  }
  NodePtr zones(parent->AddNewChild("excludeZones", ""));
  int number = 0;
  for (const analytics::types::Points& zone : config.ExcludeZones()) {
    AddNodeFromZone(zones.get(), zone, ++number);
  }
}

bool VantrelDoc::ConfigToDoc(const Config& config, std::string& doc) {
  analytics::Document document;
  if (!document.ParseString(kVantrelDocTemplate)) {
    return false;
  }
  NodePtr root(document.SelectNode(BehaviorNodeQry()));
  if (!root) {
    return false;
  }
  DocumentNode* profile = root.get();
  profile->SetProperty("name", config.ProfileName());
  AddChild(profile, "cameraPreset", config.CameraPreset());
  AddChild(profile, "sceneType", config.SceneType());
  AddChild(profile, "background", config.Background());
  AddChild(profile, "tuning", config.Tuning());
  AddChild(profile, "sensitivity", config.Sensitivity());
  AddCalibrationNodes(profile, config.GetCalibration());
  AddObjectSizeFilterNodes(profile, config);
  AddExcludeZonesNodes(profile, config);
  const std::string text = document.DumpToString();
  if (text.empty()) {
    return false;
  }
  doc = text;
  return true;
}

}  // namespace profile_conversion::sceneanalyzer
