#include "tavik/draw/I565FrameBuffer.h"

#include <cassert>

namespace tavik::draw {

I565FrameBuffer::I565FrameBuffer(const Color::ColorSpace& cs, const Dimension& size)
    : FrameBuffer(kI565, cs), size_(size), alpha_pitch_(size.Width()) {
  if (size.Area() != 0) {
    pitch_ = size.Width();
    owned_ = std::make_unique<std::uint16_t[]>(static_cast<std::size_t>(size.Area()));
    storage_ = owned_.get();
  }
}

I565FrameBuffer::~I565FrameBuffer() = default;

void I565FrameBuffer::SetBuffer(void* pbuf, Dimension size, UINT32 bpl) {
  assert((size.Height() > 0) && (size.Width() > 0) && (bpl > 0));
  assert(size.Width() * 2 <= static_cast<INT32>(bpl));
  assert(pbuf != nullptr);
  owned_.reset();
  storage_ = static_cast<std::uint16_t*>(pbuf);
  pitch_ = static_cast<INT32>(bpl / 2);
  size_ = size;
}

void I565FrameBuffer::SetAlphaBuffer(void* p, UINT32 bpl) {
  alpha_ = static_cast<unsigned char*>(p);
  alpha_pitch_ = static_cast<INT32>(bpl);
}

void I565FrameBuffer::SetPixel(const Color& color, int x, int y) {
  if (x < 0 || y < 0 || x >= size_.Width() || y >= size_.Height() || storage_ == nullptr) {
    return;
  }
  const std::uint16_t c1 = static_cast<std::uint16_t>(color.C1());
  const std::uint16_t c2 = static_cast<std::uint16_t>(color.C2());
  const std::uint16_t c3 = static_cast<std::uint16_t>(color.C3());
  storage_[y * pitch_ + x] =
      static_cast<std::uint16_t>(((c1 << 8) & 0xF800) + ((c2 << 3) & 0x07E0) + ((c3 >> 3) & 0x1F));
  if (alpha_ != nullptr) {
    alpha_[y * alpha_pitch_ + x] = color.A();
  }
}

void I565FrameBuffer::GetPixel(Color& color, int x, int y) {
  if (x < 0 || y < 0 || x >= size_.Width() || y >= size_.Height() || storage_ == nullptr) {
    return;
  }
  const std::uint16_t v = storage_[y * pitch_ + x];
  color.SetC1(static_cast<short>((v >> 11) << 3));
  color.SetC2(static_cast<short>(((v >> 5) & 63) << 2));
  color.SetC3(static_cast<short>((v & 31) << 3));
  if (alpha_ != nullptr) {
    color.SetA(alpha_[y * alpha_pitch_ + x]);
  }
}

}  // namespace tavik::draw
