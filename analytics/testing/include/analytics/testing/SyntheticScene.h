#pragma once

#include <cstdint>
#include <vector>

namespace analytics::testing {

// A box in pixels: left, top, width, height.
struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Box&) const = default;
};

// Where an object enters the frame from.
enum class Edge { kLeft, kRight, kTop, kBottom };

// An object of the scene: it appears at `appear_ms` just outside `edge`, at
// `offset` pixels along that edge, moves into the frame with `speed` pixels
// per second of scene time, stops after `move_ms` of moving for `stop_ms`,
// then moves on until it has left. Its surface has a texture of its own
// around the background's mean plus `contrast`.
struct SceneObject {
  Edge edge = Edge::kLeft;
  int offset = 0;
  int width = 16;
  int height = 16;
  double speed = 100.0;
  std::int64_t appear_ms = 0;
  std::int64_t move_ms = 1LL << 40;
  std::int64_t stop_ms = 0;
  int contrast = 60;
  std::uint32_t texture_seed = 1;
};

// One frame: "S420" (NV12, pitch = width): width x height luminance bytes,
// then width x height / 2 interleaved U, V bytes.
struct SceneFrame {
  std::vector<std::uint8_t> data;
  std::uint64_t time_ms = 0;
  // The visible part of every object in the frame, in the order added.
  std::vector<Box> truth;
  const std::uint8_t* Luma() const { return data.data(); }
};

// Renders a deterministic scene for engine tests and benchmarks: a textured
// background, per-frame sensor noise, moving and stopping objects, a global
// lighting ramp or step, a covered lens and solid window-blanking regions.
// Scene time runs at the frame interval the test chooses, from a clock that
// starts far from 0. Width and height are even. One thread at a time.
class SyntheticScene {
 public:
  static constexpr std::uint64_t kDefaultStartMs = 1'000'000'000'000ULL;

  SyntheticScene(int width, int height, std::uint32_t seed);

  void SetFrameInterval(std::uint32_t milliseconds) { interval_ms_ = milliseconds; }
  void SetStartTime(std::uint64_t milliseconds) { start_ms_ = milliseconds; }
  // Noise added to every pixel of every frame: uniform in [-amplitude, amplitude].
  void SetNoise(int amplitude) { noise_ = amplitude; }
  void AddObject(const SceneObject& object) { objects_.push_back(object); }
  // The light changes by `delta` grey levels, linearly from `from_ms` to
  // `to_ms` after the start (from_ms == to_ms: a step).
  void SetLighting(std::int64_t from_ms, std::int64_t to_ms, int delta);
  // From `from_ms` to `to_ms` after the start the frame is flat `level`.
  void CoverLens(std::int64_t from_ms, std::int64_t to_ms, std::uint8_t level);
  // A solid region in the given colour, drawn over everything.
  void AddBlankingRegion(const Box& box, std::uint8_t y, std::uint8_t u, std::uint8_t v);

  // The next frame; the first is at the start time.
  SceneFrame Next();
  // The frame at `elapsed_ms` after the start, without advancing.
  SceneFrame At(std::int64_t elapsed_ms) const;
  // The background texture without noise or lighting.
  const std::vector<std::uint8_t>& Background() const { return background_; }
  // Where an object is at `elapsed_ms` (its box may lie partly outside).
  Box ObjectBox(const SceneObject& object, std::int64_t elapsed_ms) const;

  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  struct Blanking {
    Box box;
    std::uint8_t y, u, v;
  };

  int width_;
  int height_;
  std::uint32_t seed_;
  std::vector<std::uint8_t> background_;
  std::vector<SceneObject> objects_;
  std::vector<Blanking> blanking_;
  std::uint32_t interval_ms_ = 40;
  std::uint64_t start_ms_ = kDefaultStartMs;
  std::uint64_t frame_index_ = 0;
  int noise_ = 0;
  std::int64_t light_from_ms_ = 0;
  std::int64_t light_to_ms_ = 0;
  int light_delta_ = 0;
  std::int64_t cover_from_ms_ = -1;
  std::int64_t cover_to_ms_ = -1;
  std::uint8_t cover_level_ = 0;
};

}  // namespace analytics::testing
