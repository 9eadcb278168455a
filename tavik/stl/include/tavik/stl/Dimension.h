#pragma once

#include <cstdint>

namespace tavik::stl {

// A width and a height. A plain value.
template <typename T>
class Dimension {
 public:
  Dimension() : width_(0), height_(0) {}
  Dimension(const T& width, const T& height) : width_(width), height_(height) {}

  T Width() const { return width_; }
  T Height() const { return height_; }
  // The product in 32 bits, not reduced to T.
  std::int32_t Area() const {
    return static_cast<std::int32_t>(width_) * static_cast<std::int32_t>(height_);
  }

  bool operator==(const Dimension&) const = default;

 private:
  T width_;
  T height_;
};

}  // namespace tavik::stl
