#include "tavik/cutil/chull.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "HullTesting.h"
#include "PythonPeer.h"

namespace {

using tavik::cutil::testing::Build;
using tavik::cutil::testing::Hull;
using tavik::cutil::testing::kTetra;
using tavik::cutil::testing::Lines;
using tavik::cutil::testing::NewHull;
using tavik::cutil::testing::Point;
using tavik::cutil::testing::Records;
using tavik::cutil::testing::RunPython;
using ::testing::HasSubstr;

std::vector<Point> VertexPoints(const chull_ctx* h) {
  std::vector<Point> out;
  for (const auto* v : Records(h->vertices)) {
    out.push_back({v->coords[0], v->coords[1], v->coords[2]});
  }
  return out;
}

// Six times the enclosed volume from the faces alone, in 64 bits.
long long Volume6(const chull_ctx* h) {
  long long sum = 0;
  const int origin[3] = {0, 0, 0};
  for (const auto* f : Records(h->faces))
    sum += Volume(f, origin);
  return sum;
}

TEST(ChullTest, BuildsTheTetrahedronAndDropsTheInteriorPoint) {
  Hull h = NewHull();
  ASSERT_EQ(Build(h.get(), kTetra), 0);
  EXPECT_EQ(Records(h->vertices).size(), 4u);
  EXPECT_EQ(Records(h->edges).size(), 6u);
  EXPECT_EQ(Records(h->faces).size(), 4u);
  // The seed moved the head to the first point off the seed's plane.
  EXPECT_EQ(VertexPoints(h.get()),
            (std::vector<Point>{{0, 0, 10}, {0, 0, 0}, {10, 0, 0}, {0, 10, 0}}));
  EXPECT_EQ(Volume6(h.get()), 1000);
  EXPECT_EQ(Checks(h.get()), 0);
  for (const auto* v : Records(h->vertices)) {
    EXPECT_EQ(v->mark, 1);
    EXPECT_EQ(v->active, 0);
    EXPECT_EQ(v->dup, nullptr);
  }
  for (const auto* e : Records(h->edges)) {
    EXPECT_NE(e->adj[0], nullptr);
    EXPECT_NE(e->adj[1], nullptr);
    EXPECT_EQ(e->newface, nullptr);
    EXPECT_EQ(e->del, 0);
  }
  // Every face is counter-clockwise from outside: the other corner is inside.
  for (const auto* f : Records(h->faces)) {
    EXPECT_EQ(f->vis, 0);
    for (const auto* v : Records(h->vertices)) {
      EXPECT_GE(Volume(f, v->coords), 0);
    }
  }
}

TEST(ChullTest, RefusesInputWithoutVolume) {
  const struct {
    const char* what;
    std::vector<Point> pts;
    const char* message;
  } kCases[] = {
      {"four on a line", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {5, 5, 5}}, "All points are Collinear!"},
      {"three equal", {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}}, "All points are Collinear!"},
      {"one point", {{7, 7, 7}}, "All points are Collinear!"},
      {"five in a plane",
       {{0, 0, 3}, {9, 0, 3}, {0, 9, 3}, {4, 4, 3}, {200, 100, 3}},
       "All points coplanar!"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Hull h = NewHull();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Build(h.get(), c.pts), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("DoubleTriangle: ") + c.message + "\n");
    EXPECT_EQ(h->faces, nullptr);
    EXPECT_EQ(h->edges, nullptr);
    EXPECT_EQ(Records(h->vertices).size(), c.pts.size());
  }
  Hull h = NewHull();
  EXPECT_EQ(get_chull(nullptr, nullptr, nullptr, 0, h.get()), 1);
  EXPECT_EQ(h->vertices, nullptr);
}

TEST(ChullTest, FailedSeedIsRetriedWithLaterPoints) {
  Hull h = NewHull();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Build(h.get(), {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {3, 3, 0}}), 1);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(Build(h.get(), {{0, 0, 10}}), 0);
  EXPECT_EQ(Records(h->vertices).size(), 4u);
  EXPECT_EQ(Volume6(h.get()), 1000);
  EXPECT_EQ(Checks(h.get()), 0);
}

