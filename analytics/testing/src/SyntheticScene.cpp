#include "analytics/testing/SyntheticScene.h"

#include <algorithm>
#include <cmath>

namespace analytics::testing {
namespace {

std::uint32_t Hash(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  std::uint32_t h =
      a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

// Smooth value noise: random values on a grid of `cell` pixels, blended
// bilinearly, in [0, 1).
double ValueNoise(std::uint32_t seed, int x, int y, int cell) {
  const int gx = x / cell, gy = y / cell;
  const double fx = static_cast<double>(x % cell) / cell, fy = static_cast<double>(y % cell) / cell;
  auto at = [&](int i, int j) {
    return (Hash(seed, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)) & 0xFFFF) /
           65536.0;
  };
  const double top = at(gx, gy) * (1 - fx) + at(gx + 1, gy) * fx;
  const double bottom = at(gx, gy + 1) * (1 - fx) + at(gx + 1, gy + 1) * fx;
  return top * (1 - fy) + bottom * fy;
}

std::uint8_t Clamp(int value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

}  // namespace

SyntheticScene::SyntheticScene(int width, int height, std::uint32_t seed)
    : width_(width),
      height_(height),
      seed_(seed),
      background_(static_cast<size_t>(width) * static_cast<size_t>(height)) {
  // Two octaves: large patches and fine grain, between 50 and 170.
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const double v = 0.65 * ValueNoise(seed_, x, y, 24) + 0.35 * ValueNoise(seed_ + 1, x, y, 5);
      background_[static_cast<size_t>(y) * width_ + x] = Clamp(50 + static_cast<int>(v * 120));
    }
  }
}

void SyntheticScene::SetLighting(std::int64_t from_ms, std::int64_t to_ms, int delta) {
  light_from_ms_ = from_ms;
  light_to_ms_ = std::max(from_ms, to_ms);
  light_delta_ = delta;
}

void SyntheticScene::CoverLens(std::int64_t from_ms, std::int64_t to_ms, std::uint8_t level) {
  cover_from_ms_ = from_ms;
  cover_to_ms_ = to_ms;
  cover_level_ = level;
}

void SyntheticScene::AddBlankingRegion(const Box& box, std::uint8_t y, std::uint8_t u,
                                       std::uint8_t v) {
  blanking_.push_back({box, y, u, v});
}

Box SyntheticScene::ObjectBox(const SceneObject& o, std::int64_t elapsed_ms) const {
  std::int64_t moving = elapsed_ms - o.appear_ms;
  if (moving > o.move_ms) {
    moving = std::max(o.move_ms, moving - o.stop_ms);
  }
  const int distance = static_cast<int>(std::floor(o.speed * static_cast<double>(moving) / 1000.0));
  Box b{0, 0, o.width, o.height};
  switch (o.edge) {
    case Edge::kLeft:
      b.x = -o.width + distance;
      b.y = o.offset;
      break;
    case Edge::kRight:
      b.x = width_ - distance;
      b.y = o.offset;
      break;
    case Edge::kTop:
      b.x = o.offset;
      b.y = -o.height + distance;
      break;
    case Edge::kBottom:
      b.x = o.offset;
      b.y = height_ - distance;
      break;
  }
  return b;
}

SceneFrame SyntheticScene::Next() {
  SceneFrame frame = At(static_cast<std::int64_t>(frame_index_ * interval_ms_));
  ++frame_index_;
  return frame;
}

SceneFrame SyntheticScene::At(std::int64_t elapsed_ms) const {
  SceneFrame frame;
  frame.time_ms = start_ms_ + static_cast<std::uint64_t>(elapsed_ms);
  const size_t size = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  frame.data.assign(size + size / 2, 128);
  std::uint8_t* luma = frame.data.data();

  int light = 0;
  if (elapsed_ms >= light_to_ms_) {
    light = light_delta_;
  } else if (elapsed_ms > light_from_ms_) {
    light = static_cast<int>(light_delta_ * (elapsed_ms - light_from_ms_) /
                             (light_to_ms_ - light_from_ms_));
  }
  const bool covered = elapsed_ms >= cover_from_ms_ && elapsed_ms < cover_to_ms_;
  if (covered) {
    std::fill(luma, luma + size, cover_level_);
  } else {
    for (size_t i = 0; i < size; ++i)
      luma[i] = Clamp(background_[i] + light);
    for (const SceneObject& o : objects_) {
      if (elapsed_ms < o.appear_ms)
        continue;
      const Box b = ObjectBox(o, elapsed_ms);
      const int x0 = std::max(0, b.x), y0 = std::max(0, b.y);
      const int x1 = std::min(width_, b.x + b.width), y1 = std::min(height_, b.y + b.height);
      if (x0 >= x1 || y0 >= y1)
        continue;
      frame.truth.push_back({x0, y0, x1 - x0, y1 - y0});
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          // The texture moves with the object.
          const double t = ValueNoise(o.texture_seed, x - b.x, y - b.y, 4);
          luma[static_cast<size_t>(y) * width_ + x] =
              Clamp(110 + o.contrast + static_cast<int>((t - 0.5) * 40) + light);
        }
      }
    }
    if (noise_ > 0) {
      const std::uint32_t frame_seed = static_cast<std::uint32_t>(elapsed_ms) * 2654435761u;
      for (size_t i = 0; i < size; ++i) {
        const std::uint32_t h = Hash(seed_ ^ frame_seed, static_cast<std::uint32_t>(i), 7);
        const int n = static_cast<int>(h % static_cast<std::uint32_t>(2 * noise_ + 1)) - noise_;
        luma[i] = Clamp(luma[i] + n);
      }
    }
  }
  std::uint8_t* chroma = luma + size;
  for (const Blanking& r : blanking_) {
    const int x0 = std::max(0, r.box.x), y0 = std::max(0, r.box.y);
    const int x1 = std::min(width_, r.box.x + r.box.width);
    const int y1 = std::min(height_, r.box.y + r.box.height);
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        luma[static_cast<size_t>(y) * width_ + x] = r.y;
        const size_t c = static_cast<size_t>(y / 2) * width_ + static_cast<size_t>(x / 2) * 2;
        chroma[c] = r.u;
        chroma[c + 1] = r.v;
      }
    }
  }
  return frame;
}

}  // namespace analytics::testing
