#include "analytics/userdata/Ellipse.h"

namespace analytics::userdata {

Ellipse::Ellipse() : Primitive(tagPrimitiveType::Ellipse) {}

Ellipse::Ellipse(short id, Color color) : Primitive(tagPrimitiveType::Ellipse, id, color) {}

Ellipse::Ellipse(tagPrimitiveType type, short id, Color color) : Primitive(type, id, color) {}

void Ellipse::Center(const Point& center) { m_points = {center}; }

}  // namespace analytics::userdata
