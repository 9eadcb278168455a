#include "tavik/cutil/interp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "PythonPeer.h"

namespace {

using tavik::cutil::testing::Lines;
using tavik::cutil::testing::RunPython;

interp_curve Curve(uint32_t kind, std::vector<interp_point>& pts) {
  return interp_curve{kind, static_cast<int32_t>(pts.size()), pts.data()};
}

TEST(InterpTest, FixedPointPrimitivesGiveKnownValues) {
  EXPECT_EQ(reciprocal(3, 15), 10922);
  EXPECT_EQ(reciprocal(-3, 15), -10922);
  EXPECT_EQ(reciprocal(1, 15), 32768);
  EXPECT_EQ(reciprocal(0, 15), 65535);
  EXPECT_EQ(reciprocal(32768, 15), 1);
  EXPECT_EQ(reciprocal(7, 0), 0);
  EXPECT_EQ(reciprocal(5, 31), 0);  // out of range: refused, no undefined shift

  EXPECT_EQ(sin_q15(0), 0);
  EXPECT_EQ(sin_q15(51472), 32771);
  EXPECT_EQ(sin_q15(102944), 9);
  EXPECT_EQ(sin_q15(-51472), -32774);
  EXPECT_EQ(sin_q15(51472 + 205888), 32771);
  EXPECT_EQ(sin_q15(-51472 - 3 * 205888), -32774);

  EXPECT_EQ(sinc_q15(0), 32768);
  EXPECT_EQ(sinc_q15(1), 21845);
  EXPECT_EQ(sinc_q15(16384), 20862);
  EXPECT_EQ(sinc_q15(32768), 2);

  EXPECT_EQ(Lanczos_q15(2, 0), 32768);
  EXPECT_EQ(Lanczos_q15(2, 16384), 18800);
  EXPECT_EQ(Lanczos_q15(2, 65536), 0);
  EXPECT_EQ(Lanczos_q15(0, 100), 0);
  EXPECT_EQ(Lanczos_q15(-3, 0), 0);
  for (int32_t x : {0, 1000, 100000, 200000, 262143, 262144, -300000}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(Lanczos_q15(9, x), Lanczos_q15(8, x));
  }

  const struct {
    uint32_t v;
    int bits;
  } kLog[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {7, 3}, {255, 8}, {256, 9}, {0xFFFFFFFF, 32}};
  for (const auto& c : kLog) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(ceil_log2(c.v), c.bits);
  }
}

TEST(InterpTest, ReciprocalIsTheTruncatedQuotient) {
  for (int n = 0; n <= 30; n += 5) {
    for (int32_t a : {1, 2, 3, 7, 100, 1023, 4096, 30000}) {
      if ((int64_t{a} << n) >= (int64_t{1} << 31)) {
        continue;
      }
      SCOPED_TRACE(::testing::Message() << "a=" << a << " n=" << n);
      EXPECT_EQ(reciprocal(a, n), static_cast<int32_t>((int64_t{1} << n) / a));
      EXPECT_EQ(reciprocal(-a, n), -static_cast<int32_t>((int64_t{1} << n) / a));
    }
  }
}

TEST(InterpTest, SineStaysWithinItsErrorBound) {
  for (int32_t x = -102944; x <= 102944; x += 97) {
    const double truth = std::sin(x / 32768.0) * 32768.0;
    ASSERT_LT(std::fabs(sin_q15(x) - truth), 38.5) << x;
  }
  // Far angles wrap by 205888 without overflowing.
  for (int32_t x : {INT32_MAX, INT32_MIN, INT32_MIN + 1, 1 << 30}) {
    int64_t wrapped = x % 205888;
    if (wrapped > 102944)
      wrapped -= 205888;
    if (wrapped < -102944)
      wrapped += 205888;
    EXPECT_EQ(sin_q15(x), sin_q15(static_cast<int32_t>(wrapped))) << x;
  }
  // sinc of large arguments stays within its envelope 1 / (pi x) instead of
  // overflowing.
  for (int32_t x : {400000, -400000, 5000000, INT32_MAX, INT32_MIN}) {
    const double envelope = 32768.0 * 32768.0 / (M_PI * std::fabs(static_cast<double>(x)));
    EXPECT_LE(std::abs(sinc_q15(x)), envelope + 40) << x;
  }
}

