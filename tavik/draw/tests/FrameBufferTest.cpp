#include "tavik/draw/FrameBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "tavik/draw/BayerFrameBuffer.h"
#include "tavik/draw/I444FrameBuffer.h"
#include "tavik/draw/I565FrameBuffer.h"
#include "tavik/draw/IYCY422FrameBuffer.h"
#include "tavik/draw/RegionFrameBuffer.h"

namespace tavik::draw {
namespace {

using Rect = tavik::stl::Rectangle<short>;

Color Components(Color::ColorSpace cs, short c1, short c2, short c3, unsigned char alpha = 255) {
  Color c;
  c.SetA(alpha);
  c.SetColorSpace(cs);
  c.SetC1(c1);
  c.SetC2(c2);
  c.SetC3(c3);
  return c;
}

TEST(FrameBufferTest, FactoryMakesEachFormatAndRefusesUnknown) {
  const FrameBuffer::FrameBufferFormat kFormats[] = {FrameBuffer::kBayer,   FrameBuffer::kIYCY422,
                                                     FrameBuffer::kICYC422, FrameBuffer::kI444,
                                                     FrameBuffer::kI565,    FrameBuffer::kRegion};
  for (auto f : kFormats) {
    std::unique_ptr<FrameBuffer> fb(FrameBuffer::CreateFrameBuffer(f, Color::kRegion, {4, 2}));
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->GetFormat(), f);
    EXPECT_EQ(fb->Size().Width(), 4);
  }
  EXPECT_EQ(FrameBuffer::CreateFrameBuffer(
                static_cast<FrameBuffer::FrameBufferFormat>(FourCc("XXXX")), Color::kRgb8, {4, 2}),
            nullptr);
}

TEST(FrameBufferTest, IgnoresPixelsOutsideAndEmptyBuffers) {
  I444FrameBuffer fb(Color::kRgb8, {3, 2});
  const Color red = Components(Color::kRgb8, 200, 1, 2);
  for (auto [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {3, 0}, {0, 2}, {0, -1}}) {
    fb.SetPixel(red, x, y);
    Color probe = Components(Color::kRgb8, 5, 6, 7);
    fb.GetPixel(probe, x, y);
    EXPECT_EQ(probe.C1(), 5);
  }
  I444FrameBuffer empty(Color::kRgb8, {0, 5});
  empty.SetPixel(red, 0, 0);
  Color probe = Components(Color::kRgb8, 5, 6, 7);
  empty.GetPixel(probe, 0, 0);
  EXPECT_EQ(probe.C1(), 5);
  // A copied Bayer buffer has no storage until SetBuffer and must not touch memory.
  BayerFrameBuffer bayer(Color::kBayerRggb, {4, 4});
  BayerFrameBuffer copy(bayer);
  copy.SetPixel(red, 1, 1);
  EXPECT_FALSE(copy.FastFillRect(Brush(red), Rect(0, 0, 2, 2)));
}

TEST(FrameBufferTest, Packed422SharesChromaWithinAPair) {
  std::vector<unsigned char> mem(16, 0);
  IYCY422FrameBuffer fb(Color::kYcc601, {0, 0});
  fb.SetBuffer(mem.data(), {4, 2}, 8);
  fb.SetPixel(Components(Color::kYcc601, 50, 60, 70), 3, 0);
  EXPECT_EQ(std::vector<unsigned char>(mem.begin(), mem.begin() + 8),
            (std::vector<unsigned char>{0, 0, 0, 0, 0, 60, 50, 70}));
  Color partner;
  partner.SetColorSpace(Color::kYcc601);
  fb.GetPixel(partner, 2, 0);
  EXPECT_EQ(partner.C1(), 0);
  EXPECT_EQ(partner.C2(), 60);
  EXPECT_EQ(partner.C3(), 70);
}

TEST(FrameBufferTest, BlendsByAlphaExceptRegion) {
  I444FrameBuffer fb(Color::kRgb8, {1, 1});
  fb.SetPixel(Components(Color::kRgb8, 200, 200, 200, 128), 0, 0);
  Color out = Components(Color::kRgb8, 0, 0, 0);
  fb.GetPixel(out, 0, 0);
  EXPECT_EQ(out.C1(), 100);
  fb.SetPixel(Components(Color::kRgb8, 9, 9, 9, 0), 0, 0);
  fb.GetPixel(out, 0, 0);
  EXPECT_EQ(out.C1(), 100);

  RegionFrameBuffer region(Color::kRegion, {1, 1});
  region.SetPixel(Components(Color::kRegion, 7, 0, 0, 0), 0, 0);
  Color label = Components(Color::kRegion, 0, 0, 0);
  region.GetPixel(label, 0, 0);
  EXPECT_EQ(label.C1(), 7);
}

TEST(FrameBufferTest, Packs565AndReadsBack) {
  I565FrameBuffer fb(Color::kRgb8, {2, 1});
  std::vector<unsigned char> alpha(2, 0);
  fb.SetPixel(Components(Color::kRgb8, 255, 255, 255, 77), 0, 0);
  Color out = Components(Color::kRgb8, 0, 0, 0);
  fb.GetPixel(out, 0, 0);
  EXPECT_EQ(out.C1(), 248);
  EXPECT_EQ(out.C2(), 252);
  EXPECT_EQ(out.C3(), 248);
  fb.SetAlphaBuffer(alpha.data(), 2);
  fb.SetPixel(Components(Color::kRgb8, 8, 4, 8, 77), 1, 0);
  EXPECT_EQ(alpha[1], 77);
  fb.GetPixel(out, 1, 0);
  EXPECT_EQ(out.A(), 77);
  EXPECT_EQ(out.GetCachedColorSpace(), Color::kUnspecified);
}

TEST(FrameBufferTest, FastFillClipsAndMatchesPixelWrites) {
  BayerFrameBuffer fast(Color::kBayerRggb, {6, 6});
  BayerFrameBuffer slow(Color::kBayerRggb, {6, 6});
  Color c(0xff0a141eu);
  c.SetColorSpace(Color::kBayerRggb);
  EXPECT_FALSE(fast.FastFillRect(Brush(c), Rect(-1, 0, 2, 2)));
  EXPECT_TRUE(fast.FastFillRect(Brush(c), Rect(6, 0, 2, 2)));
  ASSERT_TRUE(fast.FastFillRect(Brush(c), Rect(1, 1, 3, 3)));
  for (int y = 1; y < 4; ++y) {
    for (int x = 1; x < 4; ++x) {
      slow.SetPixel(c, x, y);
    }
  }
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      Color a, b;
      fast.GetPixel(a, x, y);
      slow.GetPixel(b, x, y);
      EXPECT_EQ(a.R() + a.G() + a.B(), b.R() + b.G() + b.B()) << x << "," << y;
    }
  }
  Color translucent(0xc80a141eu);
  translucent.SetColorSpace(Color::kBayerRggb);
  EXPECT_FALSE(fast.FastFillRect(Brush(translucent), Rect(0, 0, 2, 2)));
}

