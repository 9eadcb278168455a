#include "tavik/draw/Packed422FrameBuffer.h"

#include <cassert>

namespace tavik::draw {

Packed422FrameBuffer::Packed422FrameBuffer(FrameBufferFormat format, const Color::ColorSpace& cs,
                                           const Dimension& size, Layout layout)
    : FrameBuffer(format, cs), layout_(layout), size_(size) {
  if (size.Area() != 0) {
    pitch_ = 2 * size.Width();
    // Two spare bytes: with an odd width the last pixel's pair reaches past
    // the row, and on the last row past the pixels.
    owned_ =
        std::make_unique<unsigned char[]>(static_cast<std::size_t>(pitch_) * size.Height() + 2);
    storage_ = owned_.get();
  }
}

Packed422FrameBuffer::~Packed422FrameBuffer() = default;

void Packed422FrameBuffer::SetBuffer(void* pbuf, Dimension size, UINT32 bpl) {
  assert((size.Height() > 0) && (size.Width() > 0) && (bpl > 0));
  assert(size.Width() * 2 <= static_cast<INT32>(bpl));
  assert(pbuf != nullptr);
  owned_.reset();
  storage_ = static_cast<unsigned char*>(pbuf);
  pitch_ = static_cast<INT32>(bpl);
  size_ = size;
}

void Packed422FrameBuffer::SetPixel(const Color& color, int x, int y) {
  if (x < 0 || y < 0 || x >= size_.Width() || y >= size_.Height() || storage_ == nullptr) {
    return;
  }
  unsigned char* p = Pair(x, y);
  const int luma = (x & 1) == 0 ? layout_.luma0 : layout_.luma1;
  if (color.A() != 255 && !opaque_) {
    const int a = color.A();
    p[luma] = static_cast<unsigned char>(Blend(color.C1(), p[luma], a));
    p[layout_.cb] = static_cast<unsigned char>(Blend(color.C2(), p[layout_.cb], a));
    p[layout_.cr] = static_cast<unsigned char>(Blend(color.C3(), p[layout_.cr], a));
  } else {
    p[luma] = static_cast<unsigned char>(color.C1());
    p[layout_.cb] = static_cast<unsigned char>(color.C2());
    p[layout_.cr] = static_cast<unsigned char>(color.C3());
  }
}

void Packed422FrameBuffer::GetPixel(Color& color, int x, int y) {
  if (x < 0 || y < 0 || x >= size_.Width() || y >= size_.Height() || storage_ == nullptr) {
    return;
  }
  const unsigned char* p = Pair(x, y);
  color.SetC1(p[(x & 1) == 0 ? layout_.luma0 : layout_.luma1]);
  color.SetC2(p[layout_.cb]);
  color.SetC3(p[layout_.cr]);
}

bool Packed422FrameBuffer::FastFillRect(const Brush& brush,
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
  const Color& color = brush.Color();
  const int a = color.A();
  const bool blend = a != 255;
  auto put = [&](unsigned char& e, short comp) {
    e = static_cast<unsigned char>(blend ? Blend(comp, e, a) : comp);
  };
  for (int y = c.y; y < c.y + c.h; ++y) {
    // Work from the pair that holds column x.
    unsigned char* p = Pair(c.x & ~1, y);
    for (int i = 0; i < c.w / 2; ++i, p += 4) {
      put(p[layout_.luma0], color.C1());
      put(p[layout_.cb], color.C2());
      put(p[layout_.luma1], color.C1());
      put(p[layout_.cr], color.C3());
    }
    if ((c.w & 1) != 0) {
      put(p[layout_.luma0], color.C1());
      put(p[layout_.cb], color.C2());
      put(p[layout_.cr], color.C3());
    }
  }
  return true;
}

bool Packed422FrameBuffer::FastBltAlphaMask(const Color& color, unsigned char* mask,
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
  auto put = [](unsigned char& e, short comp, unsigned char m) {
    e = static_cast<unsigned char>(Blend(comp, e, m + 1));
  };
  for (int i = 0; i < c.h; ++i) {
    unsigned char* p = Pair(c.x & ~1, c.y + i);
    const unsigned char* m = mask + static_cast<std::ptrdiff_t>(i) * rect.Width();
    for (int k = 0; k < c.w / 2; ++k, p += 4, m += 2) {
      put(p[layout_.luma0], color.C1(), m[0]);
      put(p[layout_.cb], color.C2(), m[0]);
      put(p[layout_.cr], color.C3(), m[0]);
      put(p[layout_.luma1], color.C1(), m[1]);
    }
    if ((c.w & 1) != 0) {
      put(p[layout_.luma0], color.C1(), m[0]);
      put(p[layout_.cb], color.C2(), m[0]);
      put(p[layout_.cr], color.C3(), m[0]);
    }
  }
  return true;
}

}  // namespace tavik::draw