TEST(InterpTest, ThreePointSplineMatchesItsWorkedValues) {
  std::vector<interp_point> pts = {{0, 0}, {4, 100}, {8, 0}};
  interp_curve spli = Curve(INTERP_KIND_SPLI, pts);

  int32_t y2[3] = {1, 1, 1};
  EXPECT_EQ(spline_c(&spli, y2), 0);
  EXPECT_EQ(std::vector<int32_t>(y2, y2 + 3), (std::vector<int32_t>{0, -4800, 0}));

  float y2f[3] = {1, 1, 1};
  spline_float(&spli, y2f);
  EXPECT_EQ(std::vector<float>(y2f, y2f + 3), (std::vector<float>{0, -18.75f, 0}));

  std::vector<int16_t> table(9, 77);
  EXPECT_EQ(interpolate_c(&spli, table.data()), 0);
  EXPECT_EQ(table, (std::vector<int16_t>{0, 37, 69, 91, 100, 91, 69, 37, 0}));

  std::vector<float> ftable(9, 77);
  EXPECT_EQ(interpolate_float(&spli, ftable.data()), 0);
  EXPECT_EQ(ftable, (std::vector<float>{0, 36.71875f, 68.75f, 91.40625f, 100, 91.40625f, 68.75f,
                                        36.71875f, 0}));

  interp_curve line = Curve(INTERP_KIND_LINE, pts);
  EXPECT_EQ(interpolate_c(&line, table.data()), 0);
  EXPECT_EQ(table, (std::vector<int16_t>{12, 37, 62, 87, 88, 63, 38, 13, 0}));
}

TEST(InterpTest, LinearTablesFollowTheIntegerLine) {
  const struct {
    std::vector<interp_point> pts;
    std::vector<int16_t> table;
  } kCases[] = {
      {{{0, 0}, {4, 1}}, {0, 0, 1, 1, 1}},
      {{{0, 0}, {1, 4}}, {1, 4}},
      {{{0, 0}, {3, -2}}, {0, -1, -1, -2}},
      {{{2, 5}, {2, 9}, {4, 9}}, {9, 9, 9}},
      {{{-3, 7}}, {0}},
      {{{0, -32768}, {2, 32767}}, {-16385, 16383, 32767}},
      {{{0, 0}, {5, 3}, {9, -4}}, {0, 1, 1, 2, 2, 3, 1, -1, -3, -4}},
      {{{0, 0}, {10, 1000}}, {49, 149, 249, 349, 449, 549, 649, 749, 849, 949, 1000}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.table));
    std::vector<interp_point> pts = c.pts;
    interp_curve curve = Curve(INTERP_KIND_LINE, pts);
    std::vector<int16_t> table(c.table.size() + 2, 555);
    EXPECT_EQ(linear_interpolate(&curve, table.data()), 0);
    table.resize(c.table.size() + 2);
    EXPECT_EQ(std::vector<int16_t>(table.begin(), table.begin() + c.table.size()), c.table);
    EXPECT_EQ(table[c.table.size()], 555) << "wrote past the table";
  }
}

TEST(InterpTest, StraightSplineIsExact) {
  std::vector<interp_point> pts = {{0, 0}, {10, 1000}};
  interp_curve curve = Curve(INTERP_KIND_SPLI, pts);
  std::vector<int16_t> table(11);
  EXPECT_EQ(spline_interpolate(&curve, table.data()), 0);
  for (int k = 0; k <= 10; ++k) {
    EXPECT_EQ(table[k], 100 * k);
  }
}

