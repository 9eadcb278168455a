#include "YuvConverters.h"

#include <gtest/gtest.h>

#include <vector>

namespace analytics {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes Convert(MediaType type, Bytes source, int width, int height) {
  bool supported = false;
  YCC420SP_Converter converter = GetYUVConverter(type, supported);
  EXPECT_TRUE(supported);
  EXPECT_NE(converter, nullptr);
  Bytes out(static_cast<size_t>(width * height * 3 / 2), 0xEE);
  converter(reinterpret_cast<char*>(source.data()), reinterpret_cast<char*>(out.data()), width,
            height);
  return out;
}

TEST(YuvConvertersTest, ConvertsEachLayoutToSemiPlanar420) {
  const struct {
    const char* name;
    MediaType type;
    int width, height;
    Bytes source;
    Bytes expected;
  } kCases[] = {
      // Interleaved 4:2:2: chroma averaged over the two rows, truncated.
      {"IYCY", kIYCY422, 2, 2, {10, 100, 20, 200, 30, 101, 40, 201}, {10, 20, 30, 40, 100, 200}},
      {"ICYC", kICYC422, 2, 2, {100, 10, 200, 20, 101, 30, 201, 40}, {10, 20, 30, 40, 100, 200}},
      // Planar 4:2:0: the bytes kept, the two chroma planes interleaved.
      {"D420", kDYCC420, 4, 2, {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 21, 22},
       {1, 2, 3, 4, 5, 6, 7, 8, 11, 21, 12, 22}},
      // Planar 4:2:2: chroma of rows j and j + 1 averaged per column.
      {"D422", kDYCC422, 2, 2, {1, 2, 3, 4, 10, 13, 20, 25}, {1, 2, 3, 4, 11, 22}},
      // Planar 4:4:4: four chroma samples averaged, (1 + 2 + 3 + 4) / 4 = 2.
      {"D444", kDYCC444, 2, 2, {1, 2, 3, 4, 1, 2, 3, 4, 9, 9, 9, 10}, {1, 2, 3, 4, 2, 9}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Convert(c.type, c.source, c.width, c.height), c.expected);
  }
}

TEST(YuvConvertersTest, PicksTheConverterForPlayableFormatsOnly) {
  const struct {
    MediaType type;
    bool supported;
    bool converter;
  } kCases[] = {
      {kYCC420SP, true, false}, {kDYCC420, true, true},  {kDYCC422, true, true},
      {kDYCC444, true, true},   {kICYC422, true, true},  {kIYCY422, true, true},
      {kIYCC420, false, false}, {kIYCC444, false, false}, {kJPEG, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    bool supported = !c.supported;
    EXPECT_EQ(GetYUVConverter(c.type, supported) != nullptr, c.converter);
    EXPECT_EQ(supported, c.supported);
  }
}

}  // namespace
}  // namespace analytics
