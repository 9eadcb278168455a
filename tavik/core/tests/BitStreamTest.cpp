#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "tavik/core/ReadBitStream.h"
#include "tavik/core/WriteBitStream.h"

namespace tavik::core {
namespace {

TEST(BitStreamTest, WritesMostSignificantBitFirst) {
  const struct {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fields;  // value, nbits
    std::vector<unsigned char> expected;
  } kCases[] = {
      {"3 then 5 bits", {{5, 3}, {1, 5}}, {0xA1}},
      {"only low bits of value count", {{0xFFFFFFF5, 3}, {0xE1, 5}}, {0xA1}},
      {"25 bits then 7", {{0x1ABCDEF, 25}, {0x55, 7}}, {0xD5, 0xE6, 0xF7, 0xD5}},
      {"zero-width fields in between", {{0, 0}, {0xAB, 8}, {7, 0}, {0xCD, 8}}, {0xAB, 0xCD}},
      {"single bits", {{1, 1}, {0, 1}, {1, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}}, {0xB1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> buffer(c.expected.size(), 0);
    WriteBitStream out(buffer.data(), static_cast<unsigned>(buffer.size() * 8));
    for (const auto& [value, nbits] : c.fields) {
      out.WriteBits(value, nbits);
    }
    EXPECT_EQ(buffer, c.expected);
  }
}

TEST(BitStreamTest, StoresOnlyCompleteBytes) {
  std::array<unsigned char, 2> buffer = {0xEE, 0xEE};
  WriteBitStream out(buffer.data(), 16);
  out.WriteBits(0xABC, 12);
  EXPECT_EQ(buffer[0], 0xAB);
  EXPECT_EQ(buffer[1], 0xEE);  // 4 bits pending.
  out.WriteBits(0xD, 4);
  EXPECT_EQ(buffer[1], 0xCD);
}

TEST(BitStreamTest, ReadsFieldsBack) {
  unsigned char byte = 0xA1;
  ReadBitStream in(&byte, 8);
  EXPECT_EQ(in.ReadBits(3), 5u);
  EXPECT_EQ(in.ReadBits(0), 0u);
  EXPECT_EQ(in.ReadBits(5), 1u);
}

TEST(BitStreamTest, ReadsNoByteBeyondTheLastBitAskedFor) {
  // The guard byte past the data would poison the result if it were loaded.
  std::array<unsigned char, 2> data = {0xF0, 0xFF};
  ReadBitStream in(data.data(), 8);
  EXPECT_EQ(in.ReadBits(0), 0u);
  EXPECT_EQ(in.ReadBits(4), 0xFu);
  EXPECT_EQ(in.ReadBits(4), 0u);
}

TEST(BitStreamTest, RoundTripsRandomFieldWidths) {
  std::mt19937 random(7);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> fields;
  std::uint32_t total = 0;
  while (total < 4000) {
    const std::uint32_t nbits = random() % 26;
    const std::uint32_t value = nbits == 0 ? 0 : random() & ((1u << nbits) - 1u);
    fields.emplace_back(value, nbits);
    total += nbits;
  }
  const std::uint32_t padding = (8 - total % 8) % 8;
  fields.emplace_back(0, padding);
  total += padding;

  std::vector<unsigned char> buffer(total / 8);
  WriteBitStream out(buffer.data(), total);
  for (const auto& [value, nbits] : fields) {
    out.WriteBits(value, nbits);
  }
  ReadBitStream in(buffer.data(), total);
  for (const auto& [value, nbits] : fields) {
    ASSERT_EQ(in.ReadBits(nbits), value) << nbits << " bits";
  }
}

TEST(BitStreamDeathTest, AssertsItsLimits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  unsigned char buffer[8] = {};
  EXPECT_DEATH(
      {
        WriteBitStream out(buffer, 64);
        out.WriteBits(0, 26);
      },
      "25 >= nbits");
  EXPECT_DEATH(
      {
        WriteBitStream out(buffer, 8);
        out.WriteBits(0, 9);
      },
      "m_bufferLenBits >= \\(m_bitPos \\+ nbits\\)");
  EXPECT_DEATH(
      {
        ReadBitStream in(buffer, 64);
        in.ReadBits(26);
      },
      "25 >= nbits");
  EXPECT_DEATH(
      {
        ReadBitStream in(buffer, 16);
        in.ReadBits(10);
        in.ReadBits(7);
      },
      "m_bufferLenBits >= \\(m_bitPos \\+ nbits\\)");
}

}  // namespace
}  // namespace tavik::core
