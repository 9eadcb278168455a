#include "tavik/stl/CheckNull.h"

#include <gtest/gtest.h>

#include <string>

namespace tavik::stl {
namespace {

TEST(CheckNullTest, ReturnsThePointerOrThrowsNamingTheParameter) {
  int value = 3;
  EXPECT_EQ(CheckNull("pValue", &value), &value);
  const char* text = "x";
  EXPECT_EQ(CheckNull("pText", text), text);

  int* none = nullptr;
  try {
    CheckNull("pEnv", none);
    FAIL() << "no exception";
  } catch (const tavik::osa::Exception& e) {
    EXPECT_STREQ(e.what(), "Parameter pEnv was NULL");
  }
}

}  // namespace
}  // namespace tavik::stl
