#include "analytics/userdata/Polygon.h"

namespace analytics::userdata {

Polygon::Polygon() : Primitive(tagPrimitiveType::Polygon) {}

Polygon::Polygon(short id, Color color) : Primitive(tagPrimitiveType::Polygon, id, color) {}

Polygon::Polygon(tagPrimitiveType type, short id, Color color) : Primitive(type, id, color) {}

void Polygon::AddPoint(const Point& point) { m_points.push_back(point); }

}  // namespace analytics::userdata
