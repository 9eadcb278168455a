#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analytics/ImageUtils.h"

namespace {

using Image = std::vector<std::uint8_t>;

std::string Text(const Image& image, int width) {
  std::string out;
  for (size_t i = 0; i < image.size(); ++i) {
    out += std::to_string(image[i]);
    out += (i + 1) % static_cast<size_t>(width) == 0 ? "\n" : " ";
  }
  return out;
}

TEST(ImageTest, SmoothingKeepsBordersAndWeightsTheNeighbours) {
  // 9 wide, so that the rows have a tail beyond a group of eight.
  const int w = 9, h = 4;
  Image src(w * h);
  for (int i = 0; i < w * h; ++i)
    src[i] = static_cast<std::uint8_t>((i * 37) % 251);
  Image dst(w * h, 7);
  ImageSmoothing(src.data(), dst.data(), w, h);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
      auto p = [&](int dr, int dc) { return static_cast<int>(src[(r + dr) * w + c + dc]); };
      const bool border = r == 0 || r == h - 1 || c == 0 || c == w - 1;
      const int expected = border ? p(0, 0)
                                  : (4 * p(0, 0) + 2 * (p(-1, 0) + p(1, 0) + p(0, -1) + p(0, 1)) +
                                     p(-1, -1) + p(-1, 1) + p(1, -1) + p(1, 1)) /
                                        16;
      EXPECT_EQ(dst[r * w + c], expected);
    }
  }
}

TEST(ImageTest, ErosionUsesTheThresholdOfEachRow) {
  const int w = 10, h = 4;
  Image src(w * h, 255);
  src[1 * w + 9] = 0;
  src[2 * w + 4] = 0;  // an inner hole
  const int thresholds[] = {0, 8 * 255, 7 * 255, 0};
  Image dst(w * h, 9);
  ImageErosion(src.data(), dst.data(), thresholds, w, h, 200);
  EXPECT_EQ(Text(dst, w),
            "0 0 0 0 0 0 0 0 0 0\n"
            // row 1 needs all eight neighbours: next to the hole and the gap it fails
            "0 200 200 0 0 0 200 200 0 0\n"
            // row 2 needs seven: the hole itself is not set
            "0 200 200 200 0 200 200 200 200 0\n"
            "0 0 0 0 0 0 0 0 0 0\n");
}

TEST(ImageTest, HalfAndDoubleMoveMasksBetweenResolutions) {
  const int w = 6, h = 4;
  const Image mask = {255, 255, 0, 0, 0, 0,  //
                      255, 255, 0, 0, 0, 0,  //
                      0,   0,   0, 0, 0, 0,  //
                      0,   0,   0, 0, 0, 255};
  Image half(w / 2 * h / 2, 7);
  ImageSubSampleHalf(mask.data(), half.data(), w, h);
  EXPECT_EQ(half, (Image{255, 0, 0, 0, 0, 255}));
  Image full(w * h, 7);
  ImageUpSampleDouble(half.data(), full.data(), w, h);
  EXPECT_EQ(Text(full, w), "255 255 0 0 0 0\n255 255 0 0 0 0\n0 0 0 0 255 255\n0 0 0 0 255 255\n");
}

TEST(ImageTest, EdgeGradientAveragesLeftAndUpDifferences) {
  const int w = 8, h = 3;
  Image src(w * h, 10);
  src[1 * w + 3] = 50;
  src[0 * w + 4] = 0;
  Image dst(w * h, 7);
  EdgeGradient(src.data(), dst.data(), w, h, w * h);
  EXPECT_EQ(Text(dst, w),
            "0 0 0 0 0 0 0 0\n"
            "0 0 0 40 25 0 0 0\n"
            "0 0 0 0 0 0 0 0\n");
}

TEST(ImageTest, ByFourResamplingOfContiguousImages) {
  const int sub_w = 4, sub_h = 2, w = 16;
  const Image sub = {1, 2, 3, 4, 5, 6, 7, 8};
  Image full(w * 8, 0);
  ImUpsamplingBy4(sub.data(), full.data(), sub_w, sub_h, 3 * w, w);
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < w; ++c) {
      ASSERT_EQ(full[r * w + c], sub[(r / 4) * sub_w + c / 4]) << r << "," << c;
    }
  }
  // Blocks with no, one and two set pixels, and one whose 8-bit sum wraps.
  Image masks(w * 8, 0);
  masks[0] = 1;
  masks[4] = 1;
  masks[3 * w + 7] = 1;
  masks[4 * w + 8] = 255;
  masks[5 * w + 9] = 1;
  Image out(sub_w * sub_h, 9);
  ImageSubsamplingBy4(masks.data(), out.data(), sub_w, sub_h, 3 * w, w);
  EXPECT_EQ(out, (Image{1, 16, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
