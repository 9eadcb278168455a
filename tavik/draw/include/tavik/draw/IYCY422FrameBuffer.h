#pragma once

#include "tavik/draw/Packed422FrameBuffer.h"

namespace tavik::draw {

// 4:2:2 pairs laid out as "IYCY" (luma even, Cb, luma odd, Cr at byte offsets 0,1,2,3).
class IYCY422FrameBuffer : public Packed422FrameBuffer {
 public:
  IYCY422FrameBuffer(const Color::ColorSpace& cs, const Dimension& size)
      : Packed422FrameBuffer(kIYCY422, cs, size, Layout{0, 1, 2, 3}) {}
};

}  // namespace tavik::draw
