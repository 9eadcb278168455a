#include "tavik/draw/FrameBuffer.h"

#include <algorithm>
#include <stdexcept>

#include "tavik/draw/BayerFrameBuffer.h"
#include "tavik/draw/I444FrameBuffer.h"
#include "tavik/draw/I565FrameBuffer.h"
#include "tavik/draw/ICYC422FrameBuffer.h"
#include "tavik/draw/IYCY422FrameBuffer.h"
#include "tavik/draw/RegionFrameBuffer.h"

namespace tavik::draw {

FrameBuffer* FrameBuffer::CreateFrameBuffer(const FrameBufferFormat& format,
                                            const Color::ColorSpace& cs, const Dimension& size) {
  switch (format) {
    case kBayer:
      return new BayerFrameBuffer(cs, size);
    case kIYCY422:
      return new IYCY422FrameBuffer(cs, size);
    case kICYC422:
      return new ICYC422FrameBuffer(cs, size);
    case kI444:
      return new I444FrameBuffer(cs, size);
    case kI565:
      return new I565FrameBuffer(cs, size);
    case kRegion:
      return new RegionFrameBuffer(cs, size);
  }
  return nullptr;
}

FrameBuffer::~FrameBuffer() = default;

void FrameBuffer::SetAlphaBuffer(void*, UINT32) {
  throw std::runtime_error("NOT IMPLEMENTED");
}

bool FrameBuffer::FastBltAlphaMask(const Color&, unsigned char*,
                                   const tavik::stl::Rectangle<short>&) {
  return false;
}

bool FrameBuffer::FastFillRect(const Brush&, const tavik::stl::Rectangle<short>&) {
  return false;
}

FrameBuffer::Clip FrameBuffer::ClipRect(const tavik::stl::Rectangle<short>& rect,
                                        const Dimension& size) {
  Clip c{false, rect.X(), rect.Y(), 0, 0};
  if (c.x < 0 || c.y < 0) {
    return c;
  }
  c.valid = true;
  c.w = std::min<int>(rect.Width(), size.Width() - c.x);
  c.h = std::min<int>(rect.Height(), size.Height() - c.y);
  return c;
}

}  // namespace tavik::draw
