#pragma once

#include <memory>

#include "tavik/draw/FrameBuffer.h"

namespace tavik::draw {

// Three bytes per pixel holding C1, C2, C3. Pitch counted in bytes.
class I444FrameBuffer : public FrameBuffer {
 public:
  I444FrameBuffer(const Color::ColorSpace& cs, const Dimension& size);
  I444FrameBuffer(const I444FrameBuffer&) = delete;
  I444FrameBuffer& operator=(const I444FrameBuffer&) = delete;
  ~I444FrameBuffer() override;

  Dimension Size() const override { return size_; }
  void SetBuffer(void* pbuf, Dimension size, UINT32 bpl) override;
  void SetPixel(const Color& color, int x, int y) override;
  void GetPixel(Color& color, int x, int y) override;
  bool FastBltAlphaMask(const Color& color, unsigned char* mask,
                        const tavik::stl::Rectangle<short>& rect) override;

 private:
  Dimension size_;
  INT32 pitch_ = 0;
  unsigned char* storage_ = nullptr;
  std::unique_ptr<unsigned char[]> owned_;
  bool opaque_ = false;
};

}  // namespace tavik::draw
