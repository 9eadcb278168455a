#include "analytics/userdata/Track.h"

#include "TailEncoding.h"

namespace analytics::userdata {

Track::Track() : Primitive(tagPrimitiveType::Track) {}

Track::Track(short id, Color color) : Primitive(tagPrimitiveType::Track, id, color) {}

void Track::AddPoint(const Point& point) { m_points.push_back(point); }

std::size_t Track::EncodedSize() const { return Primitive::EncodedSize() + 1; }

int Track::Encode(unsigned char* buffer, std::size_t length) const {
  return detail::EncodeWithTailByte(Primitive::Encode(buffer, length), buffer, m_direction);
}

}  // namespace analytics::userdata
