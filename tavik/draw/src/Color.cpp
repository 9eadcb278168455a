#include "tavik/draw/Color.h"

#include <cassert>
#include <cstdio>

#include "tavik/cutil/color.h"

namespace tavik::draw {

Color::Color() = default;

Color::Color(unsigned int argb)
    : alpha_(static_cast<unsigned char>(argb >> 24)),
      red_(static_cast<unsigned char>(argb >> 16)),
      green_(static_cast<unsigned char>(argb >> 8)),
      blue_(static_cast<unsigned char>(argb)) {}

Color::~Color() = default;

void Color::SetR(const unsigned char& r) {
  red_ = r;
  space_ = kUnspecified;
}

void Color::SetG(const unsigned char& g) {
  green_ = g;
  space_ = kUnspecified;
}

void Color::SetB(const unsigned char& b) {
  blue_ = b;
  space_ = kUnspecified;
}

void Color::SetA(const unsigned char& a) {
  alpha_ = a;
  space_ = kUnspecified;
}

void Color::InvalidateColor(ColorSpace cs) const {
  if (cs != space_) {
    SetColorSpace(cs);
  }
}

void Color::SetColorSpace(ColorSpace cs) const {
  switch (cs) {
    case kRgb8:
      c1_ = red_;
      c2_ = green_;
      c3_ = blue_;
      break;
    case kYcc601:
      RGBtoYCC(srgb_to_yccbt601);
      break;
    case kYcc709:
      RGBtoYCC(srgb_to_yccbt709);
      break;
    case kYccFull:
      RGBtoYCC(srgb_to_yccfull);
      break;
    case kBayerRggb:
      c1_ = red_;
      c2_ = green_;
      c3_ = green_;
      c4_ = blue_;
      break;
    case kBayerGrbg:
      c1_ = green_;
      c2_ = red_;
      c3_ = blue_;
      c4_ = green_;
      break;
    case kBayerGbrg:
      c1_ = green_;
      c2_ = blue_;
      c3_ = red_;
      c4_ = green_;
      break;
    case kBayerBggr:
      c1_ = blue_;
      c2_ = green_;
      c3_ = green_;
      c4_ = red_;
      break;
    case kRegion:
      c1_ = red_;
      c2_ = 0;
      c3_ = 0;
      break;
    default:
      assert(0);
      return;
  }
  space_ = cs;
}

void Color::InvalidateRgb() const {
  auto low = [](short c) { return static_cast<unsigned char>(c & 0xff); };
  switch (space_) {
    case kRgb8:
      red_ = low(c1_);
      green_ = low(c2_);
      blue_ = low(c3_);
      break;
    case kYcc601:
      YCCtoRGB(yccbt601_to_srgb);
      break;
    case kYcc709:
      YCCtoRGB(yccbt709_to_srgb);
      break;
    case kYccFull:
      YCCtoRGB(yccfull_to_srgb);
      break;
    // Where two components carry green, green takes the later one.
    case kBayerRggb:
      red_ = low(c1_);
      green_ = low(c3_);
      blue_ = low(c4_);
      break;
    case kBayerGrbg:
      red_ = low(c2_);
      green_ = low(c4_);
      blue_ = low(c3_);
      break;
    case kBayerGbrg:
      red_ = low(c3_);
      green_ = low(c4_);
      blue_ = low(c2_);
      break;
    case kBayerBggr:
      red_ = low(c4_);
      green_ = low(c3_);
      blue_ = low(c1_);
      break;
    case kRegion:
      red_ = low(c1_);
      green_ = 0;
      blue_ = 0;
      break;
    case kLum:
    case kYuv:
    case kLrgb:
    case kCmyg:
      assert(0);
      break;
    default:
      std::printf("\n%x\n", static_cast<unsigned>(space_));
      assert(0);
      break;
  }
}

void Color::RGBtoYCC(Converter fn) const {
  const unsigned char in[3] = {red_, green_, blue_};
  unsigned char out[3] = {0, 0, 0};
  fn(in, out, 1);
  c1_ = out[0];
  c2_ = out[1];
  c3_ = out[2];
}

void Color::YCCtoRGB(Converter fn) const {
  const unsigned char in[3] = {static_cast<unsigned char>(c1_), static_cast<unsigned char>(c2_),
                               static_cast<unsigned char>(c3_)};
  unsigned char out[3] = {0, 0, 0};
  fn(in, out, 1);
  red_ = out[0];
  green_ = out[1];
  blue_ = out[2];
}

}  // namespace tavik::draw
