#include "tavik/cutil/spheremap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "PythonPeer.h"

namespace {

using tavik::cutil::testing::Lines;
using tavik::cutil::testing::RunPython;

constexpr int32_t kDeg = 1024;
const smap_view_t kView = {1920, 1080, 0, 0, 90 * kDeg};

// Both tables entry by entry against Python's double-precision sin and asin.
TEST(SpheremapTest, TablesMatchPythonMath) {
  auto lines = Lines(RunPython(
      "import math\n"
      "print(' '.join(str(int(4096 * math.sin(math.radians(i / 16)))) for i in range(1441)))\n"
      "print(' '.join(str(int(math.degrees(math.asin((j - 1024) / 1024)) * 1024))"
      " for j in range(2049)))\n"));
  ASSERT_EQ(lines.size(), 2u);
  std::string ours;
  for (int i = 0; i < 1441; ++i) {
    ours += (i ? " " : "") + std::to_string(sinDegQ4inQ12out_table[i]);
  }
  EXPECT_EQ(ours, lines[0]);
  ours.clear();
  for (int j = 0; j < 2049; ++j) {
    ours += (j ? " " : "") + std::to_string(asinDegQ10inQ10out_table[j]);
  }
  EXPECT_EQ(ours, lines[1]);
  EXPECT_EQ(sinDegQ4inQ12out_table[480], 2047);
  EXPECT_EQ(sinDegQ4inQ12out_table[1440], 4096);
  EXPECT_EQ(asinDegQ10inQ10out_table[0], -92160);
  EXPECT_EQ(asinDegQ10inQ10out_table[1024], 0);
  EXPECT_EQ(asinDegQ10inQ10out_table[2048], 92160);
}

TEST(SpheremapTest, SineWrapsAndMirrors) {
  const struct {
    int32_t angle;
    int32_t sine;
  } kCases[] = {
      {90 * kDeg, 4096},
      {180 * kDeg, 0},
      {-90 * kDeg, -4096},
      {30 * kDeg, 2047},
      {150 * kDeg, 2047},
      {-30 * kDeg, -2047},
      {210 * kDeg, -2047},
      {450 * kDeg, 4096},
      {0, 0},
      {63, 0},
      {64, 4},
      {-64, -4},
      {720 * kDeg + 30 * kDeg, 2047},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.angle);
    EXPECT_EQ(sinQ10inQ12out(c.angle), c.sine);
  }
  EXPECT_EQ(sinQ10inQ12out(450 * kDeg), sinQ10inQ12out(90 * kDeg));
  for (int32_t a : {INT32_MAX, INT32_MIN, INT32_MIN + 1}) {
    SCOPED_TRACE(a);
    int32_t s = sinQ10inQ12out(a);
    EXPECT_NEAR(s, 4096 * std::sin(static_cast<double>(a) / kDeg * M_PI / 180), 8);
  }
}

TEST(SpheremapTest, SquareRoots) {
  const struct {
    int32_t x;
    int32_t root;
  } kQ20[] = {{0, 0},          {1048576, 1024}, {2097152, 1449},  {1, 1}, {5 * 1048576, 2048},
              {4194304, 2048}, {4194305, 2048}, {INT32_MAX, 2048}};
  for (const auto& c : kQ20) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(sqrtQ20_to_Q10(c.x), c.root);
  }
  // The smallest r with r * r >= x over the whole range.
  for (int32_t x = 1; x <= 4194304; x += 997) {
    int64_t r = sqrtQ20_to_Q10(x);
    ASSERT_GE(r * r, x) << x;
    ASSERT_LT((r - 1) * (r - 1), x) << x;
  }
  const struct {
    uint32_t x;
    uint32_t root;
  } kInt[] = {
      {0, 0}, {15, 3}, {16, 4}, {4294967295u, 65535}, {4294836225u, 65535}, {4294836224u, 65534},
      {1, 1}, {3, 1},  {4, 2}};
  for (const auto& c : kInt) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(int_sqrt(c.x), c.root);
  }
  for (uint64_t x = 0; x <= UINT32_MAX; x += 65521) {
    uint64_t r = int_sqrt(static_cast<uint32_t>(x));
    ASSERT_LE(r * r, x);
    ASSERT_GT((r + 1) * (r + 1), x);
  }
}

