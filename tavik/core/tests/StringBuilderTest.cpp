#include "tavik/core/StringBuilder.h"

#include <gtest/gtest.h>

#include <string>

namespace tavik::core {
namespace {

TEST(StringBuilderTest, AppendsValuesAndFormattedText) {
  StringBuilder b("start:");
  b.Append(12u).Append(" items").printf(", %s=%d", "x", -3).Append(';');
  EXPECT_EQ(b.ToString(), "start:12 items, x=-3;");
}

// Text of 127 characters fits the first pass; 128 and more need the second
// pass, which must read the arguments again from the start.
TEST(StringBuilderTest, FormatsTextOfAnyLengthWhole) {
  for (std::size_t n : {0u, 1u, 126u, 127u, 128u, 129u, 5000u}) {
    SCOPED_TRACE(n);
    const std::string long_arg(n, 'q');
    StringBuilder b;
    b.printf("%s|%d|%s", long_arg.c_str(), 42, "end");
    EXPECT_EQ(b.ToString(), long_arg + "|42|end");
  }
}

TEST(StringBuilderTest, EmbeddedNulEndsTheAppendedText) {
  StringBuilder b;
  b.printf("ab%cde", 0);
  EXPECT_EQ(b.ToString(), "ab");
}

}  // namespace
}  // namespace tavik::core