// Every run of three consecutive points holds a repeat here, yet the points
// span a volume: the seed must still be found.
TEST(ChullTest, RepeatedPointsStillFindASeed) {
  Hull h = NewHull();
  ASSERT_EQ(
      Build(
          h.get(),
          {{0, 0, 0}, {0, 0, 0}, {9, 0, 0}, {9, 0, 0}, {0, 9, 0}, {0, 9, 0}, {0, 0, 9}, {0, 0, 9}}),
      0);
  EXPECT_EQ(Records(h->vertices).size(), 4u);
  EXPECT_EQ(Volume6(h.get()), 729);
  EXPECT_EQ(Checks(h.get()), 0);

  Hull flat = NewHull();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Build(flat.get(), {{1, 1, 1}, {1, 1, 1}, {4, 4, 4}, {4, 4, 4}, {1, 1, 1}}), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "DoubleTriangle: All points are Collinear!\n");
}

TEST(ChullTest, PointsInsideOrOnTheHullChangeNothing) {
  Hull h = NewHull();
  ASSERT_EQ(Build(h.get(), kTetra), 0);
  const auto before = VertexPoints(h.get());
  ASSERT_EQ(Build(h.get(), {{10, 0, 0}, {1, 1, 1}, {0, 5, 5}, {0, 0, 0}}), 0);
  EXPECT_EQ(VertexPoints(h.get()), before);
  EXPECT_EQ(Records(h->faces).size(), 4u);

  // A later batch extends the hull without a new seed; its points are
  // numbered from 0 again.
  ASSERT_EQ(Build(h.get(), {{3, 3, 3}, {20, 20, 20}}), 0);
  EXPECT_EQ(Records(h->vertices).size(), 5u);
  EXPECT_EQ(Records(h->faces).size(), 6u);
  bool found = false;
  for (const auto* v : Records(h->vertices)) {
    if (v->coords[0] == 20) {
      EXPECT_EQ(v->vnum, 1);
      found = true;
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(Checks(h.get()), 0);
}

TEST(ChullTest, CheckModeVerifiesEveryInsertionQuietly) {
  std::vector<Point> grid;
  for (int x = 0; x < 256; x += 85) {
    for (int y = 0; y < 256; y += 85) {
      for (int z = 0; z < 256; z += 85) {
        grid.push_back({x, y, z});
        grid.push_back({x, y, z});  // and a repeat
      }
    }
  }
  for (const auto& pts : {kTetra, grid}) {
    SCOPED_TRACE(pts.size());
    Hull h = NewHull();
    h->check = 1;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(Build(h.get(), pts), 0);
    const auto lines = Lines(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(lines.size(), pts.size() - 3);
    for (const auto& line : lines) {
      EXPECT_THAT(line, ::testing::MatchesRegex("ConstructHull: After Add of [0-9]+ & Cleanup:"));
    }
  }
  Hull h = NewHull();
  ASSERT_EQ(Build(h.get(), grid), 0);
  EXPECT_EQ(Volume6(h.get()), 6LL * 255 * 255 * 255);
  // Coplanar points on the cube's faces may stay as vertices, but the Euler
  // relations of a triangulated surface hold.
  const int V = static_cast<int>(Records(h->vertices).size());
  EXPECT_EQ(static_cast<int>(Records(h->faces).size()), 2 * V - 4);
}

TEST(ChullTest, DebugModeNarratesTheConstruction) {
  Hull h = NewHull();
  h->debug = 1;
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(Build(h.get(), kTetra), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("DoubleTriangle: finished. Head repositioned at v3.\n"));
  EXPECT_THAT(err, HasSubstr("\nHead vertex 3 = "));
  EXPECT_THAT(err, HasSubstr("AddOne: starting to add v3.\n"));
  EXPECT_THAT(err, HasSubstr("AddOne: starting to add v4.\n"));
  int faddr = 0;
  for (const auto& line : Lines(err)) {
    faddr += line.rfind("faddr: ", 0) == 0 ? 1 : 0;
  }
  // Two faces when the apex is added, four when the interior point is tested.
  EXPECT_EQ(faddr, 2 + 4);
  EXPECT_THAT(err, HasSubstr("Vol = -1000"));
  EXPECT_THAT(err, HasSubstr("Vertex List\n"));
  EXPECT_THAT(err, HasSubstr("Edge List\n"));
  EXPECT_THAT(err, HasSubstr("Face List\n"));
}

TEST(ChullTest, VerificationsReportBrokenHulls) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(CheckEuler(4, 6, 4), 0);
  EXPECT_EQ(CheckEuler(4, 5, 4), 1);
  EXPECT_EQ(CheckEuler(5, 8, 5), 1);
  EXPECT_EQ(CheckEuler(6, 9, 5), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "CheckEuler: V, E, F = 4 5 4:\tChecks: V-E+F != 2\n"
            "CheckEuler: V, E, F = 5 8 5:\tChecks: F=5 != 2V-4=6; V=5\n"
            "CheckEuler: V, E, F = 6 9 5:\tChecks: F=5 != 2V-4=8; V=6\n");

  Hull h = NewHull();
  ASSERT_EQ(Build(h.get(), kTetra), 0);
  // Turn one face inside out: its neighbours no longer pass along its edges in
  // opposite directions and the hull is no longer convex.
  chull_face* f = h->faces;
  std::swap(f->vert[0], f->vert[1]);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Consistency(h.get()), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Consistency: edges are NOT consistent.\n");
  EXPECT_EQ(Convexity(h.get()), 1);
  std::swap(f->vert[0], f->vert[1]);
  EXPECT_EQ(Checks(h.get()), 0);

  // An edge that does not touch its corner.
  chull_face* g = h->faces->next;
  chull_edge* saved = g->edge[0];
  for (const chull_edge* e : Records(h->edges)) {
    const bool touches = e->endpts[0] == g->vert[0] || e->endpts[1] == g->vert[0];
    if (!touches) {
      g->edge[0] = const_cast<chull_edge*>(e);
      break;
    }
  }
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(CheckEndpts(h.get()), 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("CheckEndpts: Error!\n  addr: "));
  EXPECT_THAT(err, ::testing::EndsWith("Checks: ERROR found and reported above.\n"));
  g->edge[0] = saved;
}

TEST(ChullTest, VolumeIsExactForFarPoints) {
  Hull h = NewHull();
  ASSERT_EQ(Build(h.get(), kTetra), 0);
  for (const auto* f : Records(h->faces)) {
    const int* a = f->vert[0]->coords;
    const int* b = f->vert[1]->coords;
    const int* c = f->vert[2]->coords;
    for (Point p : {Point{5000, -7000, 900}, Point{-2000000000, 3, 2000000000}, Point{1, 1, 1},
                    Point{100000, 100000, 100000}}) {
      SCOPED_TRACE(::testing::PrintToString(p));
      long double ax = a[0] - (long double)p[0], ay = a[1] - (long double)p[1],
                  az = a[2] - (long double)p[2];
      long double bx = b[0] - (long double)p[0], by = b[1] - (long double)p[1],
                  bz = b[2] - (long double)p[2];
      long double cx = c[0] - (long double)p[0], cy = c[1] - (long double)p[1],
                  cz = c[2] - (long double)p[2];
      const long double det =
          ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx);
      const int got = Volume(f, p.data());
      if (std::fabs(det) <= 2147483647.0L) {
        EXPECT_EQ(got, static_cast<int>(det));
      } else {
        EXPECT_EQ(got > 0, det > 0);  // saturated, sign kept
        EXPECT_GE(std::abs(static_cast<long long>(got)), 2147483647LL);
      }
    }
  }
  chull_vertex a{{0, 0, 0}, 0, nullptr, 0, 0, nullptr, nullptr};
  chull_vertex b{{3, 6, 9}, 0, nullptr, 0, 0, nullptr, nullptr};
  chull_vertex c{{1, 2, 3}, 0, nullptr, 0, 0, nullptr, nullptr};
  chull_vertex d{{1, 2, 4}, 0, nullptr, 0, 0, nullptr, nullptr};
  EXPECT_EQ(Collinear(&a, &b, &c), 1);
  EXPECT_EQ(Collinear(&a, &b, &d), 0);
}

TEST(ChullTest, PrintPointWritesTabbedCoordinates) {
  const int p[3] = {1, -2, 300};
  ::testing::internal::CaptureStdout();
  PrintPoint(p);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\t1\t-2\t300\n");
}

TEST(ChullTest, FreedContextBuildsAgain) {
  Hull h = NewHull();
  h->check = 1;
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(Build(h.get(), {{0, 0, 0}, {50, 0, 0}, {0, 50, 0}, {0, 0, 50}}), 0);
  ::testing::internal::GetCapturedStderr();
  free_chull(h.get());
  EXPECT_EQ(h->vertices, nullptr);
  EXPECT_EQ(h->edges, nullptr);
  EXPECT_EQ(h->faces, nullptr);
  EXPECT_EQ(h->check, 1);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(Build(h.get(), kTetra), 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Volume6(h.get()), 1000);
}

// scipy's ConvexHull (qhull) as the oracle: the same volume, every extreme
// point of qhull is a vertex here, and every vertex here lies on qhull's
// boundary (points in the middle of a face may stay as vertices).
TEST(ChullTest, AgreesWithScipyConvexHull) {
  std::mt19937 rng(42);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    std::vector<Point> pts;
    const int n = 8 + round * 40;
    const int spread = round % 2 ? 256 : 16;  // small spreads give many ties
    for (int i = 0; i < n; ++i) {
      pts.push_back({static_cast<int>(rng() % spread), static_cast<int>(rng() % spread),
                     static_cast<int>(rng() % spread)});
    }
    Hull h = NewHull();
    h->check = round == 0;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(Build(h.get(), pts), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Checks(h.get()), 0);

    std::ostringstream script;
    script << "import numpy as np\nfrom scipy.spatial import ConvexHull\np=np.array([";
    for (const auto& p : pts)
      script << "[" << p[0] << "," << p[1] << "," << p[2] << "],";
    script << "],dtype=float)\nh=ConvexHull(p)\nprint(repr(h.volume*6))\n"
              "print(' '.join('%d,%d,%d' % tuple(p[i]) for i in h.vertices))\n"
              "print(' '.join('%r,%r,%r,%r' % tuple(e) for e in h.equations))\n";
    const auto lines = Lines(RunPython(script.str()));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NEAR(static_cast<double>(Volume6(h.get())), std::stod(lines[0]), 1e-6);

    std::set<Point> ours;
    for (const auto& v : VertexPoints(h.get()))
      ours.insert(v);
    std::istringstream extreme(lines[1]);
    for (std::string item; extreme >> item;) {
      Point p{};
      ASSERT_EQ(std::sscanf(item.c_str(), "%d,%d,%d", &p[0], &p[1], &p[2]), 3);
      EXPECT_TRUE(ours.count(p)) << item;
    }
    std::vector<std::array<double, 4>> planes;
    std::istringstream eq(lines[2]);
    for (std::string item; eq >> item;) {
      std::array<double, 4> e{};
      ASSERT_EQ(std::sscanf(item.c_str(), "%lf,%lf,%lf,%lf", &e[0], &e[1], &e[2], &e[3]), 4);
      planes.push_back(e);
    }
    for (const auto& v : ours) {
      double worst = -1e9;
      for (const auto& e : planes) {
        worst = std::max(worst, e[0] * v[0] + e[1] * v[1] + e[2] * v[2] + e[3]);
      }
      EXPECT_NEAR(worst, 0.0, 1e-6) << ::testing::PrintToString(v);
    }
  }
}

}  // namespace