TEST(SpheremapTest, ClippingFoldsAndWraps) {
  const struct {
    int32_t pan, tilt, clipped_pan, clipped_tilt, bounded_pan, bounded_tilt;
  } kCases[] = {
      {10 * kDeg, 100 * kDeg, 190 * kDeg, 80 * kDeg, 10 * kDeg, 100 * kDeg},
      {-10 * kDeg, -100 * kDeg, 170 * kDeg, -80 * kDeg, 350 * kDeg, -100 * kDeg},
      {370 * kDeg, 0, 10 * kDeg, 0, 10 * kDeg, 0},
      {0, 200 * kDeg, 180 * kDeg, -20 * kDeg, 0, -160 * kDeg},
      {360 * kDeg, 90 * kDeg, 0, 90 * kDeg, 0, 90 * kDeg},
      {-1, -90 * kDeg, 360 * kDeg - 1, -90 * kDeg, 360 * kDeg - 1, -90 * kDeg},
      {0, 180 * kDeg, 180 * kDeg, 0, 0, 180 * kDeg},
      {INT32_MAX, INT32_MIN, -1, -1, -1, -1},  // only the invariants are checked
  };
  // Runs one clip function; an expected pan below 0 checks the ranges only.
  auto check = [](void (*clip)(int32_t*, int32_t*), int32_t pan, int32_t tilt, int32_t max_tilt,
                  int32_t want_pan, int32_t want_tilt) {
    clip(&pan, &tilt);
    EXPECT_GE(pan, 0);
    EXPECT_LT(pan, 360 * kDeg);
    EXPECT_GE(tilt, -max_tilt);
    EXPECT_LE(tilt, max_tilt);
    if (want_pan >= 0) {
      EXPECT_EQ(pan, want_pan);
      EXPECT_EQ(tilt, want_tilt);
    }
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.pan << " " << c.tilt);
    check(smap_clip_pan_tilt, c.pan, c.tilt, 90 * kDeg, c.clipped_pan, c.clipped_tilt);
    check(smap_clip_pan_tilt_bounds, c.pan, c.tilt, 180 * kDeg, c.bounded_pan, c.bounded_tilt);
  }
}

TEST(SpheremapTest, ForwardMappingOfKnownDirections) {
  const struct {
    int32_t pan, tilt;
    bool in_front;
    int32_t x, y;
  } kCases[] = {
      {0, 0, true, 960, 540},
      {45 * kDeg, 0, true, 1918, 540},
      {-45 * kDeg, 0, true, 2, 540},
      {0, 30 * kDeg, true, 960, -97},
      {180 * kDeg, 0, false, -1234, -5678},
      {0, -30 * kDeg, true, 960, 1177},
      {100 * kDeg, 0, false, -1234, -5678},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.pan / kDeg << " " << c.tilt / kDeg);
    smap_sphere_pt_t p = {c.pan, c.tilt};
    smap_screen_pt_t s = {7, 7};
    EXPECT_EQ(smap_sphere_pt_to_screen_pt(&p, &kView, &s), c.in_front);
    EXPECT_EQ(s.x, c.x);
    EXPECT_EQ(s.y, c.y);
  }
  // In front but outside the image: still true.
  smap_sphere_pt_t beside = {80 * kDeg, 0};
  smap_screen_pt_t outside{};
  EXPECT_TRUE(smap_sphere_pt_to_screen_pt(&beside, &kView, &outside));
  EXPECT_GT(outside.x, kView.width);
  EXPECT_EQ(outside.y, 540);

  smap_view_t no_fov = kView;
  no_fov.fov = 0;
  smap_sphere_pt_t p = {0, 0};
  smap_screen_pt_t s = {7, 8};
  EXPECT_FALSE(smap_sphere_pt_to_screen_pt(&p, &no_fov, &s));
  EXPECT_EQ(s.x, 7);
  EXPECT_EQ(s.y, 8);
}

