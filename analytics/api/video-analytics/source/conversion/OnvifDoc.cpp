#include "conversion/OnvifDoc.h"

#include <memory>

namespace profile_conversion {
namespace {

using NodePtr = std::unique_ptr<analytics::DocumentNode>;

}  // namespace

analytics::DocumentNode* OnvifDoc::AddRule(analytics::DocumentNode* parent, const std::string& name,
                                           const std::string& type) {
  if (parent == nullptr) {
    return nullptr;
  }
  analytics::DocumentNode* rule = parent->AddNewChild("Rule", "");
  if (rule != nullptr) {
    rule->SetProperty("Name", name);
    rule->SetProperty("Type", type);
  }
  return rule;
}

void OnvifDoc::AddSimpleItemNode(analytics::DocumentNode* parent, const std::string& propertyName,
                                 int propertyValue) {
  if (parent == nullptr) {
    return;
  }
  NodePtr item(parent->AddNewChild("SimpleItem", ""));
  if (item) {
    item->SetProperty("Name", propertyName);
    item->SetProperty("Value", propertyValue);
  }
}

analytics::DocumentNode* OnvifDoc::AddElementItem(analytics::DocumentNode* parent,
                                                  const std::string& attribute,
                                                  const std::string& value) {
  if (parent == nullptr) {
    return nullptr;
  }
  analytics::DocumentNode* item = parent->AddNewChild("ElementItem", "");
  if (item != nullptr) {
    item->SetProperty(attribute, value);
  }
  return item;
}

void OnvifDoc::AddPointNode(analytics::DocumentNode* parent, const analytics::types::Point& point) {
  if (parent == nullptr) {
    return;
  }
  NodePtr node(parent->AddNewChild("Point", ""));
  if (node) {
    node->SetProperty("x", point.X());
    node->SetProperty("y", point.Y());
  }
}

void OnvifDoc::AddPolygonOrLineNode(analytics::DocumentNode* parent, const std::string& name,
                                    const analytics::types::Points& points, bool linePossible,
                                    bool addElementItem) {
  if (parent == nullptr || points.empty()) {
    return;
  }
  NodePtr wrapper;
  analytics::DocumentNode* container = parent;
  if (addElementItem) {
    wrapper.reset(parent->AddNewChild("ElementItem", ""));
    if (!wrapper) {
      return;
    }
    container = wrapper.get();
  }
  const bool line = linePossible && points.size() == 2;
  NodePtr shape(container->AddNewChild(line ? "Line" : "Polygon", ""));
  if (!shape) {
    return;
  }
  if (!name.empty()) {
    shape->SetProperty("Name", name);
  }
  for (const analytics::types::Point& point : points) {
    AddPointNode(shape.get(), point);
  }
}

}  // namespace profile_conversion
