#include "tavik/cutil/time.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <climits>

// Global so that argument-dependent lookup finds them for the C type.
inline bool operator==(const _timeval_t& a, const _timeval_t& b) {
  return a.tv_sec == b.tv_sec && a.tv_usec == b.tv_usec;
}

inline std::ostream& operator<<(std::ostream& os, const _timeval_t& t) {
  return os << "{" << t.tv_sec << ", " << t.tv_usec << "}";
}

namespace {

TEST(TimeTest, AddAndSubtractNormalise) {
  const struct {
    _timeval_t a, b, sum, difference;
  } kCases[] = {
      {{2, 0}, {0, 1}, {2, 1}, {1, 999999}},
      {{1, 600000}, {0, 500000}, {2, 100000}, {1, 100000}},
      {{0, 0}, {1, 500000}, {1, 500000}, {-2, 500000}},
      {{-2, 500000}, {-2, 500000}, {-3, 0}, {0, 0}},
      {{5, 999999}, {0, 999999}, {6, 999998}, {5, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.a << " " << c.b);
    _timeval_t r{};
    EXPECT_EQ(*time_add(&r, &c.a, &c.b), c.sum);
    EXPECT_EQ(*time_sub(&r, &c.a, &c.b), c.difference);
    // The result may be an operand.
    _timeval_t a = c.a;
    EXPECT_EQ(time_add(&a, &a, &c.b), &a);
    EXPECT_EQ(a, c.sum);
    _timeval_t b = c.b;
    time_sub(&b, &c.a, &b);
    EXPECT_EQ(b, c.difference);
  }
}

TEST(TimeTest, MicrosecondStepsAndBalance) {
  _timeval_t t{1, 0};
  time_sub_usec(&t, 2500000);
  EXPECT_EQ(t, (_timeval_t{-2, 500000}));
  time_add_usec(&t, 2500000);
  EXPECT_EQ(t, (_timeval_t{1, 0}));
  time_add_usec(&t, UINT32_MAX);
  EXPECT_EQ(t, (_timeval_t{4295, 967295}));

  const struct {
    _timeval_t in, out;
  } kCases[] = {
      {{0, -1}, {-1, 999999}},
      {{0, 1000000}, {1, 0}},
      {{3, -2500000}, {0, 500000}},
      {{0, 999999}, {0, 999999}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.in);
    _timeval_t v = c.in;
    time_balance(&v);
    EXPECT_EQ(v, c.out);
  }
}

TEST(TimeTest, CompareReturnsDifference) {
  const struct {
    _timeval_t a, b;
    int result;
  } kCases[] = {
      {{1, 5}, {1, 5}, 0},
      {{1, 5}, {1, 7}, -2},
      {{3, 0}, {1, 999999}, 2},
      {{-1, 0}, {0, 0}, -1},
      // Far apart: limited, with the sign kept.
      {{INT32_MAX, 0}, {INT32_MIN, 0}, INT_MAX},
      {{INT32_MIN, 0}, {INT32_MAX, 0}, INT_MIN},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.a << " " << c.b);
    EXPECT_EQ(time_compare(&c.a, &c.b), c.result);
  }
}

TEST(TimeTest, GettimeReadsWallClock) {
  struct timeval before {};
  gettimeofday(&before, nullptr);
  _timeval_t now{};
  ASSERT_EQ(gettime(&now), 0);
  EXPECT_GE(now.tv_sec, before.tv_sec);
  EXPECT_LE(now.tv_sec, before.tv_sec + 60);
  EXPECT_GE(now.tv_usec, 0);
  EXPECT_LE(now.tv_usec, 999999);
}

TEST(TimeDeathTest, GettimeWithoutRecordStops) {
  EXPECT_DEATH(gettime(nullptr), "t != 0");
}

}  // namespace