// The image position is linear in the arcsine of the direction's components
// in the camera frame; compare with that model in double precision.
TEST(SpheremapTest, ForwardMappingFollowsEqualAngleModel) {
  const smap_view_t views[] = {
      {1920, 1080, 0, 0, 90 * kDeg},
      {1280, 720, 200 * kDeg, 20 * kDeg, 60 * kDeg},
      {640, 480, 350 * kDeg, -45 * kDeg, 30 * kDeg},
  };
  for (const auto& view : views) {
    for (int dp = -20; dp <= 20; dp += 5) {
      for (int dt = -15; dt <= 15; dt += 5) {
        SCOPED_TRACE(::testing::Message() << view.pan << " " << dp << " " << dt);
        double fov_deg = view.fov / 1024.0;
        double rad = M_PI / 180;
        smap_sphere_pt_t p = {view.pan + dp * kDeg * static_cast<int>(fov_deg) / 45,
                              view.tilt + dt * kDeg * static_cast<int>(fov_deg) / 45};
        double d = (p.pan - view.pan) / 1024.0 * rad;
        double t = p.tilt / 1024.0 * rad;
        double c = view.tilt / 1024.0 * rad;
        double u = std::sin(d) * std::cos(t);
        double v = std::cos(c) * std::sin(t) - std::sin(c) * std::cos(d) * std::cos(t);
        double scale = view.width / fov_deg;
        double x = view.width / 2 + std::asin(u) / rad * scale;
        double y = view.height / 2 - std::asin(v) / rad * scale;
        smap_screen_pt_t s;
        ASSERT_TRUE(smap_sphere_pt_to_screen_pt(&p, &view, &s));
        // Table steps of 1/16 degree and 1/1024 in the sine cost a few pixels
        // at narrow fields of view.
        double tolerance = 2 + view.width / fov_deg / 8;
        EXPECT_NEAR(s.x, x, tolerance);
        EXPECT_NEAR(s.y, y, tolerance);
      }
    }
  }
}

TEST(SpheremapTest, InverseMappingReturnsNearTheStart) {
  smap_screen_pt_t centre = {960, 540};
  smap_sphere_pt_t p = {1, 1};
  smap_screen_pt_to_sphere_pt(&centre, &kView, &p);
  EXPECT_EQ(p.pan, 0);
  EXPECT_EQ(p.tilt, 0);

  smap_screen_pt_t corner = {0, 0};
  smap_screen_pt_to_sphere_pt(&corner, &kView, &p);
  EXPECT_NEAR(p.pan / 1024.0, 308.5, 0.1);
  EXPECT_NEAR(p.tilt / 1024.0, 25.3, 0.1);
  smap_screen_pt_t back;
  ASSERT_TRUE(smap_sphere_pt_to_screen_pt(&p, &kView, &back));
  EXPECT_EQ(back.x, 3);
  EXPECT_EQ(back.y, 3);

  const smap_view_t views[] = {
      kView,
      {1280, 720, 100 * kDeg, 30 * kDeg, 60 * kDeg},
      {704, 576, 359 * kDeg, -60 * kDeg, 45 * kDeg},
  };
  for (const auto& view : views) {
    for (int x = 0; x < view.width; x += view.width / 8) {
      for (int y = 0; y < view.height; y += view.height / 6) {
        SCOPED_TRACE(::testing::Message() << view.pan << " " << x << " " << y);
        smap_screen_pt_t s = {x, y};
        smap_screen_pt_to_sphere_pt(&s, &view, &p);
        ASSERT_TRUE(smap_sphere_pt_to_screen_pt(&p, &view, &back));
        EXPECT_NEAR(back.x, x, 8);
        EXPECT_NEAR(back.y, y, 8);
      }
    }
  }
}

TEST(SpheremapTest, InverseMappingOfPointsWithoutDirection) {
  const smap_view_t wide = {1920, 1080, 10 * kDeg, 80 * kDeg, 170 * kDeg};
  const smap_view_t no_width = {0, 1080, 10 * kDeg, 95 * kDeg, 90 * kDeg};
  const smap_screen_pt_t far[] = {{-100000, -100000}, {100000, 0}, {0, 100000}, {960, 540}};
  for (const auto& view : {wide, no_width}) {
    for (const auto& s : far) {
      SCOPED_TRACE(::testing::Message() << view.width << " " << s.x << " " << s.y);
      smap_sphere_pt_t p = {-1, -1};
      smap_screen_pt_to_sphere_pt(&s, &view, &p);
      EXPECT_GE(p.pan, 0);
      EXPECT_LT(p.pan, 360 * kDeg);
      EXPECT_GE(p.tilt, -90 * kDeg);
      EXPECT_LE(p.tilt, 90 * kDeg);
    }
  }
}

