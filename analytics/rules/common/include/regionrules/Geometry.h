#pragma once

#include <vector>

#include "analytics/types/Point.h"
#include "analytics/userdata/Primitive.h"

// The geometry of the region rules: points on the 0..10000 scale of the
// scene analyzer output, x to the right, y downwards (North is decreasing y).
namespace regionrules {

using analytics::types::Point;
using analytics::types::Points;
using Direction = analytics::userdata::Direction;

enum tagRegionOfInterestType { kLINE = 0, kPOLYGON = 1 };

enum LineCrossingDirection {
  kLeftToRight = 0,
  kRightToLeft = 1,
  kAnyDirection = 2,
  kInvalidDirection = 3,
};

// Even-odd point in polygon; x compared as unsigned numbers, so a point on
// an edge is classified by the comparisons alone. False below 3 vertices.
bool inpoly(const std::vector<Point>& poly, int npoints, unsigned int xt, unsigned int yt);

// The area a rule tests: its polygon, or the band beside its line.
class Region {
 public:
  void RegionType(int type) { m_type = type; }
  int RegionType() const { return m_type; }
  void Vertices(const Points& vertices) { m_vertices = vertices; }
  Points Vertices() const { return m_vertices; }
  bool IsInsideRegion(const Point& point) const {
    return inpoly(m_vertices, static_cast<int>(m_vertices.size()),
                  static_cast<unsigned>(point.X()), static_cast<unsigned>(point.Y()));
  }

 private:
  int m_type = kPOLYGON;
  Points m_vertices;
};

class LineSegment {
 public:
  LineSegment(const Point& begin, const Point& end) : m_begin(begin), m_end(end) {}
  // Whether the segments meet (collinear lines always do). When they meet
  // and `isLeftToRight` is true on entry, it becomes the side-to-side
  // direction of `other_line` relative to this segment.
  bool Cross(const LineSegment& other_line, bool& isLeftToRight) const;
  const Point& Begin() const { return m_begin; }
  const Point& End() const { return m_end; }

 private:
  Point m_begin;
  Point m_end;
};

// Engine movement code (0 none, 1 east, 2 north-east ... 8 south-east) to a
// compass direction; 0 and unknown codes give Any.
Direction ConvertDirection(int dir);
// Whether the displacement is movement in `dir`.
bool IsDirectionViolated(int dx, int dy, Direction dir);
// The crossing a line with direction vector (dx, dy) reports for an alarmed
// direction.
LineCrossingDirection CalculateCrossingDirection(int dx, int dy, Direction alarmedDirection);
// The four corners of the band beside the line from `start` to `end`,
// `tolerantPercent` wide, clamped to 0..10000.
Points BandCorners(const Point& start, const Point& end, LineCrossingDirection crossing,
                   int tolerantPercent);
// The first edge i (vertex i to i + 1 mod n) of `vertices` that `step`
// meets; -1 when none.
int EntryExitIndex(const Points& vertices, const LineSegment& step);

}  // namespace regionrules
