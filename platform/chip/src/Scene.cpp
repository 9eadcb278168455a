#include "Scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tavik::platform::chip {
namespace {

constexpr std::size_t kNoiseSize = 1 << 16;

class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed * 2654435761u + 0x9e3779b9u) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  int Between(int low, int high) { return low + static_cast<int>(Next() % (high - low + 1)); }

 private:
  uint32_t state_;
};

// Distinct, saturated colours as Y, Cb, Cr.
constexpr uint8_t kPalette[][3] = {
    {81, 90, 240},  {145, 54, 34},   {41, 240, 110},  {210, 16, 146},
    {170, 166, 16}, {106, 202, 222}, {235, 128, 128}, {16, 128, 128},
};

// Position on a path that bounces between 0 and span.
double Bounce(double position, double span) {
  if (span <= 0)
    return 0;
  const double period = 2 * span;
  double p = std::fmod(position, period);
  if (p < 0)
    p += period;
  return p <= span ? p : period - p;
}

// The output columns (or rows) whose source position lies in [from, to).
std::pair<int, int> Covered(const std::vector<int>& map, int from, int to) {
  const auto first = std::lower_bound(map.begin(), map.end(), from);
  const auto last = std::lower_bound(map.begin(), map.end(), to);
  return {static_cast<int>(first - map.begin()), static_cast<int>(last - map.begin())};
}

}  // namespace

void Image::Allocate(int w, int h, int margin_left, int margin_top) {
  width = w;
  height = h;
  left = margin_left;
  top = margin_top;
  pitch = w + 2 * margin_left;
  rows = h + 2 * margin_top;
  bytes.assign(static_cast<std::size_t>(pitch) * rows * 3 / 2, 0);
  // Margins read as black.
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(pitch) * rows, bytes.end(), 128);
}

Scene::Scene(const SensorDescription& sensor)
    : width_(static_cast<int>(sensor.width) & ~1), height_(static_cast<int>(sensor.height) & ~1),
      frame_rate_milli_hz_(sensor.frame_rate_milli_hz) {
  luma_.resize(static_cast<std::size_t>(width_) * height_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      // Soft tiles with a gentle ramp: texture for the encoder to work on,
      // none of it in the objects' colours.
      const int tile = ((x >> 5) ^ (y >> 5)) & 1;
      luma_[static_cast<std::size_t>(y) * width_ + x] =
          static_cast<uint8_t>(90 + 30 * tile + ((x + 2 * y) & 31));
    }
  }
  chroma_.resize(static_cast<std::size_t>(width_) * (height_ / 2));
  for (int y = 0; y < height_ / 2; ++y) {
    for (int x = 0; x < width_ / 2; ++x) {
      uint8_t* p = &chroma_[static_cast<std::size_t>(y) * width_ + 2 * x];
      p[0] = static_cast<uint8_t>(112 + 32 * x / std::max(1, width_ / 2));
      p[1] = static_cast<uint8_t>(112 + 32 * y / std::max(1, height_ / 2));
    }
  }
  Random random(sensor.scene_seed);
  noise_.resize(kNoiseSize);
  for (auto& n : noise_)
    n = static_cast<int8_t>(static_cast<int>(random.Next() % 7) - 3);
  for (unsigned int i = 0; i < sensor.scene_objects; ++i) {
    Mover m;
    // Sizes from a twentieth to a fifth of the picture, even.
    m.w = std::max(2, (width_ * random.Between(5, 20) / 100) & ~1);
    m.h = std::max(2, (height_ * random.Between(5, 20) / 100) & ~1);
    m.x = random.Between(0, std::max(0, width_ - m.w));
    m.y = random.Between(0, std::max(0, height_ - m.h));
    const double scale = width_ / 640.0;
    m.vx = random.Between(20, 120) * scale * (random.Next() & 1 ? 1 : -1);
    m.vy = random.Between(10, 80) * scale * (random.Next() & 1 ? 1 : -1);
    const auto& colour = kPalette[i % std::size(kPalette)];
    m.y_value = colour[0];
    m.cb = colour[1];
    m.cr = colour[2];
    movers_.push_back(m);
  }
  const auto period = sensor.scene_extra.find("script_period_s");
  if (period != sensor.scene_extra.end()) {
    const int seconds = std::atoi(period->second.c_str());
    if (seconds > 0 && seconds <= 3600) {
      script_period_ms_ = static_cast<uint32_t>(seconds) * 1000u;
    }
  }
  for (int i = 1; i <= 16; ++i) {
    const auto text = sensor.scene_extra.find("actor" + std::to_string(i));
    if (text == sensor.scene_extra.end()) {
      continue;
    }
    Actor a{};
    if (std::sscanf(text->second.c_str(), "%lf , %lf , %lf , %lf , %lf , %lf , %lf , %lf , %lf",
                    &a.t0, &a.x0, &a.y0, &a.t1, &a.x1, &a.y1, &a.t2, &a.w, &a.h) != 9 ||
        !(a.t0 >= 0 && a.t0 <= a.t1 && a.t1 <= a.t2) || !(a.w > 0 && a.h > 0)) {
      continue;
    }
    // Greys far from the background's, so the actors stand out in luma.
    a.y_value = static_cast<uint8_t>(i % 2 == 0 ? 230 : 25);
    a.cb = 128;
    a.cr = 128;
    actors_.push_back(a);
  }
}

