#include "regionrules/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace regionrules {
namespace {

constexpr double kPi = 3.14159265;  // the rules' own constant, not full precision

double Angle(int dx, int dy) {
  return std::atan(static_cast<double>(dy) / static_cast<double>(dx)) * 180.0 / kPi;
}

int Clamp(int value) { return std::clamp(value, 0, 10000); }

}  // namespace

bool inpoly(const std::vector<Point>& poly, int npoints, unsigned int xt, unsigned int yt) {
  if (npoints < 3 || static_cast<size_t>(npoints) > poly.size()) {
    return false;
  }
  bool inside = false;
  unsigned int xold = static_cast<unsigned>(poly[static_cast<size_t>(npoints - 1)].X());
  unsigned int yold = static_cast<unsigned>(poly[static_cast<size_t>(npoints - 1)].Y());
  for (int i = 0; i < npoints; ++i) {
    const unsigned int xnew = static_cast<unsigned>(poly[static_cast<size_t>(i)].X());
    const unsigned int ynew = static_cast<unsigned>(poly[static_cast<size_t>(i)].Y());
    unsigned int x1, y1, x2, y2;
    if (xnew > xold) {
      x1 = xold;
      y1 = yold;
      x2 = xnew;
      y2 = ynew;
    } else {
      x1 = xnew;
      y1 = ynew;
      x2 = xold;
      y2 = yold;
    }
    // Products as signed 32-bit numbers (wrapping like the unsigned values).
    const std::int32_t left = static_cast<std::int32_t>((yt - y1) * (x2 - x1));
    const std::int32_t right = static_cast<std::int32_t>((y2 - y1) * (xt - x1));
    if ((xnew < xt) == (xt <= xold) && left < right) {
      inside = !inside;
    }
    xold = xnew;
    yold = ynew;
  }
  return inside;
}

bool LineSegment::Cross(const LineSegment& other_line, bool& isLeftToRight) const {
  const std::int32_t x1 = m_begin.X(), y1 = m_begin.Y(), x2 = m_end.X(), y2 = m_end.Y();
  const std::int32_t x3 = other_line.m_begin.X(), y3 = other_line.m_begin.Y();
  const std::int32_t x4 = other_line.m_end.X(), y4 = other_line.m_end.Y();
  // 32-bit arithmetic, exact on the 0..10000 scale; coordinates far outside
  // it (a damaged record, a strange profile) wrap instead of overflowing.
  auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
  auto s32 = [](std::uint32_t v) { return static_cast<std::int32_t>(v); };
  const std::int32_t denom =
      s32((u(y4) - u(y3)) * (u(x2) - u(x1)) - (u(x4) - u(x3)) * (u(y2) - u(y1)));
  const std::int32_t na =
      s32((u(x4) - u(x3)) * (u(y1) - u(y3)) - (u(y4) - u(y3)) * (u(x1) - u(x3)));
  const std::int32_t nb =
      s32((u(x2) - u(x1)) * (u(y1) - u(y3)) - (u(y2) - u(y1)) * (u(x1) - u(x3)));
  bool meet;
  if (denom != 0) {
    const float ua = static_cast<float>(na) / static_cast<float>(denom);
    const float ub = static_cast<float>(nb) / static_cast<float>(denom);
    meet = ua >= 0.0f && ua <= 1.0f && ub >= 0.0f && ub <= 1.0f;
  } else {
    meet = na == 0 && nb == 0;
  }
  if (meet && isLeftToRight) {
    if (x1 == x2) {
      isLeftToRight = x3 < x4;
    } else if (y1 == y2) {
      isLeftToRight = y4 < y3;
    } else {
      const float m = static_cast<float>(y2 - y1) / static_cast<float>(x2 - x1);
      const float ye = static_cast<float>(x4) * m + (static_cast<float>(y2) - static_cast<float>(x2) * m);
      const float diff = ye - static_cast<float>(y4);
      isLeftToRight = (m < 0 && diff < 0) || (m > 0 && diff > 0);
    }
  }
  return meet;
}

Direction ConvertDirection(int dir) {
  switch (dir) {
    case 1:
      return analytics::userdata::East;
    case 2:
      return analytics::userdata::NorthEast;
    case 3:
      return analytics::userdata::North;
    case 4:
      return analytics::userdata::NorthWest;
    case 5:
      return analytics::userdata::West;
    case 6:
      return analytics::userdata::SouthWest;
    case 7:
      return analytics::userdata::South;
    case 8:
      return analytics::userdata::SouthEast;
    default:
      return analytics::userdata::Any;
  }
}

