#pragma once

#include "analytics/userdata/Primitive.h"

namespace analytics::userdata {

// A closed outline through its vertices.
class Polygon : public Primitive {
 public:
  Polygon();
  Polygon(short id, Color color);
  void AddPoint(const Point& point);
  const Points& GetPoints() const { return m_points; }

 protected:
  Polygon(tagPrimitiveType type, short id, Color color);
};

}  // namespace analytics::userdata
