#pragma once

#include "analytics/userdata/Primitive.h"

namespace analytics::userdata {

// A mark at a centre point (no radii are carried).
class Ellipse : public Primitive {
 public:
  Ellipse();
  Ellipse(short id, Color color);
  // Replaces the points by the single centre.
  void Center(const Point& center);
  // The first point; only called on an ellipse that holds one.
  Point Center() const { return m_points.front(); }

 protected:
  Ellipse(tagPrimitiveType type, short id, Color color);
};

}  // namespace analytics::userdata
