#include "tavik/core/JsonUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavik::core {
namespace {

TEST(JsonUtilsTest, AsIntRoundsHalvesAwayFromZero) {
  const struct {
    double value;
    int expected;
  } kCases[] = {
      {-2.5, -3},        {2.5, 3},           {-2.4, -2},
      {2.4, 2},          {0.0, 0},           {-0.5, -1},
      {0.49, 0},         {1e12, 2147483647}, {-1e12, -2147483647 - 1},
      {std::nan(""), 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(JsonUtils::AsInt(json::Number(c.value)), c.expected);
  }
}

TEST(JsonUtilsTest, AsUnsignedAddsAHalfAndTruncates) {
  const struct {
    double value;
    unsigned expected;
  } kCases[] = {
      {2.5, 3u},
      {2.4, 2u},
      {0.0, 0u},
      {-0.4, 0u},
      {3e9, 2147483647u},
      // A negative value keeps its two's-complement bits.
      {-5.0, static_cast<unsigned>(-4)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(JsonUtils::AsUnsigned(json::Number(c.value)), c.expected);
  }
}

TEST(JsonUtilsTest, ScalarAccessorsReturnTheValue) {
  EXPECT_EQ(JsonUtils::AsDouble(json::Number(1.25)), 1.25);
  EXPECT_EQ(JsonUtils::AsString(json::String("text")), "text");
  EXPECT_TRUE(JsonUtils::AsBool(json::Boolean(true)));
}

TEST(JsonUtilsTest, VisitorTellsTheKindAndKeepsOtherValues) {
  JsonUtils::ConstVisitor v;
  EXPECT_EQ(v.kind, JsonUtils::ConstVisitor::kNone);

  const json::UnknownElement number = json::Number(4.5);
  number.Accept(v);
  EXPECT_EQ(v.kind, 2);
  EXPECT_EQ(v.number_value, 4.5);

  const json::UnknownElement text = json::String("hi");
  text.Accept(v);
  EXPECT_EQ(v.kind, 3);
  EXPECT_EQ(v.String(), "hi");
  EXPECT_EQ(v.number_value, 4.5);

  const json::UnknownElement flag = json::Boolean(true);
  flag.Accept(v);
  EXPECT_EQ(v.kind, 1);
  EXPECT_TRUE(v.bool_value);
  EXPECT_EQ(v.String(), "hi");

  const json::UnknownElement array = json::Array();
  array.Accept(v);
  EXPECT_EQ(v.kind, 4);
  const json::UnknownElement object = json::Object();
  object.Accept(v);
  EXPECT_EQ(v.kind, 5);
  const json::UnknownElement null;
  null.Accept(v);
  EXPECT_EQ(v.kind, 6);
  EXPECT_TRUE(v.bool_value);
  EXPECT_EQ(v.number_value, 4.5);
}

}  // namespace
}  // namespace tavik::core
