#pragma once

#include <string>

#include "analytics/Document.h"
#include "analytics/types/Point.h"

namespace profile_conversion {

// Base of the behaviours' ONVIF document writers: appends ONVIF analytics
// elements under a node. New elements take the parent's namespace; integers
// are written in decimal as they are. Returned handles belong to the caller
// (deleting one leaves the element in its document). Stateless.
class OnvifDoc {
 public:
  virtual ~OnvifDoc() = default;

  // Appends Rule with Name and Type; null when `parent` is null or holds no
  // element.
  analytics::DocumentNode* AddRule(analytics::DocumentNode* parent, const std::string& name,
                                   const std::string& type);
  // Appends SimpleItem with Name and Value; nothing for a null parent.
  void AddSimpleItemNode(analytics::DocumentNode* parent, const std::string& propertyName,
                         int propertyValue);
  // Appends ElementItem with one attribute; null when `parent` is null or
  // holds no element.
  analytics::DocumentNode* AddElementItem(analytics::DocumentNode* parent,
                                          const std::string& attribute, const std::string& value);
  // Appends Point with x and y; nothing for a null parent.
  void AddPointNode(analytics::DocumentNode* parent, const analytics::types::Point& point);
  // Appends a Polygon, or a Line when `linePossible` and there are exactly
  // two points, named when `name` is not empty, with one Point per vertex;
  // with `addElementItem` inside a new attribute-less ElementItem. Nothing at
  // all for a null parent or no points.
  void AddPolygonOrLineNode(analytics::DocumentNode* parent, const std::string& name,
                            const analytics::types::Points& points, bool linePossible,
                            bool addElementItem);
};

}  // namespace profile_conversion
