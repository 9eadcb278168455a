#include "tavik/draw/BayerFrameBuffer.h"

#include <cassert>

namespace tavik::draw {

BayerFrameBuffer::BayerFrameBuffer(const Color::ColorSpace& cs, const Dimension& size)
    : FrameBuffer(kBayer, cs), size_(size) {
  if (size.Area() != 0) {
    pitch_ = size.Width();
    owned_ = std::make_unique<std::uint16_t[]>(static_cast<std::size_t>(size.Area()));
    storage_ = owned_.get();
  }
}

BayerFrameBuffer::BayerFrameBuffer(const BayerFrameBuffer& other)
    : FrameBuffer(other), size_(other.size_), pitch_(other.pitch_), opaque_(other.opaque_) {}

BayerFrameBuffer::~BayerFrameBuffer() = default;

void BayerFrameBuffer::SetBuffer(void* pbuf, Dimension size, UINT32 bpl) {
  assert((size.Height() > 0) && (size.Width() > 0) && (bpl > 0));
  assert(size.Width() * 2 <= static_cast<INT32>(bpl));
  assert(pbuf != nullptr);
  owned_.reset();
  storage_ = static_cast<std::uint16_t*>(pbuf);
  pitch_ = static_cast<INT32>(bpl / 2);
  size_ = size;
}

short BayerFrameBuffer::Component(const Color& color, int x, int y) {
  if ((y & 1) == 0) {
    return (x & 1) == 0 ? color.C1() : color.C2();
  }
  return (x & 1) == 0 ? color.C3() : color.C4();
}

void BayerFrameBuffer::SetPixel(const Color& color, int x, int y) {
  if (x < 0 || y < 0 || x >= size_.Width() || y >= size_.Height() || storage_ == nullptr) {
    return;
  }
  std::uint16_t& e = storage_[y * pitch_ + x];
  const short c = Component(color, x, y);
  if (color.A() != 255 && !opaque_) {
    e = static_cast<std::uint16_t>(Blend(c, e, color.A()));
  } else {
    e = static_cast<std::uint16_t>(c);
  }
}

void BayerFrameBuffer::GetPixel(Color& color, int x, int y) {
  if (x < 0 || y < 0 || x >= size_.Width() || y >= size_.Height() || storage_ == nullptr) {
    return;
  }
  // The channel follows the cell position whatever the buffer's colour space.
  const auto v = static_cast<unsigned char>(storage_[y * pitch_ + x] & 0xff);
  const bool x_odd = (x & 1) != 0;
  const bool y_odd = (y & 1) != 0;
  if (!x_odd && !y_odd) {
    color.SetR(v);
    color.SetG(0);
    color.SetB(0);
  } else if (x_odd && y_odd) {
    color.SetR(0);
    color.SetG(0);
    color.SetB(v);
  } else {
    color.SetR(0);
    color.SetG(v);
    color.SetB(0);
  }
}

bool BayerFrameBuffer::FastFillRect(const Brush& brush, const tavik::stl::Rectangle<short>& rect) {
  const Clip c = ClipRect(rect, size_);
  if (!c.valid) {
    return false;
  }
  if (c.w <= 0 || c.h <= 0) {
    return true;
  }
  const Color& color = brush.Color();
  if (color.A() != 255 || storage_ == nullptr) {
    return false;
  }
  // The two samples of each row parity are chosen once.
  const std::uint16_t even_row[2] = {static_cast<std::uint16_t>(Component(color, 0, 0)),
                                     static_cast<std::uint16_t>(Component(color, 1, 0))};
  const std::uint16_t odd_row[2] = {static_cast<std::uint16_t>(Component(color, 0, 1)),
                                    static_cast<std::uint16_t>(Component(color, 1, 1))};
  for (int y = c.y; y < c.y + c.h; ++y) {
    const std::uint16_t* values = (y & 1) == 0 ? even_row : odd_row;
    std::uint16_t* row = storage_ + static_cast<std::ptrdiff_t>(y) * pitch_;
    for (int x = c.x; x < c.x + c.w; ++x) {
      row[x] = values[x & 1];
    }
  }
  return true;
}

}  // namespace tavik::draw
