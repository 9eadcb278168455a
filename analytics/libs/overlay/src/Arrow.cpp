#include "analytics/userdata/Arrow.h"

#include "TailEncoding.h"

namespace analytics::userdata {

Arrow::Arrow() : Primitive(tagPrimitiveType::Arrow) {}

Arrow::Arrow(short id, Color color) : Primitive(tagPrimitiveType::Arrow, id, color) {}

Arrow::Arrow(short id, Color color, Direction direction)
    : Primitive(tagPrimitiveType::Arrow, id, color), m_direction(direction) {}

void Arrow::Location(const Point& anchor) { m_points = {anchor}; }

std::size_t Arrow::EncodedSize() const { return Primitive::EncodedSize() + 1; }

int Arrow::Encode(unsigned char* buffer, std::size_t length) const {
  return detail::EncodeWithTailByte(Primitive::Encode(buffer, length), buffer, m_direction);
}

}  // namespace analytics::userdata
