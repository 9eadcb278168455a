#include "tavik/cutil/color.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "PythonPeer.h"

namespace {

using tavik::cutil::testing::Lines;
using tavik::cutil::testing::RunPython;

using Pixel = std::array<int, 3>;
using Convert = void (*)(const uint8_t*, uint8_t*, uint32_t);

Pixel Apply(Convert f, Pixel p) {
  uint8_t in[3] = {static_cast<uint8_t>(p[0]), static_cast<uint8_t>(p[1]),
                   static_cast<uint8_t>(p[2])};
  uint8_t out[3];
  f(in, out, 1);
  return {out[0], out[1], out[2]};
}

TEST(ColorTest, KnownColours) {
  const struct {
    const char* name;
    Convert f;
    Pixel in, out;
  } kCases[] = {
      {"full white", srgb_to_yccfull, {255, 255, 255}, {255, 128, 128}},
      {"full black", srgb_to_yccfull, {0, 0, 0}, {0, 128, 128}},
      {"full blue", srgb_to_yccfull, {0, 0, 255}, {29, 255, 107}},
      {"601 black", srgb_to_yccbt601, {0, 0, 0}, {16, 128, 128}},
      {"601 white", srgb_to_yccbt601, {255, 255, 255}, {235, 128, 128}},
      {"709 white", srgb_to_yccbt709, {255, 255, 255}, {235, 128, 128}},
      {"709 black", srgb_to_yccbt709, {0, 0, 0}, {16, 128, 128}},
      {"601 inverse black", yccbt601_to_srgb, {16, 128, 128}, {0, 0, 0}},
      {"601 inverse white", yccbt601_to_srgb, {235, 128, 128}, {255, 255, 255}},
      {"601 inverse zero", yccbt601_to_srgb, {0, 0, 0}, {0, 136, 0}},
      {"709 inverse white", yccbt709_to_srgb, {235, 128, 128}, {255, 255, 255}},
      {"full inverse max", yccfull_to_srgb, {255, 255, 255}, {255, 121, 255}},
      {"full inverse grey", yccfull_to_srgb, {77, 128, 128}, {77, 77, 77}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Apply(c.f, c.in), c.out);
  }
}

TEST(ColorTest, MatrixAccessorsHandOutTheCoefficients) {
  using Get = void (*)(int32_t*);
  const struct {
    Get get;
    std::array<int32_t, 9> m;
  } kCases[] = {
      {get_rgb_to_ycc, {1224, 2404, 466, -691, -1356, 2048, 2048, -1714, -333}},
      {get_ycc_to_rgb, {4096, 0, 5742, 4096, -1409, -2925, 4096, 7258, 0}},
      {get_rgb_to_ycc601, {1051, 2064, 401, -607, -1191, 1799, 1799, -1506, -292}},
      {get_ycc_to_rgb601, {4769, 0, 6537, 4769, -1604, -3329, 4769, 8262, 0}},
      {get_rgb_to_ycc709, {747, 2515, 253, -412, -1386, 1799, 1799, -1634, -164}},
      {get_ycc_to_rgb709, {4769, 0, 7343, 4769, -873, -2182, 4769, 8652, 0}},
  };
  for (const auto& c : kCases) {
    std::array<int32_t, 9> m{};
    c.get(m.data());
    EXPECT_EQ(m, c.m);
  }
}

// Python's integers shift arithmetically, like the equations demand; every
// conversion must agree with them bit for bit on random and extreme pixels.
TEST(ColorTest, BitExactAgainstPythonIntegers) {
  const std::string script = R"(import random
r = random.Random(3)
px = [(0,0,0),(255,255,255),(255,0,0),(0,255,0),(0,0,255),(0,255,255),(255,0,255),(255,255,0)]
px += [tuple(r.randrange(256) for _ in range(3)) for _ in range(500)]
clamp = lambda v: max(0, min(255, v))
def fwd(m, off, p):
    R, G, B = p
    return [clamp(((m[3*i]*R + m[3*i+1]*G + m[3*i+2]*B + 2048) >> 12) + (off if i == 0 else 128)) for i in range(3)]
def inv(m, off, p):
    y = m[0] * (p[0] - off) + 2048
    cb, cr = p[1] - 128, p[2] - 128
    return [clamp((y + m[3*i+1]*cb + m[3*i+2]*cr) >> 12) for i in range(3)]
F = [1224, 2404, 466, -691, -1356, 2048, 2048, -1714, -333]
FI = [4096, 0, 5742, 4096, -1409, -2925, 4096, 7258, 0]
S6 = [1051, 2064, 401, -607, -1191, 1799, 1799, -1506, -292]
S6I = [4769, 0, 6537, 4769, -1604, -3329, 4769, 8262, 0]
S7 = [747, 2515, 253, -412, -1386, 1799, 1799, -1634, -164]
S7I = [4769, 0, 7343, 4769, -873, -2182, 4769, 8652, 0]
for p in px:
    out = list(p) + fwd(F, 0, p) + fwd(S6, 16, p) + fwd(S7, 16, p) + inv(FI, 0, p) + inv(S6I, 16, p) + inv(S7I, 16, p)
    print(' '.join(map(str, out)))
)";
  auto lines = Lines(RunPython(script));
  ASSERT_EQ(lines.size(), 508u);
  const Convert kConversions[] = {srgb_to_yccfull, srgb_to_yccbt601, srgb_to_yccbt709,
                                  yccfull_to_srgb, yccbt601_to_srgb, yccbt709_to_srgb};
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    std::istringstream is(line);
    Pixel in;
    is >> in[0] >> in[1] >> in[2];
    for (Convert f : kConversions) {
      Pixel expected;
      is >> expected[0] >> expected[1] >> expected[2];
      EXPECT_EQ(Apply(f, in), expected);
    }
  }
}

