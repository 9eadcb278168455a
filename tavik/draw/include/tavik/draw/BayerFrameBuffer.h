#pragma once

#include <cstdint>
#include <memory>

#include "tavik/draw/FrameBuffer.h"

namespace tavik::draw {

// One 16-bit sample per pixel; the 2 x 2 cell holds C1 (upper left), C2 (upper
// right), C3 (lower left), C4 (lower right). Pitch counted in samples.
class BayerFrameBuffer : public FrameBuffer {
 public:
  BayerFrameBuffer(const Color::ColorSpace& cs, const Dimension& size);
  // Copies the geometry but no pixels: the copy has no storage until SetBuffer.
  BayerFrameBuffer(const BayerFrameBuffer& other);
  BayerFrameBuffer& operator=(const BayerFrameBuffer&) = delete;
  ~BayerFrameBuffer() override;

  Dimension Size() const override { return size_; }
  void SetBuffer(void* pbuf, Dimension size, UINT32 bpl) override;
  void SetPixel(const Color& color, int x, int y) override;
  void GetPixel(Color& color, int x, int y) override;
  // Opaque colours only; false for a translucent brush or without storage.
  bool FastFillRect(const Brush& brush, const tavik::stl::Rectangle<short>& rect) override;

 private:
  static short Component(const Color& color, int x, int y);

  Dimension size_;
  INT32 pitch_ = 0;
  std::uint16_t* storage_ = nullptr;
  std::unique_ptr<std::uint16_t[]> owned_;
  bool opaque_ = false;
};

}  // namespace tavik::draw
