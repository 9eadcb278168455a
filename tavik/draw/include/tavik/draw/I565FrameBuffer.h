#pragma once

#include <cstdint>
#include <memory>

#include "tavik/draw/FrameBuffer.h"

namespace tavik::draw {

// One 16-bit 5-6-5 value per pixel (pitch in pixels) and an optional attached
// plane of one alpha byte per pixel (pitch in bytes, never owned). Never
// blends: a colour's alpha goes to the plane.
class I565FrameBuffer : public FrameBuffer {
 public:
  I565FrameBuffer(const Color::ColorSpace& cs, const Dimension& size);
  I565FrameBuffer(const I565FrameBuffer&) = delete;
  I565FrameBuffer& operator=(const I565FrameBuffer&) = delete;
  ~I565FrameBuffer() override;

  Dimension Size() const override { return size_; }
  void SetBuffer(void* pbuf, Dimension size, UINT32 bpl) override;
  // Null detaches the plane.
  void SetAlphaBuffer(void* p, UINT32 bpl) override;
  void SetPixel(const Color& color, int x, int y) override;
  void GetPixel(Color& color, int x, int y) override;

 private:
  Dimension size_;
  std::uint16_t* storage_ = nullptr;
  unsigned char* alpha_ = nullptr;
  INT32 pitch_ = 0;
  INT32 alpha_pitch_ = 0;
  std::unique_ptr<std::uint16_t[]> owned_;
};

}  // namespace tavik::draw
