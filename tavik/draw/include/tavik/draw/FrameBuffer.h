#pragma once

#include <cstdint>

#include "tavik/draw/Color.h"
#include "tavik/draw/Types.h"

namespace tavik::draw {

// A rectangle of pixel memory of one layout holding colours of one colour
// space. A frame buffer either owns memory allocated at construction or works
// on memory the caller attaches with SetBuffer (it never copies pixels between
// the two). Colours reach it already converted into its colour space; it
// writes and reads their components C1 to C4.
//
// Pixels outside the size are ignored. Wrong SetBuffer arguments are
// precondition violations and abort through assertions. One thread at a time.
class FrameBuffer {
 public:
  enum FrameBufferFormat : std::uint32_t {
    kBayer = FourCc("BAY_"),
    kIYCY422 = FourCc("IYCY"),
    kICYC422 = FourCc("ICYC"),
    kI444 = FourCc("I444"),
    kI565 = FourCc("_565"),
    kRegion = FourCc("REGN"),
  };

  // Creates the class of the format; the caller owns the result and deletes
  // it through the base. Null for an unknown format.
  static FrameBuffer* CreateFrameBuffer(const FrameBufferFormat& format,
                                        const Color::ColorSpace& cs, const Dimension& size);

  FrameBuffer(const FrameBuffer& other) = default;
  FrameBuffer& operator=(const FrameBuffer& other) = default;
  virtual ~FrameBuffer();

  virtual Dimension Size() const = 0;
  // Attaches caller memory of rows bpl bytes apart; the caller keeps it alive.
  virtual void SetBuffer(void* pbuf, Dimension size, UINT32 bpl) = 0;
  // Only the 5-6-5 buffer has an alpha plane; the others throw
  // std::runtime_error("NOT IMPLEMENTED").
  virtual void SetAlphaBuffer(void* p, UINT32 bpl);
  virtual void SetPixel(const Color& color, int x, int y) = 0;
  virtual void GetPixel(Color& color, int x, int y) = 0;
  // Blend a colour through an 8-bit mask / fill a rectangle; false when this
  // buffer has no fast form, and the caller then works pixel by pixel.
  virtual bool FastBltAlphaMask(const Color& color, unsigned char* mask,
                                const tavik::stl::Rectangle<short>& rect);
  virtual bool FastFillRect(const Brush& brush, const tavik::stl::Rectangle<short>& rect);

  FrameBufferFormat GetFormat() const { return format_; }
  Color::ColorSpace GetColorSpace() const { return color_space_; }
  void SetPixel(const Color& color, const tavik::stl::Point<short>& p) {
    SetPixel(color, p.X(), p.Y());
  }
  void GetPixel(Color& color, const tavik::stl::Point<short>& p) { GetPixel(color, p.X(), p.Y()); }

 protected:
  FrameBuffer(FrameBufferFormat format, Color::ColorSpace cs) : format_(format), color_space_(cs) {}

  // The area a fast operation covers after clipping to the buffer.
  struct Clip {
    bool valid;  // false: rect starts left of or above the buffer
    int x, y, w, h;
  };
  static Clip ClipRect(const tavik::stl::Rectangle<short>& rect, const Dimension& size);

  // (c * a + e * (256 - a)) >> 8 in 32-bit signed arithmetic.
  static int Blend(int component, int element, int alpha) {
    return (component * alpha + element * (256 - alpha)) >> 8;
  }

 private:
  FrameBufferFormat format_;
  Color::ColorSpace color_space_;
};

}  // namespace tavik::draw
