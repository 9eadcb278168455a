#include "analytics/userdata/FilledEllipse.h"

#include "TailEncoding.h"

namespace analytics::userdata {

FilledEllipse::FilledEllipse() : Ellipse(tagPrimitiveType::FilledEllipse, -1, Red) {}

FilledEllipse::FilledEllipse(short id, Color color) : Ellipse(tagPrimitiveType::FilledEllipse, id, color) {}

FilledEllipse::FilledEllipse(short id, Color color, Color fillColor)
    : Ellipse(tagPrimitiveType::FilledEllipse, id, color), m_fillColor(fillColor) {}

std::size_t FilledEllipse::EncodedSize() const { return Primitive::EncodedSize() + 1; }

int FilledEllipse::Encode(unsigned char* buffer, std::size_t length) const {
  return detail::EncodeWithTailByte(Primitive::Encode(buffer, length), buffer, m_fillColor);
}

}  // namespace analytics::userdata
