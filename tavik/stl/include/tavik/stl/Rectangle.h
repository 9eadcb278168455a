#pragma once

#include "tavik/stl/Point.h"

namespace tavik::stl {

// A rectangle given by its upper-left corner and its size. Right() and Bottom()
// are exclusive: a fill covers Left() <= x < Right() and Top() <= y < Bottom().
// Sums are reduced to T (they wrap), as the corners are values of T.
template <typename T>
class Rectangle {
 public:
  Rectangle() : x_(0), y_(0), width_(0), height_(0) {}
  Rectangle(const T& x, const T& y, const T& width, const T& height)
      : x_(x), y_(y), width_(width), height_(height) {}

  T X() const { return x_; }
  T Y() const { return y_; }
  T Left() const { return x_; }
  T Top() const { return y_; }
  T Width() const { return width_; }
  T Height() const { return height_; }
  T Right() const { return static_cast<T>(x_ + width_); }
  T Bottom() const { return static_cast<T>(y_ + height_); }

  Point<T> UL() const { return Point<T>(x_, y_); }
  Point<T> UR() const { return Point<T>(Right(), y_); }
  Point<T> LR() const { return Point<T>(Right(), Bottom()); }
  Point<T> LL() const { return Point<T>(x_, Bottom()); }

 private:
  T x_;
  T y_;
  T width_;
  T height_;
};

}  // namespace tavik::stl
