#include "analytics/userdata/Primitive.h"

#include <algorithm>
#include <cstring>

namespace analytics::userdata {
namespace {

void Put16(unsigned char* at, std::int32_t value) {
  // The record is big-endian whatever the processor.
  const auto low16 = static_cast<std::uint16_t>(value & 0xFFFF);
  at[0] = static_cast<unsigned char>(low16 >> 8);
  at[1] = static_cast<unsigned char>(low16 & 0xFF);
}

}  // namespace

Primitive::Primitive(tagPrimitiveType type)
    : m_type(static_cast<std::uint8_t>(type)), m_id(-1), m_color(Red) {}

Primitive::Primitive(tagPrimitiveType type, short id, Color color)
    : m_type(static_cast<std::uint8_t>(type)), m_id(id), m_color(color) {}

Primitive::~Primitive() = default;

std::size_t Primitive::EncodedPointCount() const {
  return std::min(m_points.size(), kMaxEncodedPoints);
}

std::size_t Primitive::EncodedSize() const { return 4 * EncodedPointCount() + 4; }

int Primitive::Encode(unsigned char* buffer, std::size_t length) const {
  // EncodedSize is virtual: a shape with a tail is checked against its full size.
  const std::size_t size = EncodedSize();
  if (buffer == nullptr || length == 0 || length < size) {
    return 0;
  }
  const std::size_t count = EncodedPointCount();
  unsigned char* at = buffer;
  *at++ = m_type;
  *at++ = static_cast<unsigned char>(m_id & 0xFF);
  *at++ = static_cast<unsigned char>(count & 0xFF);
  for (std::size_t i = 0; i < count; ++i) {
    Put16(at, m_points[i].X());
    Put16(at + 2, m_points[i].Y());
    at += 4;
  }
  *at++ = static_cast<unsigned char>(static_cast<std::uint32_t>(m_color) & 0xFF);
  return static_cast<int>(4 * count + 4);
}

}  // namespace analytics::userdata
