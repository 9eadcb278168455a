#include "tavik/draw/RegionFrameBuffer.h"

#include <cassert>

namespace tavik::draw {

namespace {

// Checked before any storage is allocated.
Color::ColorSpace CheckedRegionSpace(const Color::ColorSpace& cs) {
  assert(cs == Color::kRegion);
  return cs;
}

}  // namespace

RegionFrameBuffer::RegionFrameBuffer(const Color::ColorSpace& cs, const Dimension& size)
    : FrameBuffer(kRegion, CheckedRegionSpace(cs)), size_(size) {
  if (size.Area() != 0) {
    pitch_ = size.Width();
    owned_ = std::make_unique<unsigned char[]>(static_cast<std::size_t>(size.Area()));
    storage_ = owned_.get();
  }
}

RegionFrameBuffer::~RegionFrameBuffer() = default;

void RegionFrameBuffer::SetBuffer(void* pbuf, Dimension size, UINT32 bpl) {
  assert((size.Height() > 0) && (size.Width() > 0) && (bpl > 0));
  assert(size.Width() <= static_cast<INT32>(bpl));
  assert(pbuf != nullptr);
  owned_.reset();
  storage_ = static_cast<unsigned char*>(pbuf);
  pitch_ = static_cast<INT32>(bpl);
  size_ = size;
}

void RegionFrameBuffer::SetPixel(const Color& color, int x, int y) {
  if (x < 0 || y < 0 || x >= size_.Width() || y >= size_.Height() || storage_ == nullptr) {
    return;
  }
  storage_[y * pitch_ + x] = static_cast<unsigned char>(color.C1());
}

void RegionFrameBuffer::GetPixel(Color& color, int x, int y) {
  if (x < 0 || y < 0 || x >= size_.Width() || y >= size_.Height() || storage_ == nullptr) {
    return;
  }
  color.SetC1(storage_[y * pitch_ + x]);
}

}  // namespace tavik::draw
