#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace analytics::types {

using Coordinate = std::int32_t;

// A point of a region, outline or overlay shape, on the 0..10000 scale of the
// analytics metadata unless said otherwise.
class Point {
 public:
  Point() : m_x(0), m_y(0) {}
  Point(Coordinate x, Coordinate y) : m_x(x), m_y(y) {}
  Coordinate X() const { return m_x; }
  Coordinate Y() const { return m_y; }
  void SetX(Coordinate x) { m_x = x; }
  void SetY(Coordinate y) { m_y = y; }
  void Set(Coordinate x, Coordinate y) {
    m_x = x;
    m_y = y;
  }
  bool operator==(const Point& other) const = default;

 private:
  Coordinate m_x;
  Coordinate m_y;
};

// A polygon or outline.
using Points = std::vector<Point>;
// A line, or a rectangle given by two opposite corners.
using Line = std::array<Point, 2>;

}  // namespace analytics::types
