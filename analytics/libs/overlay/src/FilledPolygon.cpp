#include "analytics/userdata/FilledPolygon.h"

#include "TailEncoding.h"

namespace analytics::userdata {

FilledPolygon::FilledPolygon() : Polygon(tagPrimitiveType::FilledPolygon, -1, Red) {}

FilledPolygon::FilledPolygon(short id, Color color) : Polygon(tagPrimitiveType::FilledPolygon, id, color) {}

FilledPolygon::FilledPolygon(short id, Color color, Color fillColor)
    : Polygon(tagPrimitiveType::FilledPolygon, id, color), m_fillColor(fillColor) {}

std::size_t FilledPolygon::EncodedSize() const { return Primitive::EncodedSize() + 1; }

int FilledPolygon::Encode(unsigned char* buffer, std::size_t length) const {
  return detail::EncodeWithTailByte(Primitive::Encode(buffer, length), buffer, m_fillColor);
}

}  // namespace analytics::userdata