TEST(FrameBufferTest, Packed422FillStartsAtThePairAndMaskWeighsOneMore) {
  std::vector<unsigned char> mem(16, 0);
  IYCY422FrameBuffer fb(Color::kYcc601, {0, 0});
  fb.SetBuffer(mem.data(), {8, 1}, 16);
  Color c = Components(Color::kYcc601, 10, 20, 30);
  ASSERT_TRUE(fb.FastFillRect(Brush(c), Rect(5, 0, 1, 1)));
  // Pixel 5 lies in the pair of pixels 4 and 5; with an odd width only the first luma is written.
  EXPECT_EQ(std::vector<unsigned char>(mem.begin() + 8, mem.begin() + 12),
            (std::vector<unsigned char>{10, 20, 0, 30}));

  I444FrameBuffer rgb(Color::kRgb8, {2, 1});
  unsigned char mask[2] = {0, 255};
  ASSERT_TRUE(
      rgb.FastBltAlphaMask(Components(Color::kRgb8, 256, 256, 256), mask, Rect(0, 0, 2, 1)));
  Color out = Components(Color::kRgb8, 0, 0, 0);
  rgb.GetPixel(out, 0, 0);
  EXPECT_EQ(out.C1(), 1);  // (256 * 1 + 0) >> 8
  rgb.GetPixel(out, 1, 0);
  EXPECT_EQ(out.C1(), 0);  // 256 * 256 >> 8 stored in a byte
}

TEST(FrameBufferTest, AlphaPlaneOnlyOn565AndSetBufferChecksRowSize) {
  RegionFrameBuffer region(Color::kRegion, {2, 2});
  unsigned char plane[4];
  EXPECT_THROW(region.SetAlphaBuffer(plane, 2), std::runtime_error);
  I444FrameBuffer rgb(Color::kRgb8, {0, 0});
  std::vector<unsigned char> mem(300);
  EXPECT_DEATH(rgb.SetBuffer(mem.data(), {100, 1}, 299), "bpl");
  rgb.SetBuffer(mem.data(), {100, 1}, 300);
  EXPECT_DEATH(RegionFrameBuffer(Color::kRgb8, {2, 2}), "kRegion");
}

}  // namespace
}  // namespace tavik::draw
