#include "tavik/draw/Color.h"

#include <gtest/gtest.h>

#include "tavik/stl/Dimension.h"
#include "tavik/stl/Rectangle.h"

namespace tavik::draw {
namespace {

TEST(ColorTest, UnpacksArgbAndStartsWithoutCache) {
  Color c(0x80ff2010u);
  EXPECT_EQ(c.A(), 128);
  EXPECT_EQ(c.R(), 255);
  EXPECT_EQ(c.G(), 32);
  EXPECT_EQ(c.B(), 16);
  EXPECT_EQ(c.GetCachedColorSpace(), Color::kUnspecified);
  EXPECT_EQ(static_cast<std::uint32_t>(Color::kRegion), 0x4e474552u);
}

TEST(ColorTest, CacheFollowsChannelAndComponentSetters) {
  Color c(0xff102030u);
  c.InvalidateColor(Color::kRgb8);
  EXPECT_EQ(c.C2(), 0x20);
  c.SetC1(99);  // the cache stays valid, so the next conversion keeps it
  c.InvalidateColor(Color::kRgb8);
  EXPECT_EQ(c.C1(), 99);
  c.SetG(0x44);  // a channel change drops the cache
  EXPECT_EQ(c.GetCachedColorSpace(), Color::kUnspecified);
  c.InvalidateColor(Color::kRgb8);
  EXPECT_EQ(c.C1(), 0x10);
  EXPECT_EQ(c.C2(), 0x44);
  c.SetA(3);
  EXPECT_EQ(c.GetCachedColorSpace(), Color::kUnspecified);
}

TEST(ColorTest, BayerComponentsMapBackToChannels) {
  const struct {
    Color::ColorSpace space;
    int r, g, b;
  } kCases[] = {
      {Color::kBayerRggb, 10, 30, 40},
      {Color::kBayerGrbg, 20, 40, 30},
      {Color::kBayerGbrg, 30, 40, 20},
      {Color::kBayerBggr, 40, 30, 10},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(k.space));
    // C4 has no setter: a grey of 40 puts 40 into C4 in every Bayer space.
    Color probe(0xff000000u | (40u << 16) | (40u << 8) | 40u);
    probe.SetColorSpace(k.space);
    probe.SetC1(10);
    probe.SetC2(20);
    probe.SetC3(30);
    probe.InvalidateRgb();
    EXPECT_EQ(probe.R(), k.r);
    EXPECT_EQ(probe.G(), k.g);
    EXPECT_EQ(probe.B(), k.b);
  }
}

TEST(ColorTest, RegionKeepsLabelAndLowByte) {
  Color c;
  c.SetR(7);
  c.SetColorSpace(Color::kRegion);
  EXPECT_EQ(c.C1(), 7);
  EXPECT_EQ(c.C2(), 0);
  EXPECT_EQ(c.C3(), 0);
  c.SetC1(300);
  c.InvalidateRgb();
  EXPECT_EQ(c.R(), 44);
  EXPECT_EQ(c.G(), 0);
  EXPECT_EQ(c.B(), 0);
}

TEST(ColorTest, YccSpacesUseTheUtilityConverters) {
  Color white(0xffffffffu);
  white.SetColorSpace(Color::kYcc601);
  EXPECT_EQ(white.C1(), 235);
  EXPECT_EQ(white.C2(), 128);
  EXPECT_EQ(white.C3(), 128);
  Color blue(0xff0000ffu);
  blue.SetColorSpace(Color::kYccFull);
  EXPECT_EQ(blue.C1(), 29);
  EXPECT_EQ(blue.C2(), 255);
  EXPECT_EQ(blue.C3(), 107);
  white.InvalidateRgb();
  EXPECT_EQ(white.R(), 255);
}

TEST(ColorTest, UnsupportedSpacesAbort) {
  Color c;
  EXPECT_DEATH(c.SetColorSpace(Color::kLum), "0");
  EXPECT_DEATH(c.InvalidateRgb(), "0");
}

TEST(GeometryTest, RectangleCornersAndWrapping) {
  tavik::stl::Rectangle<short> empty(10, 20, 0, 5);
  EXPECT_EQ(empty.Right(), 10);
  EXPECT_EQ(empty.UR(), empty.UL());
  tavik::stl::Rectangle<short> edge(32767, 0, 1, 1);
  EXPECT_EQ(edge.Right(), -32768);
  EXPECT_EQ(tavik::stl::Dimension<short>(300, 300).Area(), 90000);
}

}  // namespace
}  // namespace tavik::draw
