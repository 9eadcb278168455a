#pragma once

#include <cstddef>
#include <cstdint>

#include "analytics/types/Point.h"

namespace analytics::userdata {

using types::Point;
using types::Points;

enum tagColor : std::uint32_t {
  Red = 0,
  Blue = 1,
  Lime = 2,
  Fuchsia = 3,
  Yellow = 4,
  Aqua = 5,
  Green = 6,
  Maroon = 7,
  Navy = 8,
  Olive = 9,
  Purple = 10,
  Gray = 11,
  Teal = 12,
  Black = 13,
  White = 14,
  Silver = 15,
  MAX_PRIMITIVE_COLOR = 16,
};
typedef tagColor Color;

// Scoped, because the shape classes carry the same names.
enum class tagPrimitiveType : std::uint8_t {
  Unknown = 0,
  Line = 1,
  Polygon = 2,
  FilledPolygon = 3,
  Ellipse = 4,
  FilledEllipse = 5,
  Text = 6,
  Track = 7,
  Arrow = 8,
  TrackLine = 9,
  MAX_PRIMITIVE_TYPE = 10,
};

enum tagDirection {
  North = 0,
  NorthEast = 1,
  East = 2,
  SouthEast = 3,
  South = 4,
  SouthWest = 5,
  West = 6,
  NorthWest = 7,
  Any = 8,
};
typedef tagDirection Direction;

// Swaps the two bytes of a 16-bit value.
std::uint16_t EndianReverse16(std::uint16_t value);

// One overlay record: type, id, points and draw colour, encoded big-endian
// with the low 8 or 16 bits of each value. At most 255 points are encoded
// (the count byte holds 8 bits); more are cut. Only the shape classes are
// created; always handled by pointer. One thread at a time.
class Primitive {
 public:
  // More points than this are cut when encoded.
  static constexpr std::size_t kMaxEncodedPoints = 255;

  virtual ~Primitive();
  Primitive(const Primitive&) = delete;
  Primitive& operator=(const Primitive&) = delete;

  // Writes the record and returns its length; 0 and nothing written for a null
  // buffer, a length of 0 or one below EncodedSize().
  virtual int Encode(unsigned char* buffer, std::size_t length) const;
  virtual std::size_t EncodedSize() const;

  short Id() const { return m_id; }
  void Id(short id) { m_id = id; }
  Color DrawColor() const { return m_color; }
  void DrawColor(Color color) { m_color = color; }
  std::uint8_t Type() const { return m_type; }
  const Points& GetPointList() const { return m_points; }

 protected:
  explicit Primitive(tagPrimitiveType type);
  Primitive(tagPrimitiveType type, short id, Color color);

  std::size_t EncodedPointCount() const;

  std::uint8_t m_type;
  short m_id;
  Color m_color;
  Points m_points;
};

}  // namespace analytics::userdata