// The integer forms stay within rounding of the real-valued BT.601 / JFIF
// equations, and a round trip through full range loses at most two steps.
TEST(ColorTest, CloseToRealValuedEquations) {
  for (int r = 0; r < 256; r += 5) {
    for (int g = 0; g < 256; g += 5) {
      for (int b = 0; b < 256; b += 5) {
        double y = 0.299 * r + 0.587 * g + 0.114 * b;
        double cb = 128 - 0.168736 * r - 0.331264 * g + 0.5 * b;
        double cr = 128 + 0.5 * r - 0.418688 * g - 0.081312 * b;
        Pixel ycc = Apply(srgb_to_yccfull, {r, g, b});
        ASSERT_NEAR(ycc[0], y, 1.01) << r << " " << g << " " << b;
        ASSERT_NEAR(ycc[1], std::min(cb, 255.0), 1.01) << r << " " << g << " " << b;
        ASSERT_NEAR(ycc[2], std::min(cr, 255.0), 1.01) << r << " " << g << " " << b;
        Pixel back = Apply(yccfull_to_srgb, ycc);
        ASSERT_NEAR(back[0], r, 3) << r << " " << g << " " << b;
        ASSERT_NEAR(back[1], g, 3) << r << " " << g << " " << b;
        ASSERT_NEAR(back[2], b, 3) << r << " " << g << " " << b;
        for (auto [fwd, inv] : {std::pair<Convert, Convert>{srgb_to_yccbt601, yccbt601_to_srgb},
                                std::pair<Convert, Convert>{srgb_to_yccbt709, yccbt709_to_srgb}}) {
          Pixel studio = Apply(fwd, {r, g, b});
          ASSERT_GE(studio[0], 16);
          ASSERT_LE(studio[0], 235);
          for (int i = 1; i < 3; ++i) {
            ASSERT_GE(studio[i], 16);
            ASSERT_LE(studio[i], 240);
          }
          Pixel studio_back = Apply(inv, studio);
          for (int i = 0; i < 3; ++i) {
            ASSERT_NEAR(studio_back[i], (i == 0 ? r : i == 1 ? g : b), 4);
          }
        }
      }
    }
  }
}

