#pragma once

namespace tavik::stl {

// A point of a raster; y grows downwards. A plain value.
template <typename T>
class Point {
 public:
  Point() : x_(0), y_(0) {}
  Point(const T& x, const T& y) : x_(x), y_(y) {}

  T X() const { return x_; }
  T Y() const { return y_; }
  void SetX(T x) { x_ = x; }
  void SetY(T y) { y_ = y; }

  bool operator==(const Point&) const = default;

 private:
  T x_;
  T y_;
};

}  // namespace tavik::stl