bool IsDirectionViolated(int dx, int dy, Direction dir) {
  using namespace analytics::userdata;
  if (dx == 0) {
    return (dy > 0 && dir == South) || (dy < 0 && dir == North);
  }
  const double a = Angle(dx, dy);
  if (dx > 0) {
    switch (dir) {
      case North:
        return a <= -30;
      case NorthEast:
        return a > -80 && a < -10;
      case East:
        return a >= -60 && a <= 60;
      case SouthEast:
        return a > 10 && a < 80;
      case South:
        return a >= 30;
      default:
        return false;
    }
  }
  switch (dir) {
    case South:
      return a <= -30;
    case SouthWest:
      return a > -80 && a < -10;
    case West:
      return a >= -60 && a <= 60;
    case NorthWest:
      return a > 10 && a < 80;
    case North:
      return a > 30;
    default:
      return false;
  }
}

LineCrossingDirection CalculateCrossingDirection(int dx, int dy, Direction alarmedDirection) {
  using namespace analytics::userdata;
  if (alarmedDirection == Any) {
    return kAnyDirection;
  }
  if (dx == 0) {
    if (dy == 0) {
      return kInvalidDirection;
    }
    switch (alarmedDirection) {
      case West:
      case NorthWest:
      case SouthWest:
        return kRightToLeft;
      case East:
      case NorthEast:
      case SouthEast:
        return kLeftToRight;
      default:
        return kInvalidDirection;
    }
  }
  if (dy == 0) {
    switch (alarmedDirection) {
      case South:
      case SouthEast:
      case SouthWest:
        return kRightToLeft;
      case North:
      case NorthEast:
      case NorthWest:
        return kLeftToRight;
      default:
        return kInvalidDirection;
    }
  }
  if (alarmedDirection == East) {
    return kLeftToRight;
  }
  if (alarmedDirection == West) {
    return kRightToLeft;
  }
  const double a = Angle(dx, dy);
  if ((a == -45 && (alarmedDirection == NorthEast || alarmedDirection == SouthWest)) ||
      (a == 45 && (alarmedDirection == SouthEast || alarmedDirection == NorthWest))) {
    return kInvalidDirection;
  }
  int column = 0;
  if (a > -45 && a < 0) {
    column = 1;
  } else if (a > 0 && a < 45) {
    column = 2;
  } else if (a > 45 && a < 90) {
    column = 3;
  }
  constexpr LineCrossingDirection L = kLeftToRight;
  constexpr LineCrossingDirection R = kRightToLeft;
  static const LineCrossingDirection kTable[8][4] = {
      {R, R, L, L},  // North
      {L, R, L, L},  // NorthEast
      {L, L, L, L},  // East
      {L, L, R, L},  // SouthEast
      {L, L, R, R},  // South
      {R, L, R, R},  // SouthWest
      {R, R, R, R},  // West
      {R, R, L, R},  // NorthWest
  };
  return kTable[alarmedDirection][column];
}

Points BandCorners(const Point& s, const Point& e, LineCrossingDirection crossing,
                   int tolerantPercent) {
  const int t = tolerantPercent * 10000 / 100;
  const int h = t / 2;
  auto p = [](int x, int y) { return Point(Clamp(x), Clamp(y)); };
  const bool horizontal = s.Y() == e.Y() && s.X() != e.X();
  if (horizontal) {
    switch (crossing) {
      case kLeftToRight:
        return {p(s.X(), s.Y()), p(e.X(), e.Y()), p(e.X(), e.Y() - t), p(s.X(), s.Y() - t)};
      case kRightToLeft:
        return {p(s.X(), s.Y()), p(e.X(), e.Y()), p(e.X(), e.Y() + t), p(s.X(), s.Y() + t)};
      default:
        return {p(s.X(), s.Y() - h), p(e.X(), e.Y() - h), p(e.X(), e.Y() + h),
                p(s.X(), s.Y() + h)};
    }
  }
  switch (crossing) {
    case kLeftToRight:
      return {p(s.X(), s.Y()), p(e.X(), e.Y()), p(e.X() + t, e.Y()), p(s.X() + t, s.Y())};
    case kRightToLeft:
      return {p(s.X(), s.Y()), p(e.X(), e.Y()), p(e.X() - t, e.Y()), p(s.X() - t, s.Y())};
    default:
      return {p(s.X() + h, s.Y()), p(e.X() + h, e.Y()), p(e.X() - h, e.Y()), p(s.X() - h, s.Y())};
  }
}

int EntryExitIndex(const Points& vertices, const LineSegment& step) {
  const size_t n = vertices.size();
  for (size_t i = 0; i < n; ++i) {
    bool side = false;
    const LineSegment edge(vertices[i], vertices[(i + 1) % n]);
    if (edge.Cross(step, side)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace regionrules
