#pragma once

#include "analytics/userdata/Primitive.h"

namespace analytics::userdata {

// A line between two points.
class Line : public Primitive {
 public:
  Line();
  Line(short id, Color color);
  // Replaces the points by exactly these two.
  void SetPoints(const Point& from, const Point& to);
  // The first two points, or two (0, 0) points when fewer are held.
  void GetPoints(Point& from, Point& to) const;
};

}  // namespace analytics::userdata