std::vector<ObjectBox> Scene::Objects(uint32_t chip_ms) const {
  std::vector<ObjectBox> boxes;
  const double t = chip_ms / 1000.0;
  int id = 0;
  for (const auto& m : movers_) {
    const int x = static_cast<int>(Bounce(m.x + m.vx * t, width_ - m.w));
    const int y = static_cast<int>(Bounce(m.y + m.vy * t, height_ - m.h));
    boxes.push_back({id++, x, y, x + m.w, y + m.h, m.y_value, m.cb, m.cr});
  }
  const double in_period = (chip_ms % script_period_ms_) / 1000.0;
  for (const auto& a : actors_) {
    const int actor_id = id++;
    if (in_period < a.t0 || in_period >= a.t2) {
      continue;
    }
    const double f = in_period >= a.t1 || a.t1 <= a.t0 ? 1.0 : (in_period - a.t0) / (a.t1 - a.t0);
    const double px = a.x0 + (a.x1 - a.x0) * f;
    const double py = a.y0 + (a.y1 - a.y0) * f;
    const int x0 = std::clamp(static_cast<int>(px * width_ / 1000), 0, width_);
    const int y0 = std::clamp(static_cast<int>(py * height_ / 1000), 0, height_);
    const int x1 = std::clamp(static_cast<int>((px + a.w) * width_ / 1000), 0, width_);
    const int y1 = std::clamp(static_cast<int>((py + a.h) * height_ / 1000), 0, height_);
    if (x1 > x0 && y1 > y0) {
      boxes.push_back({actor_id, x0, y0, x1, y1, a.y_value, a.cb, a.cr});
    }
  }
  return boxes;
}

void Scene::Render(uint32_t chip_ms, const Window& window, const std::vector<Region>& regions,
                   Image& out) const {
  const int w = out.width;
  const int h = out.height;
  if (w <= 0 || h <= 0 || window.width <= 0 || window.height <= 0)
    return;
  std::vector<int> xs(w), ys(h);
  for (int u = 0; u < w; ++u)
    xs[u] = std::min(width_ - 1, window.x + static_cast<int>(int64_t{u} * window.width / w));
  for (int v = 0; v < h; ++v)
    ys[v] = std::min(height_ - 1, window.y + static_cast<int>(int64_t{v} * window.height / h));

  // Noise moves with every frame (33 ms apart at 30 Hz) but repeats exactly
  // for the same chip time.
  const std::size_t frame_offset = (chip_ms / 8u) * 7919u;
  for (int v = 0; v < h; ++v) {
    const uint8_t* src = &luma_[static_cast<std::size_t>(ys[v]) * width_];
    uint8_t* dst = out.Luma(v);
    std::size_t n = (frame_offset + static_cast<std::size_t>(v) * 1031u) % kNoiseSize;
    for (int u = 0; u < w; ++u) {
      dst[u] = static_cast<uint8_t>(src[xs[u]] + noise_[n]);
      n = (n + 31) & (kNoiseSize - 1);
    }
  }
  for (int v = 0; v < h / 2; ++v) {
    const uint8_t* src = &chroma_[static_cast<std::size_t>(ys[2 * v] / 2) * width_];
    uint8_t* dst = out.Chroma(v);
    for (int u = 0; u < w / 2; ++u) {
      const int sx = xs[2 * u] / 2;
      dst[2 * u] = src[2 * sx];
      dst[2 * u + 1] = src[2 * sx + 1];
    }
  }

  auto paint = [&](int x0, int y0, int x1, int y1, uint8_t luma, uint8_t cb, uint8_t cr) {
    const auto [u0, u1] = Covered(xs, x0, x1);
    const auto [v0, v1] = Covered(ys, y0, y1);
    for (int v = v0; v < v1; ++v)
      std::fill(out.Luma(v) + u0, out.Luma(v) + u1, luma);
    for (int v = (v0 + 1) / 2; v < (v1 + 1) / 2; ++v) {
      uint8_t* c = out.Chroma(v);
      for (int u = (u0 + 1) / 2; u < (u1 + 1) / 2; ++u) {
        c[2 * u] = cb;
        c[2 * u + 1] = cr;
      }
    }
  };
  for (const auto& box : Objects(chip_ms))
    paint(box.x0, box.y0, box.x1, box.y1, box.y, box.cb, box.cr);
  for (const auto& r : regions) {
    if (!r.enabled)
      continue;
    const int x0 = static_cast<int>(int64_t{std::min(r.x0, r.x1)} * width_ / 1000);
    const int x1 = static_cast<int>(int64_t{std::max(r.x0, r.x1)} * width_ / 1000);
    const int y0 = static_cast<int>(int64_t{std::min(r.y0, r.y1)} * height_ / 1000);
    const int y1 = static_cast<int>(int64_t{std::max(r.y0, r.y1)} * height_ / 1000);
    paint(x0, y0, x1, y1, r.luma, r.cb, r.cr);
  }
}

}  // namespace tavik::platform::chip
