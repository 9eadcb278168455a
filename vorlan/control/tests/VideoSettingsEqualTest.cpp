#include "VideoSettingsEqual.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavik::vorlan {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

CameraConfiguration__VideoChannel Channel(double framerate, double gop, int bitrate = 2000) {
  CameraConfiguration__VideoChannel c{};
  c.framerate = framerate;
  c.bitrate = bitrate;
  c.videosize = 3;
  c.tvformat = 0;
  c.gop = gop;
  return c;
}

TEST(VideoSettingsEqualTest, ComparesTruncatedThousandths) {
  const struct {
    double framerate_a, framerate_b, gop_a, gop_b;
    bool equal;
  } kCases[] = {
      {7.5, 7.5004, 30, 30, true},
      {7.5, 7.501, 30, 30, false},
      {29.97, 29.9705, 30, 30, true},
      {0.0009, -0.0009, 30, 30, true},   // both truncate to 0
      {-1.0009, -1.0001, 30, 30, true},  // toward zero: -1000 both
      {30, 30, 30, 30.0009, true},
      {30, 30, 30, 30.001, false},
      {kNaN, 0, 30, 30, true},  // not a number counts as 0
      {kNaN, 0.001, 30, 30, false},
      {kInf, 2147483.647, 30, 30, true},  // held at the upper bound
      {1e12, kInf, 30, 30, true},
      {-kInf, -2147483.648, 30, 30, true},  // held at the lower bound
      {-kInf, kInf, 30, 30, false},
      {30, 30, kNaN, kNaN, true},
      {30, 30, kInf, -kInf, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << c.framerate_a << " " << c.framerate_b << " " << c.gop_a << " " << c.gop_b);
    const auto a = Channel(c.framerate_a, c.gop_a);
    const auto b = Channel(c.framerate_b, c.gop_b);
    EXPECT_EQ(VideoSettingsEqual(&a, &b), c.equal);
    EXPECT_EQ(VideoSettingsEqual(&b, &a), c.equal);
  }
}

TEST(VideoSettingsEqualTest, NullsIdentityAndIgnoredMembers) {
  auto a = Channel(25, 50);
  EXPECT_TRUE(VideoSettingsEqual(nullptr, nullptr));
  EXPECT_FALSE(VideoSettingsEqual(&a, nullptr));
  EXPECT_FALSE(VideoSettingsEqual(nullptr, &a));
  EXPECT_TRUE(VideoSettingsEqual(&a, &a));
  a.framerate = kNaN;
  EXPECT_TRUE(VideoSettingsEqual(&a, &a));

  auto b = Channel(25, 50);
  auto c = Channel(25, 50);
  char h264[] = "h264";
  char jpeg[] = "jpeg";
  int prune = 7;
  b.format = h264;
  c.format = jpeg;
  c.pruneStoredVideo = &prune;
  EXPECT_TRUE(VideoSettingsEqual(&b, &c));

  // Every compared integer member on its own.
  auto d = c;
  d.bitrate = 2001;
  EXPECT_FALSE(VideoSettingsEqual(&c, &d));
  d = c;
  d.videosize = 4;
  EXPECT_FALSE(VideoSettingsEqual(&c, &d));
  d = c;
  d.tvformat = 1;
  EXPECT_FALSE(VideoSettingsEqual(&c, &d));
}

}  // namespace
}  // namespace tavik::vorlan
