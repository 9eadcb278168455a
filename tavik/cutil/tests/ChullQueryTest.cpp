#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "HullTesting.h"
#include "PythonPeer.h"
#include "TempDir.h"
#include "tavik/cutil/chull.h"

namespace {

using tavik::cutil::testing::BuildHull;
using tavik::cutil::testing::Hull;
using tavik::cutil::testing::kTetra;
using tavik::cutil::testing::Lines;
using tavik::cutil::testing::Point;
using tavik::cutil::testing::Records;
using tavik::cutil::testing::RunPython;
using tavik::cutil::testing::TempDir;

// A lone triangle as a face record (corners owned by the caller).
struct Triangle {
  chull_vertex v[3] = {};
  chull_face f = {};
  Triangle(Point a, Point b, Point c) {
    const Point pts[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k)
        v[i].coords[k] = pts[i][k];
      f.vert[i] = &v[i];
    }
  }
  unsigned Dist(Point p) const { return pt_to_tri_dist_sq(&f, p.data()); }
};

// An OFF file in a directory of its own.
struct TempFile {
  TempDir dir;
  std::string path = dir / "hull.off";
  std::string Read() const {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST(ChullQueryTest, TetrahedronCountsVolumeAndContainment) {
  Hull h = BuildHull(kTetra);
  EXPECT_EQ(chull_num_vertices(h.get()), 4);
  EXPECT_EQ(chull_num_edges(h.get()), 6);
  EXPECT_EQ(chull_num_faces(h.get()), 4);
  EXPECT_EQ(chull_volume6(h.get()), 1000);
  const struct {
    Point p;
    int inside;
  } kCases[] = {
      {{2, 2, 2}, 1},           {{10, 0, 0}, 1},
      {{0, 3, 3}, 1},           {{11, 0, 0}, 0},
      {{4, 3, 3}, 1},           {{4, 4, 3}, 0},
      {{-1, 1, 1}, 0},          {{0, 0, 0}, 1},
      {{INT_MAX, 0, 0}, 0},     {{INT_MIN, INT_MIN, INT_MIN}, 0},
      {{-2000000000, 5, 5}, 0}, {{3, 3, 4}, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.p));
    EXPECT_EQ(is_in_chull(h.get(), c.p[0], c.p[1], c.p[2]), c.inside);
  }
}

TEST(ChullQueryTest, EmptyAndNullContexts) {
  EXPECT_EQ(chull_num_vertices(nullptr), 0);
  EXPECT_EQ(chull_num_edges(nullptr), 0);
  EXPECT_EQ(chull_num_faces(nullptr), 0);
  EXPECT_EQ(chull_volume6(nullptr), 0);
  EXPECT_EQ(is_in_chull(nullptr, 0, 0, 0), 0);
  chull_ctx empty{};
  EXPECT_EQ(chull_num_vertices(&empty), 0);
  EXPECT_EQ(chull_volume6(&empty), 0);
  EXPECT_EQ(is_in_chull(&empty, 0, 0, 0), 0);
  EXPECT_EQ(EdgeOrderOnFaces(&empty), 0);

  unsigned lo = 7, hi = 7;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(dist_to_chull(nullptr, 0, 0, 0, &lo, &hi), 1);
  EXPECT_EQ(dist_to_chull(&empty, 0, 0, 0, &lo, &hi), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "dist_to_chull: pHull == NULL\ndist_to_chull: pCtx->faces == NULL\n");
  EXPECT_EQ(lo, 7u);
  EXPECT_EQ(hi, 7u);

  TempFile file;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(chull_to_file(&empty, file.path.c_str()), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(file.Read(), "OFF\n0 0 0\n");
}

TEST(ChullQueryTest, WritesTheOffFileAndRenumbersVertices) {
  Hull h = BuildHull(kTetra);
  TempFile file;
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(chull_to_file(h.get(), file.path.c_str()), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(file.Read(),
            "OFF\n"
            "4 4 6\n"
            "0 0 10\n"
            "0 0 0\n"
            "10 0 0\n"
            "0 10 0\n"
            "3 3 2 1\n"
            "3 3 1 0\n"
            "3 1 2 0\n"
            "3 2 3 0\n");
  int expected = 0;
  for (const chull_vertex* v : Records(h->vertices)) {
    EXPECT_EQ(v->vnum, expected++);
  }

  EXPECT_EQ(chull_to_file(h.get(), "/nonexistent-dir/hull.off"), 1);
  // A full disk is a failure, not a written file.
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(chull_to_file(h.get(), "/dev/full"), 1);
  }
}

TEST(ChullQueryTest, DistancesToTheTetrahedron) {
  Hull h = BuildHull(kTetra);
  unsigned lo = 0, hi = 0;
  ASSERT_EQ(dist_to_chull(h.get(), 2, 2, 2, &lo, &hi), 0);
  EXPECT_EQ(lo, 3u);
  EXPECT_EQ(hi, 4u);
  ASSERT_EQ(dist_to_chull(h.get(), 10, 0, 0, &lo, &hi), 0);
  EXPECT_EQ(lo, 0u);
  EXPECT_EQ(hi, 100u);
}

TEST(ChullQueryTest, TriangleDistancesFollowTheRegions) {
  const struct {
    const char* what;
    Point a, b, c, p;
    unsigned d2;
  } kCases[] = {
      {"above the interior", {0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {2, 2, 5}, 25},
      {"beyond vert[0]", {0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {-3, -4, 0}, 25},
      {"corner rule of vert[0], d < 0", {0, 0, 0}, {10, 0, 0}, {-10, 10, 0}, {5, -10, 0}, 100},
      {"corner rule of vert[1] to the far side",
       {0, 0, 0},
       {10, 0, 0},
       {20, 10, 0},
       {25, -5, 0},
       200},
      {"beyond the side vert[1]-vert[2]", {0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}, 50},
      {"beyond vert[2]", {0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 15, 0}, 25},
      {"beyond vert[1]", {0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {13, -4, 0}, 25},
      {"in the plane inside", {0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {3, 3, 0}, 0},
      {"below the side vert[0]-vert[1]", {0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {5, -7, 0}, 49},
      {"left of the side vert[0]-vert[2]", {0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {-6, 5, 0}, 36},
      // Collapsed triangles: the nearest point lies on a side.
      {"two equal corners", {0, 0, 0}, {0, 0, 0}, {10, 0, 0}, {5, 3, 4}, 25},
      {"collinear corners", {0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {25, 0, 12}, 169},
      {"a single point", {4, 4, 4}, {4, 4, 4}, {4, 4, 4}, {4, 7, 8}, 25},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Triangle(c.a, c.b, c.c).Dist(c.p), c.d2);
  }
}

TEST(ChullQueryTest, FarPointsNeitherWrapNorOverflow) {
  Triangle t({0, 0, 0}, {255, 0, 0}, {0, 255, 0});
  // 30000 away: the 32-bit dividends of the plain algorithm wrap here.
  EXPECT_EQ(t.Dist({30255, 0, 0}), 30000u * 30000u);
  EXPECT_EQ(t.Dist({100, 100, -40000}), 40000u * 40000u);
  EXPECT_EQ(t.Dist({-20000, -20000, 0}), 2u * 20000u * 20000u);
  // Beyond 32 bits the distance saturates instead of wrapping to something
  // small.
  EXPECT_EQ(t.Dist({INT_MAX, 0, 0}), UINT_MAX);
  EXPECT_EQ(t.Dist({INT_MIN, INT_MIN, INT_MIN}), UINT_MAX);
  EXPECT_EQ(t.Dist({0, 70000, 0}), UINT_MAX);

  Hull h = BuildHull(kTetra);
  unsigned lo = 0, hi = 0;
  ASSERT_EQ(dist_to_chull(h.get(), -30000, 0, 0, &lo, &hi), 0);
  EXPECT_EQ(lo, 30000u * 30000u);
  ASSERT_EQ(dist_to_chull(h.get(), INT_MIN, 0, 0, &lo, &hi), 0);
  EXPECT_EQ(lo, UINT_MAX);
  EXPECT_EQ(hi, UINT_MAX);
}

TEST(ChullQueryTest, EdgeOrderPutsEachEdgeAfterItsCorner) {
  Hull h = BuildHull(kTetra);
  h->debug = 1;
  // Faces already in order are left alone, silently.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(EdgeOrderOnFaces(h.get()), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // Rotate every face's edges by one place: each face then needs two swaps,
  // the edge of its first corner from place 2, then that of its second.
  std::string expected;
  for (const chull_face* cf : Records(h->faces)) {
    auto* f = const_cast<chull_face*>(cf);
    std::rotate(f->edge, f->edge + 1, f->edge + 3);
    const std::string corners = "F(" + std::to_string(f->vert[0]->vnum) + "," +
                                std::to_string(f->vert[1]->vnum) + "," +
                                std::to_string(f->vert[2]->vnum) + "): ";
    expected += "Making a swap in EdgeOrderOnFaces: " + corners + "e[0] and e[2]\n";
    expected += "Making a swap in EdgeOrderOnFaces: " + corners + "e[1] and e[2]\n";
  }
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(EdgeOrderOnFaces(h.get()), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
  for (const chull_face* f : Records(h->faces)) {
    for (int i = 0; i < 3; ++i) {
      const chull_edge* e = f->edge[i];
      const chull_vertex* a = f->vert[i];
      const chull_vertex* b = f->vert[(i + 1) % 3];
      EXPECT_TRUE((e->endpts[0] == a && e->endpts[1] == b) ||
                  (e->endpts[0] == b && e->endpts[1] == a));
    }
  }
  EXPECT_EQ(Checks(h.get()), 0);

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(EdgeOrderOnFaces(h.get()), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(ChullQueryTest, DotProduct) {
  const int a[3] = {1, -2, 3}, b[3] = {4, 5, -6};
  EXPECT_EQ(dot(a, b), 4 - 10 - 18);
}

// scipy's ConvexHull as the oracle for the volume and for containment, and a
// numpy point-to-triangle distance (projection onto the plane, else the
// nearest side) for the distances, which here are rounded through 9-bit
// fixed point.
TEST(ChullQueryTest, AgreesWithScipyOnRandomHulls) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    std::vector<Point> pts;
    for (int i = 0; i < 30 + 30 * round; ++i) {
      pts.push_back({static_cast<int>(rng() % 256), static_cast<int>(rng() % 256),
                     static_cast<int>(rng() % 256)});
    }
    Hull h = BuildHull(pts);
    std::vector<Point> queries;
    for (int i = 0; i < 60; ++i) {
      const int spread = i < 40 ? 300 : 5000;
      queries.push_back({static_cast<int>(rng() % spread) - spread / 2 + 128,
                         static_cast<int>(rng() % spread) - spread / 2 + 128,
                         static_cast<int>(rng() % spread) - spread / 2 + 128});
    }
    std::ostringstream script;
    script << "import numpy as np\nfrom scipy.spatial import ConvexHull\np=np.array([";
    for (const auto& p : pts)
      script << "[" << p[0] << "," << p[1] << "," << p[2] << "],";
    script << "],dtype=float)\nq=np.array([";
    for (const auto& p : queries)
      script << "[" << p[0] << "," << p[1] << "," << p[2] << "],";
    script << "],dtype=float)\nh=ConvexHull(p)\nprint(repr(h.volume*6))\n"
              "def seg(x,a,b):\n"
              "  d=b-a; t=np.clip(np.dot(x-a,d)/np.dot(d,d),0,1)\n"
              "  return np.sum((a+t*d-x)**2)\n"
              "def tri(x,a,b,c):\n"
              "  n=np.cross(b-a,c-a); n=n/np.linalg.norm(n)\n"
              "  y=x-np.dot(x-a,n)*n\n"
              "  ok=all(np.dot(np.cross(v-u,y-u),n)>=0 for u,v in ((a,b),(b,c),(c,a)))\n"
              "  if ok: return np.dot(x-a,n)**2\n"
              "  return min(seg(x,a,b),seg(x,b,c),seg(x,c,a))\n"
              "for x in q:\n"
              "  inside=int(np.all(h.equations[:,:3]@x+h.equations[:,3]<=1e-9))\n"
              "  d=[tri(x,*p[s]) for s in h.simplices]\n"
              "  print(inside, repr(min(d)))\n";
    const auto lines = Lines(RunPython(script.str()));
    ASSERT_EQ(lines.size(), 1 + queries.size());
    EXPECT_NEAR(chull_volume6(h.get()), std::stod(lines[0]), 1e-6);
    for (size_t i = 0; i < queries.size(); ++i) {
      const Point& q = queries[i];
      SCOPED_TRACE(::testing::PrintToString(q));
      int inside = 0;
      double dmin = 0;
      std::istringstream in(lines[1 + i]);
      ASSERT_TRUE(in >> inside >> dmin);
      EXPECT_EQ(is_in_chull(h.get(), q[0], q[1], q[2]), inside);
      unsigned lo = 0, hi = 0;
      ASSERT_EQ(dist_to_chull(h.get(), q[0], q[1], q[2], &lo, &hi), 0);
      EXPECT_GE(hi, lo);
      // The nearest point moves by at most a few units through the fixed point
      // and the rounding to integers.
      EXPECT_NEAR(std::sqrt(static_cast<double>(lo)), std::sqrt(dmin), 3.0);
    }
  }
}

}  // namespace
