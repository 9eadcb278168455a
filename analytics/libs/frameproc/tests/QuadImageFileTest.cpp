#include "analytics/QuadImageFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace analytics {
namespace {

using Image = std::vector<unsigned char>;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Decodes the dump with netpbm's jpegtopnm; the grey pixels of the PGM.
Image Decode(int width, int height) {
  const std::string pgm = "/tmp/decoded.pgm";
  const std::string command =
      std::string("jpegtopnm ") + QuadImageFile::kJpegFilePath + " > " + pgm + " 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  const std::string text = ReadFile(pgm);
  const std::string header =
      "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  EXPECT_EQ(text.substr(0, header.size()), header);
  return Image(text.begin() + static_cast<long>(std::min(header.size(), text.size())), text.end());
}

Image Gradient(int width, int height, int phase) {
  Image image(static_cast<size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image[y * width + x] = static_cast<unsigned char>((x * 2 + y + phase) % 200 + 20);
    }
  }
  return image;
}

double MeanError(const Image& a, const Image& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    sum += std::abs(a[i] - b[i]);
  return sum / static_cast<double>(a.size());
}

TEST(QuadImageFileTest, WritesAGreyJpegThatDecodesToTheImage) {
  QuadImageFile file;
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Open("/somewhere/else.jpg"), 0);
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Close(), 0);
  EXPECT_FALSE(file.IsOpen());

  const int width = 90, height = 50;  // not multiples of the block size
  const Image first = Gradient(width, height, 0);
  ASSERT_EQ(file.Write(first.data(), width, height, width * height), 0);
  const std::string jpeg = ReadFile(QuadImageFile::kJpegFilePath);
  ASSERT_GT(jpeg.size(), 4u);
  EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
  // Baseline: a SOF0 marker, no progressive SOF2.
  EXPECT_NE(jpeg.find("\xFF\xC0"), std::string::npos);
  EXPECT_EQ(jpeg.find("\xFF\xC2"), std::string::npos);
  Image decoded = Decode(width, height);
  ASSERT_EQ(decoded.size(), first.size());
  EXPECT_LT(MeanError(decoded, first), 4.0);

  // A second write replaces the first.
  const Image second(static_cast<size_t>(width * height), 200);
  ASSERT_EQ(file.Write(second.data(), width, height, 0), 0);
  decoded = Decode(width, height);
  ASSERT_EQ(decoded.size(), second.size());
  EXPECT_LT(MeanError(decoded, second), 1.0);
  EXPECT_EQ(file.Write(nullptr, width, height, 0), F_FAILED);
  EXPECT_EQ(file.Write(second.data(), 0, height, 0), F_FAILED);
}

TEST(QuadImageFileTest, ReplacesASymbolicLinkWithoutFollowingIt) {
  const std::string target = "/tmp/victim";
  std::ofstream(target) << "precious";
  ::unlink(QuadImageFile::kJpegFilePath);
  ASSERT_EQ(::symlink(target.c_str(), QuadImageFile::kJpegFilePath), 0);

  QuadImageFile file;
  const Image image(64 * 16, 90);
  ASSERT_EQ(file.Write(image.data(), 64, 16, 64 * 16), 0);
  EXPECT_EQ(ReadFile(target), "precious");
  struct stat info;
  ASSERT_EQ(::lstat(QuadImageFile::kJpegFilePath, &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(Decode(64, 16).size(), image.size());
}

}  // namespace
}  // namespace analytics
