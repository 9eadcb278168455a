#include "tavik/draw/I444FrameBuffer.h"

#include <cassert>

namespace tavik::draw {

I444FrameBuffer::I444FrameBuffer(const Color::ColorSpace& cs, const Dimension& size)
    : FrameBuffer(kI444, cs), size_(size) {
  if (size.Area() != 0) {
    pitch_ = 3 * size.Width();
    owned_ = std::make_unique<unsigned char[]>(static_cast<std::size_t>(pitch_) * size.Height());
    storage_ = owned_.get();
  }
}

I444FrameBuffer::~I444FrameBuffer() = default;

void I444FrameBuffer::SetBuffer(void* pbuf, Dimension size, UINT32 bpl) {
  assert((size.Height() > 0) && (size.Width() > 0) && (bpl > 0));
  assert(size.Width() * 3 <= static_cast<INT32>(bpl));
  assert(pbuf != nullptr);
  owned_.reset();
  storage_ = static_cast<unsigned char*>(pbuf);
  pitch_ = static_cast<INT32>(bpl);
  size_ = size;
}

void I444FrameBuffer::SetPixel(const Color& color, int x, int y) {
  if (x < 0 || y < 0 || x >= size_.Width() || y >= size_.Height() || storage_ == nullptr) {
    return;
  }
  unsigned char* p = storage_ + static_cast<std::ptrdiff_t>(y) * pitch_ + 3 * x;
  const short c[3] = {color.C1(), color.C2(), color.C3()};
  const bool blend = color.A() != 255 && !opaque_;
  for (int i = 0; i < 3; ++i) {
    p[i] = static_cast<unsigned char>(blend ? Blend(c[i], p[i], color.A()) : c[i]);
  }
}

void I444FrameBuffer::GetPixel(Color& color, int x, int y) {
  if (x < 0 || y < 0 || x >= size_.Width() || y >= size_.Height() || storage_ == nullptr) {
    return;
  }
  const unsigned char* p = storage_ + static_cast<std::ptrdiff_t>(y) * pitch_ + 3 * x;
  color.SetC1(p[0]);
  color.SetC2(p[1]);
  color.SetC3(p[2]);
}

bool I444FrameBuffer::FastBltAlphaMask(const Color& color, unsigned char* mask,
                                       const tavik::stl::Rectangle<short>& rect) {
  const Clip c = ClipRect(rect, size_);
  if (!c.valid) {
    return false;
  }
  if (c.w <= 0 || c.h <= 0) {
    return true;
  }
  if (storage_ == nullptr) {
    return false;
  }
  const short comp[3] = {color.C1(), color.C2(), color.C3()};
  for (int i = 0; i < c.h; ++i) {
    unsigned char* p = storage_ + static_cast<std::ptrdiff_t>(c.y + i) * pitch_ + 3 * c.x;
    const unsigned char* m = mask + static_cast<std::ptrdiff_t>(i) * rect.Width();
    for (int k = 0; k < c.w; ++k, p += 3) {
      const int weight = m[k] + 1;
      for (int j = 0; j < 3; ++j) {
        p[j] = static_cast<unsigned char>(Blend(comp[j], p[j], weight));
      }
    }
  }
  return true;
}

}  // namespace tavik::draw
