#pragma once

#include "tavik/draw/Packed422FrameBuffer.h"

namespace tavik::draw {

// 4:2:2 pairs laid out as "ICYC" (luma even, Cb, luma odd, Cr at byte offsets 1,0,3,2).
class ICYC422FrameBuffer : public Packed422FrameBuffer {
 public:
  ICYC422FrameBuffer(const Color::ColorSpace& cs, const Dimension& size)
      : Packed422FrameBuffer(kICYC422, cs, size, Layout{1, 0, 3, 2}) {}
};

}  // namespace tavik::draw
