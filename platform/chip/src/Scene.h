#pragma once

#include <cstdint>
#include <vector>

#include "chip/ChipInspection.h"
#include "tavik/platform/SensorDescription.h"

namespace tavik::platform::chip {

// An NV12 picture: a luma plane of pitch x height bytes, then height / 2 rows
// of interleaved Cb, Cr pairs of pitch bytes. `top` and `left` leave a margin
// around the picture within the planes (the decoder's padded pictures).
struct Image {
  int width = 0;
  int height = 0;
  int pitch = 0;
  int rows = 0;  // luma rows in the plane, height plus margins
  int top = 0;   // luma rows above the picture
  int left = 0;  // bytes left of the picture
  std::vector<uint8_t> bytes;

  void Allocate(int w, int h, int margin_left = 0, int margin_top = 0);
  uint8_t* Luma(int y) { return bytes.data() + static_cast<std::size_t>(top + y) * pitch + left; }
  uint8_t* Chroma(int y2) {
    return bytes.data() + static_cast<std::size_t>(rows) * pitch +
           static_cast<std::size_t>(top / 2 + y2) * pitch + left;
  }
  const uint8_t* Luma(int y) const { return const_cast<Image*>(this)->Luma(y); }
  const uint8_t* Chroma(int y2) const { return const_cast<Image*>(this)->Chroma(y2); }
};

// A window-blanking region in tenths of a percent of the sensor.
struct Region {
  bool enabled = false;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint8_t luma = 0, cr = 0, cb = 0;
};

// A crop window in sensor pixels.
struct Window {
  int x = 0, y = 0, width = 0, height = 0;
};

// The synthetic scene the simulated sensor sees: a textured background, mild
// noise and moving solid objects, all a function of the chip time, so that
// every run of the same description draws the same pictures. Immutable after
// construction; thread-safe.
//
// Besides the bouncing objects ("objects" of the [scene] section), the
// description may script actors for analytics on a fixed timetable that
// repeats every "script_period_s" seconds (default 60):
//   actorN = T0, X0, Y0, T1, X1, Y1, T2, W, H
// The actor (W x H, thousandths of the picture) appears at T0 seconds into
// the period at (X0, Y0) (its top left corner, thousandths), moves in a
// straight line to (X1, Y1), arriving at T1, stays there until T2 and then
// vanishes. A description that cannot be read leaves the actor out.
class Scene {
 public:
  explicit Scene(const SensorDescription& sensor);

  int Width() const { return width_; }
  int Height() const { return height_; }
  unsigned int FrameRateMilliHz() const { return frame_rate_milli_hz_; }
  std::vector<ObjectBox> Objects(uint32_t chip_ms) const;
  // Draws the window of the scene at chip_ms into `out` (its size is the
  // output size), with the enabled regions painted in before scaling.
  void Render(uint32_t chip_ms, const Window& window, const std::vector<Region>& regions,
              Image& out) const;

 private:
  struct Mover {
    int w, h;
    double x, y, vx, vy;  // start position (pixels) and speed (pixels per second)
    uint8_t y_value, cb, cr;
  };
  int width_;
  int height_;
  unsigned int frame_rate_milli_hz_;
  std::vector<uint8_t> luma_;    // width x height
  std::vector<uint8_t> chroma_;  // (width / 2) x (height / 2) Cb, Cr pairs
  std::vector<int8_t> noise_;
  struct Actor {
    double t0, x0, y0, t1, x1, y1, t2, w, h;  // seconds and thousandths
    uint8_t y_value, cb, cr;
  };
  std::vector<Mover> movers_;
  std::vector<Actor> actors_;
  uint32_t script_period_ms_ = 60000;
};

}  // namespace tavik::platform::chip