TEST(InterpTest, RefusedCurvesLeaveTheTableAlone) {
  std::vector<interp_point> backwards = {{5, 1}, {3, 2}};
  std::vector<interp_point> equal_x = {{0, 1}, {3, 2}, {3, 5}, {6, 0}};
  std::vector<interp_point> outside = {{0, 0}, {10, 5}, {4, 1}, {6, 2}};
  std::vector<interp_point> ok = {{0, 0}, {3, 3}};
  const struct {
    const char* what;
    uint32_t kind;
    std::vector<interp_point>* pts;
    int c_result;       // interpolate_c
    int line_result;    // linear_interpolate
    int spline_result;  // spline_interpolate
    int float_result;   // interpolate_float
  } kCases[] = {
      {"len <= 0 as Line", INTERP_KIND_LINE, &backwards, -1, -1, -1, -1},
      {"len <= 0 as Spli", INTERP_KIND_SPLI, &backwards, -1, -1, -1, 0},
      {"equal x as Spli", INTERP_KIND_SPLI, &equal_x, -1, -1, -1, -1},
      {"point beyond the last x", INTERP_KIND_LINE, &outside, -1, -1, -1, -1},
      {"unknown kind", 0x12345678, &ok, -1, -1, -1, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    interp_curve curve = Curve(c.kind, *c.pts);
    std::vector<int16_t> table(16, 555);
    std::vector<float> ftable(16, 555);
    EXPECT_EQ(interpolate_c(&curve, table.data()), c.c_result);
    EXPECT_EQ(linear_interpolate(&curve, table.data()), c.line_result);
    EXPECT_EQ(spline_interpolate(&curve, table.data()), c.spline_result);
    EXPECT_EQ(interpolate_float(&curve, ftable.data()), c.float_result);
    EXPECT_EQ(table, std::vector<int16_t>(16, 555));
    EXPECT_EQ(ftable, std::vector<float>(16, 555));
  }

  // Equal abscissae would divide by zero: the spline helpers refuse them.
  interp_curve eq = Curve(INTERP_KIND_SPLI, equal_x);
  int32_t y2[4] = {9, 9, 9, 9};
  EXPECT_EQ(spline_c(&eq, y2), -1);
  EXPECT_EQ(y2[1], 9);
  float y2f[4] = {9, 9, 9, 9};
  spline_float(&eq, y2f);
  EXPECT_EQ(y2f[1], 9);

  // A decreasing segment stops the linear table there; earlier ones stay.
  std::vector<interp_point> dip = {{0, 0}, {4, 4}, {2, 0}, {6, 6}};
  interp_curve d = Curve(INTERP_KIND_LINE, dip);
  std::vector<int16_t> table(7, 555);
  EXPECT_EQ(linear_interpolate(&d, table.data()), -1);
  EXPECT_EQ(table, (std::vector<int16_t>{0, 1, 2, 3, 4, 0, 0}));
}

TEST(InterpTest, KindAndPointerChecks) {
  std::vector<interp_point> pts = {{0, 0}, {3, 3}};
  interp_curve line = Curve(INTERP_KIND_LINE, pts);
  interp_curve spli = Curve(INTERP_KIND_SPLI, pts);
  int16_t table[4];
  float ftable[4];
  EXPECT_EQ(linear_interpolate(&spli, table), -1);
  EXPECT_EQ(spline_interpolate(&line, table), -1);
  EXPECT_EQ(interpolate_float(&line, ftable), -1);
  EXPECT_EQ(interpolate_c(nullptr, table), 0);
  EXPECT_EQ(interpolate_c(&line, nullptr), 0);
  EXPECT_EQ(interpolate_float(nullptr, ftable), 0);
  EXPECT_EQ(interpolate_float(&spli, nullptr), 0);
  EXPECT_EQ(linear_interpolate(nullptr, table), -1);
  EXPECT_EQ(spline_interpolate(&spli, nullptr), -1);
  EXPECT_EQ(spline_c(nullptr, nullptr), 0);

  interp_curve none{INTERP_KIND_LINE, 0, pts.data()};
  EXPECT_EQ(interpolate_c(&none, table), -1);
  interp_curve too_many{INTERP_KIND_SPLI, 65538, pts.data()};
  EXPECT_EQ(interpolate_c(&too_many, table), -1);

  std::vector<interp_point> one = {{7, 42}};
  interp_curve single = Curve(INTERP_KIND_SPLI, one);
  table[0] = 9;
  ftable[0] = 9;
  EXPECT_EQ(interpolate_c(&single, table), 0);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(interpolate_float(&single, ftable), 0);
  EXPECT_EQ(ftable[0], 0);
}

TEST(InterpTest, WideAndSteepSplinesNeitherWrapNorCrash) {
  // A segment far wider than 1290 overflows 32-bit cubes; the table must stay a
  // straight line here.
  std::vector<interp_point> wide = {{-30000, -30000}, {30000, 30000}};
  interp_curve curve = Curve(INTERP_KIND_SPLI, wide);
  std::vector<int16_t> table(60001);
  ASSERT_EQ(spline_interpolate(&curve, table.data()), 0);
  for (int k = 0; k <= 60000; k += 1234) {
    EXPECT_NEAR(table[k], k - 30000, 1) << k;
  }
  // Overshoot beyond the 16-bit range saturates instead of changing sign.
  std::vector<interp_point> zigzag = {{0, 0}, {1, 32767}, {2, -32768}, {3, 32767}, {400, 32767}};
  curve = Curve(INTERP_KIND_SPLI, zigzag);
  table.assign(401, 0);
  ASSERT_EQ(spline_interpolate(&curve, table.data()), 0);
  EXPECT_EQ(table[1], 32767);
  EXPECT_LE(table[2], -32767);
  for (int k = 3; k <= 400; ++k) {
    EXPECT_GE(table[k], 0) << k;
  }
}

// The float spline agrees with scipy's natural cubic spline, and the Q8 integer
// spline stays within a few units of it.
TEST(InterpTest, SplinesAgreeWithScipyNaturalCubicSpline) {
  std::mt19937 rng(1234);
  std::ostringstream script;
  script << "import numpy as np\nfrom scipy.interpolate import CubicSpline\n";
  std::vector<std::vector<interp_point>> curves;
  for (int c = 0; c < 12; ++c) {
    const int n = 2 + static_cast<int>(rng() % 8);
    std::vector<interp_point> pts;
    int x = static_cast<int>(rng() % 50) - 25;
    for (int i = 0; i < n; ++i) {
      pts.push_back({static_cast<int16_t>(x), static_cast<int16_t>(rng() % 2001 - 1000)});
      x += 1 + static_cast<int>(rng() % 40);
    }
    curves.push_back(pts);
    script << "x=[";
    for (const auto& p : pts)
      script << p.x << ",";
    script << "]\ny=[";
    for (const auto& p : pts)
      script << p.y << ",";
    script << "]\n"
              "s=CubicSpline(x,y,bc_type='natural')\n"
              "print(' '.join('%.6f' % v for v in s(np.arange(x[0], x[-1]+1))))\n";
  }
  const std::vector<std::string> lines = Lines(RunPython(script.str()));
  ASSERT_EQ(lines.size(), curves.size());
  for (size_t c = 0; c < curves.size(); ++c) {
    SCOPED_TRACE(c);
    interp_curve curve = Curve(INTERP_KIND_SPLI, curves[c]);
    const int len = curves[c].back().x - curves[c].front().x + 1;
    std::vector<float> f(len);
    std::vector<int16_t> q(len);
    ASSERT_EQ(interpolate_float(&curve, f.data()), 0);
    ASSERT_EQ(interpolate_c(&curve, q.data()), 0);
    // The Q8 second derivatives are truncated, so the integer table may drift
    // by a small fraction of the curve's swing on sharply bent curves.
    int swing = 0;
    for (const auto& p : curves[c])
      swing = std::max(swing, std::abs(p.y));
    std::istringstream in(lines[c]);
    for (int k = 0; k < len; ++k) {
      double want = 0;
      ASSERT_TRUE(in >> want);
      EXPECT_NEAR(f[k], want, 0.02 + 1e-4 * std::fabs(want)) << k;
      EXPECT_NEAR(q[k], want, 4.0 + 0.01 * std::max(swing, static_cast<int>(std::fabs(want)))) << k;
    }
  }
}

}  // namespace
