#include "conversion/RegionBehaviorDoc.h"

namespace profile_conversion {

std::string RegionBehaviorDoc::BehaviorQuery(const std::string& id, const std::string& alias) {
  std::string query = "//behavior[@id='" + id + "'";
  if (!alias.empty() && alias.find('\'') == std::string::npos) {
    query += " or @id='" + alias + "'";
  }
  return query + "]";
}

bool RegionBehaviorDoc::ReadVertices(analytics::Document& doc, analytics::DocumentNode* parent,
                                     const std::string& path, analytics::types::Points& points) {
  if (parent == nullptr) {
    return false;
  }
  std::list<analytics::DocumentNode*> vertices = doc.SelectNodes(path, parent);
  const bool any = !vertices.empty();
  for (analytics::DocumentNode* vertex : vertices) {
    analytics::types::Point point;
    doc.PointFromNode(vertex, point);
    points.push_back(point);
    delete vertex;
  }
  return any;
}

void RegionBehaviorDoc::AddVertexNodes(analytics::DocumentNode* parent,
                                       const analytics::types::Points& points) {
  if (parent == nullptr) {
    return;
  }
  for (const analytics::types::Point& point : points) {
    NodePtr vertex(parent->AddNewChild("vertex", ""));
    if (vertex) {
      AddIntNode(vertex.get(), "x", point.X());
      AddIntNode(vertex.get(), "y", point.Y());
    }
  }
}

void RegionBehaviorDoc::AddIntNode(analytics::DocumentNode* parent, const std::string& name,
                                   int value) {
  if (parent != nullptr) {
    delete parent->AddNewChild(name, value);
  }
}

analytics::DocumentNode* RegionBehaviorDoc::AddRoi(analytics::DocumentNode* parent,
                                                   const std::string& name, bool enable) {
  if (parent == nullptr) {
    return nullptr;
  }
  analytics::DocumentNode* roi = parent->AddNewChild("roi", "");
  if (roi != nullptr) {
    delete roi->AddNewChild("name", name);
    AddIntNode(roi, "enable", enable ? 1 : 0);
  }
  return roi;
}

void RegionBehaviorDoc::AddBoundedNode(analytics::DocumentNode* parent, const std::string& name,
                                       int value, int min, int max) {
  if (parent == nullptr) {
    return;
  }
  NodePtr node(parent->AddNewChild(name, value));
  if (node) {
    node->SetProperty("min", min);
    node->SetProperty("max", max);
  }
}

void RegionBehaviorDoc::AddZoneNode(analytics::DocumentNode* parent,
                                    const analytics::types::Points& zone) {
  if (parent != nullptr && !zone.empty()) {
    NodePtr vertices(parent->AddNewChild("vertices", ""));
    AddVertexNodes(vertices.get(), zone);
  }
}

std::string RegionBehaviorDoc::OnvifPath(std::initializer_list<const char*> steps) {
  const std::string prefix = analytics::Settings::OnvifPrefix();
  std::string path;
  for (const char* step : steps) {
    if (!path.empty()) {
      path += "/";
    }
    path += prefix + ":" + step;
  }
  return path;
}

analytics::types::Points RegionBehaviorDoc::ReadZone(analytics::ProfileDoc& doc,
                                                     analytics::DocumentNode* rule, bool lineToo) {
  analytics::types::Points points;
  if (rule == nullptr) {
    return points;
  }
  doc.GetPoints(points, OnvifPath({"Parameters", "ElementItem", "Polygon", "Point"}), rule);
  if (points.empty() && lineToo) {
    doc.GetPoints(points, OnvifPath({"Parameters", "ElementItem", "Line", "Point"}), rule);
  }
  return points;
}

}  // namespace profile_conversion
