#pragma once

#include <cstdint>

#include "tavik/draw/Types.h"

namespace tavik::draw {

// An 8-bit RGBA colour with a cache of the same colour in one pixel colour
// space (up to four 16-bit components). Drawing converts a colour into a frame
// buffer's space once (InvalidateColor); frame buffers then copy the
// components. Reading a pixel fills the components and InvalidateRgb turns
// them back into red, green and blue.
//
// The conversions are const but write the cache: one Color must not be used by
// two threads at once. An unsupported colour space is a precondition violation
// of the caller and aborts through an assertion.
class Color {
 public:
  enum ColorSpace : std::uint32_t {
    kUnspecified = FourCc("UNKN"),
    kRgb8 = FourCc("RGB8"),
    kYcc601 = FourCc("YC61"),
    kYcc709 = FourCc("YC79"),
    kYccFull = FourCc("YCFL"),
    kBayerRggb = FourCc("RGGB"),
    kBayerGrbg = FourCc("GRBG"),
    kBayerGbrg = FourCc("GBRG"),
    kBayerBggr = FourCc("BGGR"),
    kRegion = FourCc("REGN"),
    kLum = FourCc("LUM_"),
    kYuv = FourCc("YUV_"),
    kLrgb = FourCc("LRGB"),
    kCmyg = FourCc("CMYG"),
  };

  // A converter of packed three-byte pixels of the utility library.
  using Converter = void (*)(const unsigned char* in, unsigned char* out, unsigned int count);

  // Opaque black.
  Color();
  // Alpha in bits 31-24, red 23-16, green 15-8, blue 7-0.
  explicit Color(unsigned int argb);
  Color(const Color& other) = default;
  Color& operator=(const Color& other) = default;
  virtual ~Color();

  unsigned char R() const { return red_; }
  unsigned char G() const { return green_; }
  unsigned char B() const { return blue_; }
  unsigned char A() const { return alpha_; }
  // Each setter invalidates the cached components.
  void SetR(const unsigned char& r);
  void SetG(const unsigned char& g);
  void SetB(const unsigned char& b);
  void SetA(const unsigned char& a);

  short C1() const { return c1_; }
  short C2() const { return c2_; }
  short C3() const { return c3_; }
  short C4() const { return c4_; }
  // Set one component; the cached space stays as it is.
  void SetC1(const short& c) { c1_ = c; }
  void SetC2(const short& c) { c2_ = c; }
  void SetC3(const short& c) { c3_ = c; }

  ColorSpace GetCachedColorSpace() const { return space_; }

  // Converts into cs unless the cache already holds cs.
  void InvalidateColor(ColorSpace cs) const;
  // Fills the components of cs from red, green and blue and caches cs.
  void SetColorSpace(ColorSpace cs) const;
  // Fills red, green and blue from the components of the cached space.
  void InvalidateRgb() const;
  void RGBtoYCC(Converter fn) const;
  void YCCtoRGB(Converter fn) const;

 private:
  unsigned char alpha_ = 255;
  mutable unsigned char red_ = 0;
  mutable unsigned char green_ = 0;
  mutable unsigned char blue_ = 0;
  mutable ColorSpace space_ = kUnspecified;
  mutable short c1_ = 0;
  mutable short c2_ = 0;
  mutable short c3_ = 0;
  mutable short c4_ = 0;
};

// Colour of outlines. Lines are one pixel wide whatever the pen holds.
class Pen {
 public:
  Pen() = default;
  explicit Pen(const tavik::draw::Color& color, std::uint32_t style = 0)
      : style_(style), color_(color) {}
  const tavik::draw::Color& Color() const { return color_; }

 private:
  std::uint32_t style_ = 0;  // Not read by any drawing operation.
  tavik::draw::Color color_;
};

// Colour of fills.
class Brush {
 public:
  Brush() = default;
  explicit Brush(const tavik::draw::Color& color, std::uint32_t style = 0)
      : style_(style), color_(color) {}
  const tavik::draw::Color& Color() const { return color_; }

 private:
  std::uint32_t style_ = 0;  // Not read by any drawing operation.
  tavik::draw::Color color_;
};

}  // namespace tavik::draw
