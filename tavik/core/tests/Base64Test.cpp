#include "tavik/core/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace tavik::core {
namespace {

TEST(Base64Test, EncodesWithPaddingAndNoLineBreaks) {
  const struct {
    std::string bytes, text;
  } kCases[] = {
      {"", ""},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {"\xff", "/w=="},
      {"\xff\xff", "//8="},
      {std::string("\0\xfb\xff", 3), "APv/"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Base64::Encode(c.bytes), c.text);
    EXPECT_EQ(Base64::Encode(c.bytes.data(), static_cast<unsigned>(c.bytes.size())), c.text);
    EXPECT_EQ(Base64::Decode(c.text), c.bytes);
  }
  const std::string long_bytes(100, 'z');
  const std::string long_text = Base64::Encode(long_bytes);
  EXPECT_EQ(long_text.size(), 136u);
  EXPECT_EQ(long_text.find('\n'), std::string::npos);
  EXPECT_EQ(Base64::Decode(long_text), long_bytes);
}

TEST(Base64Test, DecodeIntoABufferStoresAtMostItsSize) {
  const std::string text = Base64::Encode("12345");
  unsigned char out[8] = {};
  EXPECT_EQ(Base64::Decode(text, out, 2), 2u);
  EXPECT_EQ(out[0], '1');
  EXPECT_EQ(out[1], '2');
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(Base64::Decode(text, out, sizeof(out)), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "12345");
}

TEST(Base64Test, DecodeSkipsLineBreaksBetweenGroupsAndToleratesShortText) {
  EXPECT_EQ(Base64::Decode("YWJj\nYWJj"), "abcabc");
  EXPECT_EQ(Base64::Decode(""), "");
  EXPECT_EQ(Base64::Decode("Y"), "");
  unsigned char out[4];
  EXPECT_EQ(Base64::Decode("", out, sizeof(out)), 0u);
}

}  // namespace
}  // namespace tavik::core
