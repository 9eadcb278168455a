#pragma once

#include <memory>

#include "tavik/draw/FrameBuffer.h"

namespace tavik::draw {

// Four bytes per pair of pixels: the luma of each pixel (C1) and the pair's
// shared Cb (C2) and Cr (C3), at byte offsets that the subclass gives. Writing
// one pixel changes the chroma of its partner. Pitch counted in bytes.
class Packed422FrameBuffer : public FrameBuffer {
 public:
  Packed422FrameBuffer(const Packed422FrameBuffer&) = delete;
  Packed422FrameBuffer& operator=(const Packed422FrameBuffer&) = delete;
  ~Packed422FrameBuffer() override;

  Dimension Size() const override { return size_; }
  void SetBuffer(void* pbuf, Dimension size, UINT32 bpl) override;
  void SetPixel(const Color& color, int x, int y) override;
  void GetPixel(Color& color, int x, int y) override;
  bool FastBltAlphaMask(const Color& color, unsigned char* mask,
                        const tavik::stl::Rectangle<short>& rect) override;
  bool FastFillRect(const Brush& brush, const tavik::stl::Rectangle<short>& rect) override;

 protected:
  // Byte offsets within a pair.
  struct Layout {
    int luma0;
    int cb;
    int luma1;
    int cr;
  };
  Packed422FrameBuffer(FrameBufferFormat format, const Color::ColorSpace& cs, const Dimension& size,
                       Layout layout);

 private:
  unsigned char* Pair(int x, int y) const {
    return storage_ + static_cast<std::ptrdiff_t>(y) * pitch_ + 4 * (x / 2);
  }

  Layout layout_;
  Dimension size_;
  INT32 pitch_ = 0;
  unsigned char* storage_ = nullptr;
  std::unique_ptr<unsigned char[]> owned_;
  bool opaque_ = false;
};

}  // namespace tavik::draw
