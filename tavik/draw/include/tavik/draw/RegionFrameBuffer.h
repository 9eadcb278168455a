#pragma once

#include <memory>

#include "tavik/draw/FrameBuffer.h"

namespace tavik::draw {

// One region label byte (C1) per pixel; opaque, never blends. Its colour space
// must be Color::kRegion. Pitch counted in bytes.
class RegionFrameBuffer : public FrameBuffer {
 public:
  RegionFrameBuffer(const Color::ColorSpace& cs, const Dimension& size);
  RegionFrameBuffer(const RegionFrameBuffer&) = delete;
  RegionFrameBuffer& operator=(const RegionFrameBuffer&) = delete;
  ~RegionFrameBuffer() override;

  Dimension Size() const override { return size_; }
  void SetBuffer(void* pbuf, Dimension size, UINT32 bpl) override;
  void SetPixel(const Color& color, int x, int y) override;
  void GetPixel(Color& color, int x, int y) override;

 private:
  Dimension size_;
  INT32 pitch_ = 0;
  unsigned char* storage_ = nullptr;
  std::unique_ptr<unsigned char[]> owned_;
};

}  // namespace tavik::draw
