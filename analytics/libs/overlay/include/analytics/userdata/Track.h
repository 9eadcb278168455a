#pragma once

#include "analytics/userdata/Primitive.h"

namespace analytics::userdata {

// The trail of a tracked object and its direction; one direction byte after
// the common record.
class Track : public Primitive {
 public:
  Track();
  Track(short id, Color color);
  void AddPoint(const Point& point);
  const Points& GetPoints() const { return m_points; }
  Direction TrackDirection() const { return m_direction; }
  void TrackDirection(Direction direction) { m_direction = direction; }

  int Encode(unsigned char* buffer, std::size_t length) const override;
  std::size_t EncodedSize() const override;

 private:
  Direction m_direction = North;
};

}  // namespace analytics::userdata
