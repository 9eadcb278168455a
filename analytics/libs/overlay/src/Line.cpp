#include "analytics/userdata/Line.h"

namespace analytics::userdata {

Line::Line() : Primitive(tagPrimitiveType::Line) {}

Line::Line(short id, Color color) : Primitive(tagPrimitiveType::Line, id, color) {}

void Line::SetPoints(const Point& from, const Point& to) { m_points = {from, to}; }

void Line::GetPoints(Point& from, Point& to) const {
  if (m_points.size() < 2) {
    from = Point();
    to = Point();
    return;
  }
  from = m_points[0];
  to = m_points[1];
}

}  // namespace analytics::userdata
