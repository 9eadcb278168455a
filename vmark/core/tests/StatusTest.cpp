#include "vmark/core/Status.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(StatusTest, TextsMatchTheWireNumbers) {
  const struct {
    int value;
    const char* text;
  } kCases[] = {
      {0, "no error"},
      {1, "invalid params"},
      {2, "alloc failed"},
      {3, "multi-thread access"},
      {4, "ipc failed"},
      {5, "incorrect setting type"},
      {6, "setting not present"},
      {7, "internal exception"},
      {8, "unsupported function"},
      {9, "remote function failure"},
      {10, "disabled target"},
      {11, nullptr},
      {-1, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    const auto status = static_cast<vmark_core_status>(c.value);
    const char* text = vmark_core_status_to_string(status);
    if (c.text == nullptr) {
      EXPECT_EQ(text, nullptr);
      EXPECT_EQ(vmarkCoreStatusToString(status),
                "Invalid vmark_core_status value: " + std::to_string(c.value));
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, c.text);
      EXPECT_EQ(vmarkCoreStatusToString(status), c.text);
    }
  }
  EXPECT_EQ(vmark_core_init(), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(vmark_core_deinit(), VMARK_CORE_STATUS_NO_ERROR);
}

TEST(StatusTest, ValueListsAreNullTerminatedAndZeroed) {
  unsigned int** uints = vmark_core_alloc_uint_array(3);
  ASSERT_NE(uints, nullptr);
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(uints[i], nullptr);
    EXPECT_EQ(*uints[i], 0u);
  }
  EXPECT_EQ(uints[3], nullptr);
  vmark_core_free_uint_array(uints);

  int** none = vmark_core_alloc_int_array(0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none[0], nullptr);
  vmark_core_free_int_array(none);

  double** doubles = vmark_core_alloc_double_array(2);
  ASSERT_NE(doubles, nullptr);
  EXPECT_EQ(*doubles[1], 0.0);
  vmark_core_free_double_array(doubles);

  unsigned char** bools = vmark_core_alloc_bool_array(1);
  ASSERT_NE(bools, nullptr);
  EXPECT_EQ(*bools[0], 0);
  vmark_core_free_bool_array(bools);

  char** strings = vmark_core_alloc_string_array(2);
  ASSERT_NE(strings, nullptr);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(strings[i], nullptr);
  strings[0] = strdup("filled from the front");
  vmark_core_free_string_array(strings);
  vmark_core_free_string_array(nullptr);
}

}  // namespace