TEST(SpheremapTest, ListsCheckCapacity) {
  smap_sphere_pt_t sphere[4] = {{0, 0}, {45 * kDeg, 0}, {180 * kDeg, 0}, {-45 * kDeg, 0}};
  smap_screen_pt_t screen[4] = {};
  smap_sphere_list_t in = {4, sphere};
  smap_screen_list_t out = {3, screen};
  EXPECT_FALSE(smap_sphere_to_screen(&in, &kView, &out));
  EXPECT_EQ(out.count, 3u);
  EXPECT_EQ(screen[0].x, 0);

  out.count = 4;
  EXPECT_FALSE(smap_sphere_to_screen(&in, &kView, &out));  // one point behind
  EXPECT_EQ(out.count, 4u);
  EXPECT_EQ(screen[3].x, 2);  // converted after the point behind
  EXPECT_EQ(screen[2].x, -1234);
  in.count = 2;
  out.count = 10;
  EXPECT_TRUE(smap_sphere_to_screen(&in, &kView, &out));
  EXPECT_EQ(out.count, 2u);
  in.count = 0;
  EXPECT_TRUE(smap_sphere_to_screen(&in, &kView, &out));
  EXPECT_EQ(out.count, 0u);

  smap_screen_pt_t corners[4] = {{100, 100}, {1800, 100}, {1800, 900}, {100, 900}};
  smap_sphere_pt_t dirs[4] = {};
  smap_screen_list_t s_in = {4, corners};
  smap_sphere_list_t s_out = {3, dirs};
  EXPECT_FALSE(smap_screen_to_sphere(&s_in, &kView, &s_out));
  EXPECT_EQ(dirs[0].pan, 0);
  s_out.count = 4;
  EXPECT_TRUE(smap_screen_to_sphere(&s_in, &kView, &s_out));
  smap_sphere_list_t round_in = {4, dirs};
  smap_screen_pt_t again[4];
  smap_screen_list_t round_out = {4, again};
  EXPECT_TRUE(smap_sphere_to_screen(&round_in, &kView, &round_out));
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(again[i].x, corners[i].x, 4);
    EXPECT_NEAR(again[i].y, corners[i].y, 4);
  }
}

TEST(SpheremapTest, PolygonOnScreenIsABoxTest) {
  const struct {
    std::vector<smap_screen_pt_t> pts;
    bool on_screen;
  } kCases[] = {
      {{}, false},
      {{{-10, 10}, {-1, 500}}, false},
      {{{1919, 10}, {3000, 20}}, true},
      {{{1920, 10}, {3000, 20}}, false},
      {{{10, -50}, {20, -1}}, false},
      {{{10, 1079}, {20, 2000}}, true},
      {{{10, 1080}, {20, 2000}}, false},
      {{{-100, -100}, {5000, 5000}}, true},
      // A thin diagonal that misses the image still passes the box test.
      {{{-1000, 900}, {500, -5000}}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pts.size());
    std::vector<smap_screen_pt_t> pts = c.pts;
    smap_screen_list_t list = {static_cast<uint32_t>(pts.size()), pts.data()};
    EXPECT_EQ(smap_polygon_on_screen(&list, &kView), c.on_screen);
  }
}

TEST(SpheremapTest, PrintsPoints) {
  smap_screen_pt_t s[2] = {{1, -2}, {1920, 1080}};
  smap_screen_list_t sl = {2, s};
  smap_sphere_pt_t p[1] = {{-1536, 46080}};
  smap_sphere_list_t pl = {1, p};
  ::testing::internal::CaptureStdout();
  smap_print_screen_poly(&sl);
  smap_print_sphere_poly(&pl);
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\ni =  0, x =    1, y =   -2\ni =  1, x = 1920, y = 1080\n"
            "\ni =  0, pan = -1.500000, tilt = 45.000000\n");
}

TEST(SpheremapTest, ExtremeInputsKeepClipInvariants) {
  // The clip functions also assert their invariants, but builds without
  // assertions must keep them as well.
  for (int64_t v = INT32_MIN; v <= INT32_MAX; v += 9999991) {
    SCOPED_TRACE(v);
    int32_t pan = static_cast<int32_t>(v), tilt = static_cast<int32_t>(-v - 1);
    smap_clip_pan_tilt(&pan, &tilt);
    ASSERT_GE(pan, 0);
    ASSERT_LT(pan, 360 * kDeg);
    ASSERT_LE(std::abs(tilt), 90 * kDeg);
    pan = static_cast<int32_t>(v), tilt = static_cast<int32_t>(v);
    smap_clip_pan_tilt_bounds(&pan, &tilt);
    ASSERT_GE(pan, 0);
    ASSERT_LT(pan, 360 * kDeg);
    ASSERT_LE(std::abs(tilt), 180 * kDeg);
  }
}

}  // namespace
