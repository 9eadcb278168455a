#pragma once

#include "analytics/userdata/Primitive.h"

namespace analytics::userdata {

// A direction arrow at a point; one direction byte after the common record.
class Arrow : public Primitive {
 public:
  Arrow();
  Arrow(short id, Color color);
  Arrow(short id, Color color, Direction direction);
  void Location(const Point& anchor);
  Point Location() const { return m_points.front(); }
  Direction ArrowDirection() const { return m_direction; }
  void ArrowDirection(Direction direction) { m_direction = direction; }

  int Encode(unsigned char* buffer, std::size_t length) const override;
  std::size_t EncodedSize() const override;

 private:
  Direction m_direction = North;
};

}  // namespace analytics::userdata
