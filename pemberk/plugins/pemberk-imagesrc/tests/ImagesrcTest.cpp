// The image source module's parts that need no front end: the memory handle
// and allocator, the overlay position codes, the PSNR arithmetic and the
// audio sink's correction table.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AlsaSink.h"
#include "ImageExch.h"
#include "ImageExchMemAllocator.h"
#include "ImageExchMemHandle.h"
#include "PsnrMeasure.h"
#include "tavik/osa/Exception.h"

namespace tavik::pemberk {
namespace {

template <typename F>
std::string ExceptionText(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(ImageExchMemHandleTest, ViewsTheRecordAndGrowsOnlyToItsCapacity) {
  unsigned char data[64] = {};
  _image_buffer record{};
  record.data_addr = data;
  record.phys_addr = 0x8000;
  record.buf_size = 64;
  record.data_size = 0;  // return_buffer ignores it: no front end needed
  ImageExchMemHandle handle(record, nullptr);
  EXPECT_TRUE(handle.IsAddressable());
  EXPECT_TRUE(handle.IsContiguous());
  EXPECT_EQ(handle.GetPtr(), data);
  EXPECT_EQ(handle.GetWritablePtr(), data);
  EXPECT_EQ(handle.GetPhysAddr(), 0x8000u);
  EXPECT_EQ(handle.GetLength(), 64u);
  EXPECT_TRUE(handle.ReleaseWritablePtr());
  EXPECT_EQ(ExceptionText([&] { handle.GetWritablePhysAddr(); }),
            "ImageExchMemHandle: can't get writablePhysPtr");

  handle.Realloc(10);
  EXPECT_EQ(handle.GetLength(), 10u);
  handle.Realloc(64);
  EXPECT_EQ(handle.GetLength(), 64u);
  handle.Realloc(5);
  EXPECT_EQ(ExceptionText([&] { handle.Realloc(65); }),
            "ImageExchMemHandle: failed to resize 65 to (capacity is 64");
  EXPECT_EQ(handle.GetLength(), 5u);
}

TEST(ImageExchMemHandleTest, ABufferOverTheHandleKeepsTheData) {
  unsigned char data[16] = {1, 2, 3, 4, 5, 6, 7, 8};
  _image_buffer record{};
  record.data_addr = data;
  record.buf_size = 16;
  Buffer buffer(new ImageExchMemHandle(record, nullptr));
  buffer.Resize(8);
  EXPECT_EQ(buffer.GetData(), data);
  EXPECT_EQ(buffer.GetLength(), 8u);
  EXPECT_ANY_THROW(buffer.Resize(17));
  std::unique_ptr<Buffer> twin(buffer.Duplicate());
  EXPECT_EQ(twin->GetData(), data);
}

TEST(ImageExchMemAllocatorTest, NeverAllocates) {
  ImageExchMemAllocator allocator;
  EXPECT_EQ(allocator.GetProps().GetMask(), 4);
  for (unsigned size : {0u, 1u, 4096u, 0xFFFFFFFFu}) {
    EXPECT_EQ(allocator.TryAllocate(size), nullptr) << size;
  }
  // Destroying it without a front end (deinit_pipeline returns -1) is fine.
}

TEST(ImageExchTest, NamesOfStreamsAndOutputs) {
  const std::vector<std::string> streams(streamNames, streamNames + 7);
  EXPECT_EQ(streams, (std::vector<std::string>{"record", "view", "service", "yuv", "snapshot",
                                                "audio", "dec_yuv"}));
  const std::vector<std::string> kinds(indexNames, indexNames + 4);
  EXPECT_EQ(kinds, (std::vector<std::string>{"jpeg", "yuv", "video", "audio"}));
}

TEST(ImageExchTest, OverlayPositionCodes) {
  const struct {
    const char* position;
    const char* justification;
    int code;
  } kCases[] = {
      {"top", "left", 0},    {"top", "right", 1},      {"bottom", "left", 2},
      {"bottom", "right", 3}, {"top", "center", 4},     {"bottom", "center", 5},
      {"Top", "left", 0},     {"bottom", "centre", 0}, {"", "", 0},
      {"middle", "right", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.position) + "/" + c.justification);
    EXPECT_EQ(ImageExch::PositionCode(c.position, c.justification), c.code);
  }
}

// A luma plane of `w` x `h` at `stride`, rows shifted by `rows` and
// `bytes`, filled from `pixel`.
template <typename Pixel>
std::vector<unsigned char> Plane(int w, int h, int stride, int rows, int bytes, Pixel pixel) {
  std::vector<unsigned char> plane(static_cast<std::size_t>(stride) * (h + rows + 1), 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      plane[static_cast<std::size_t>((y + rows) * stride + x + bytes)] = pixel(x, y);
    }
  }
  return plane;
}

TEST(PsnrTest, ComparesTheLumaOfBAtItsMargin) {
  auto texture = [](int x, int y) { return static_cast<unsigned char>((x * 7 + y * 13) & 0xFF); };
  const auto a = Plane(64, 32, 80, 0, 0, texture);
  const auto b = Plane(64, 32, 128, kPsnrRowsDown, kPsnrBytesIn, texture);
  int rows = 0;
  PsnrSums same = SumSquaredLumaErrors({a.data(), a.size()}, {b.data(), b.size()}, 64, 32, 80,
                                       128, [&](const unsigned char* ra, const unsigned char* rb,
                                                std::size_t n) {
                                         ++rows;
                                         EXPECT_EQ(std::vector<unsigned char>(ra, ra + n),
                                                   std::vector<unsigned char>(rb, rb + n));
                                       });
  EXPECT_EQ(rows, 32);
  EXPECT_EQ(same.sum, 0u);
  EXPECT_EQ(same.count, 64u * 32u);
  // The error floors at 1e-9: 10 log10(65025 / 1e-9).
  EXPECT_NEAR(PsnrFromSums(same), 138.13, 0.01);

  // Every B pixel off by 4: MSE 16.
  const auto c = Plane(64, 32, 128, kPsnrRowsDown, kPsnrBytesIn,
                       [&](int x, int y) { return static_cast<unsigned char>(texture(x, y) ^ 4); });
  const PsnrSums off = SumSquaredLumaErrors({a.data(), a.size()}, {c.data(), c.size()}, 64, 32,
                                            80, 128, nullptr);
  EXPECT_NEAR(PsnrFromSums(off), 10 * std::log10(65025.0 / 16), 1e-9);
}

TEST(PsnrTest, EmptyOrShortFramesCompareNothingOutOfBounds) {
  const std::vector<unsigned char> a(100, 1), b(100, 2);
  const struct {
    int width, height;
  } kCases[] = {{0, 10}, {10, 0}, {10, 10}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // B is far too short for its 24-row margin: nothing is read.
    const PsnrSums s =
        SumSquaredLumaErrors({a.data(), a.size()}, {b.data(), b.size()}, c.width, c.height, 10,
                             10, nullptr);
    EXPECT_EQ(s.count, 0u);
  }
}

TEST(AlsaSinkTest, CorrectionTable) {
  const auto& t = AlsaSink::CorrectionTable();
  const struct {
    int index;
    int value;
  } kCases[] = {{0, -48},  {31, -17}, {32, -16}, {33, -16}, {47, -9}, {48, -8}, {55, -5},
                {56, -4},  {59, -1},  {60, 0},   {67, 0},   {68, 1},  {71, 4},  {72, 5},
                {93, 15},  {94, 16},  {127, 49}, {128, 50}, {255, 50}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(t[static_cast<std::size_t>(c.index)], c.value);
  }
  for (std::size_t i = 1; i < t.size(); ++i) {
    EXPECT_GE(t[i], t[i - 1]) << i;  // never falls as the device empties
  }
}

TEST(AlsaSinkTest, TableIndexOfTheAverageFreeSpace) {
  const struct {
    std::uint32_t average, buffer, index;
  } kCases[] = {
      {3072, 4096, 192}, {1024, 4096, 64}, {0, 4096, 0},    {1000000, 4096, 255},
      {512, 2048, 64},   {100, 255, 0},    {100, 0, 0},     {256, 256, 255},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.average) + "/" + std::to_string(c.buffer));
    EXPECT_EQ(AlsaSink::TableIndex(c.average, c.buffer), c.index);
  }
}

}  // namespace
}  // namespace tavik::pemberk