TEST(ColorTest, InPlaceEqualsSeparateArrays) {
  std::vector<uint8_t> pixels(3 * 300);
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = static_cast<uint8_t>(i * 37 + 11);
  }
  const Convert kConversions[] = {srgb_to_yccfull, srgb_to_yccbt601, srgb_to_yccbt709,
                                  yccfull_to_srgb, yccbt601_to_srgb, yccbt709_to_srgb};
  for (Convert f : kConversions) {
    std::vector<uint8_t> separate(pixels.size());
    f(pixels.data(), separate.data(), 300);
    std::vector<uint8_t> in_place = pixels;
    f(in_place.data(), in_place.data(), 300);
    EXPECT_EQ(in_place, separate);
  }
}

TEST(ColorTest, Converts422Rows) {
  const uint8_t pair[4] = {128, 0, 128, 255};
  uint8_t out[6];
  cyc422_to_srgb(pair, 2, 1, 4, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));

  // Two rows of four pixels with padding between source rows: each pixel
  // equals the full-range inverse of (Y, shared Cb, shared Cr).
  const uint8_t src[2 * 12] = {90,  10, 200, 20, 60,  30, 170, 40, 0xEE, 0xEE, 0xEE, 0xEE,
                               128, 50, 128, 60, 255, 70, 0,   80, 0xEE, 0xEE, 0xEE, 0xEE};
  std::vector<uint8_t> dst(3 * 4 * 2 + 1, 0x77);
  cyc422_to_srgb(src, 4, 2, 12, dst.data());
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < 4; ++x) {
      const uint8_t* g = src + row * 12 + (x / 2) * 4;
      uint8_t ycc[3] = {g[x % 2 == 0 ? 1 : 3], g[0], g[2]};
      uint8_t rgb[3];
      yccfull_to_srgb(ycc, rgb, 1);
      SCOPED_TRACE(::testing::Message() << row << " " << x);
      EXPECT_EQ(dst[(row * 4 + x) * 3 + 0], rgb[0]);
      EXPECT_EQ(dst[(row * 4 + x) * 3 + 1], rgb[1]);
      EXPECT_EQ(dst[(row * 4 + x) * 3 + 2], rgb[2]);
    }
  }
  EXPECT_EQ(dst.back(), 0x77);
}

TEST(ColorTest, OddWidthAndTallImagesStayInsideTheOutput) {
  // Odd width: three pixels per row, never a fourth written past the row.
  const uint8_t src[8] = {128, 10, 128, 20, 128, 30, 128, 40};
  std::vector<uint8_t> dst(9 + 3, 0x77);
  cyc422_to_srgb(src, 3, 1, 8, dst.data());
  EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 9),
            (std::vector<uint8_t>{10, 10, 10, 20, 20, 20, 30, 30, 30}));
  EXPECT_EQ(std::vector<uint8_t>(dst.begin() + 9, dst.end()), (std::vector<uint8_t>(3, 0x77)));

  // More rows than a 16-bit counter can reach are all converted.
  constexpr uint32_t kRows = 70000;
  std::vector<uint8_t> tall_src(4 * kRows);
  for (uint32_t r = 0; r < kRows; ++r) {
    tall_src[4 * r + 0] = 128;
    tall_src[4 * r + 1] = static_cast<uint8_t>(r);
    tall_src[4 * r + 2] = 128;
    tall_src[4 * r + 3] = static_cast<uint8_t>(r >> 8);
  }
  std::vector<uint8_t> tall(6 * kRows + 1, 0x77);
  cyc422_to_srgb(tall_src.data(), 2, kRows, 4, tall.data());
  EXPECT_EQ(tall[6 * 69999], static_cast<uint8_t>(69999));
  EXPECT_EQ(tall[6 * 69999 + 3], static_cast<uint8_t>(69999 >> 8));
  EXPECT_EQ(tall.back(), 0x77);
}

}  // namespace
