#include "tavik/cutil/matrix.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "PythonPeer.h"

namespace {

using tavik::cutil::testing::Lines;
using tavik::cutil::testing::RunPython;
using ::testing::HasSubstr;

struct MatrixDeleter {
  void operator()(fmatrix* m) const { free_matrix(m); }
};
using Matrix = std::unique_ptr<fmatrix, MatrixDeleter>;

Matrix Make(int rows, int cols, const std::vector<float>& values) {
  Matrix m(malloc_matrix(rows, cols));
  EXPECT_NE(m, nullptr);
  EXPECT_EQ(values.size(), static_cast<size_t>(rows * cols));
  std::copy(values.begin(), values.end(), m->data);
  return m;
}

std::vector<float> Values(const fmatrix* m) {
  return std::vector<float>(m->data, m->data + m->rows * m->cols);
}

std::vector<float> RandomValues(std::mt19937& rng, size_t n) {
  std::uniform_real_distribution<float> dist(-5.0f, 5.0f);
  std::vector<float> v(n);
  for (auto& x : v)
    x = dist(rng);
  return v;
}

// A Python list literal of the values with round-trip precision.
std::string PyList(const std::vector<float>& v) {
  std::ostringstream out;
  out.precision(9);
  out << "[";
  for (float x : v)
    out << x << ",";
  out << "]";
  return out.str();
}

std::vector<double> Numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  for (double x; in >> x;)
    v.push_back(x);
  return v;
}

Matrix Product(const fmatrix* a, const fmatrix* b) {
  Matrix c(malloc_matrix(a->rows, b->cols));
  EXPECT_EQ(matrix_mult(a, b, c.get()), 0);
  return c;
}

Matrix Transposed(const fmatrix* a) {
  fmatrix* t = nullptr;
  EXPECT_EQ(transpose(a, &t), 0);
  return Matrix(t);
}

TEST(MatrixTest, ProductChecksShapesBeforeWriting) {
  Matrix a = Make(2, 3, {1, 2, 3, 4, 5, 6});
  Matrix b = Make(2, 3, {1, 1, 1, 1, 1, 1});
  Matrix c = Make(2, 2, {9, 9, 9, 9});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(matrix_mult(a.get(), b.get(), c.get()), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "matrix_mult: Acols (3) != Brows (2)\n");
  EXPECT_EQ(Values(c.get()), std::vector<float>(4, 9));

  Matrix bt = Transposed(b.get());
  Matrix wrong = Make(2, 3, {9, 9, 9, 9, 9, 9});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(matrix_mult(a.get(), bt.get(), wrong.get()), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "matrix_mult: result needs to be Arows x Bcols\n");

  EXPECT_EQ(matrix_mult(a.get(), bt.get(), c.get()), 0);
  EXPECT_EQ(Values(c.get()), (std::vector<float>{6, 6, 15, 15}));

  // An inner dimension of 0 gives zeros.
  fmatrix empty_a{2, 0, nullptr};
  fmatrix empty_b{0, 2, nullptr};
  EXPECT_EQ(matrix_mult(&empty_a, &empty_b, c.get()), 0);
  EXPECT_EQ(Values(c.get()), std::vector<float>(4, 0));
}

TEST(MatrixTest, PrintsRowsOfScientificFields) {
  Matrix a = Make(2, 3, {1, 2, 3, 4, 5, 6});
  ::testing::internal::CaptureStdout();
  print_matrix(a.get());
  fmatrix none{0, 3, nullptr};
  print_matrix(&none);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "1.000000e+00 2.000000e+00 3.000000e+00 \n"
            "4.000000e+00 5.000000e+00 6.000000e+00 \n\n"
            "\n");
}

TEST(MatrixTest, AllocatorRefusesImpossibleSizes) {
  for (auto [rows, cols] : {std::pair{-1, 3}, std::pair{3, -1}, std::pair{1 << 20, 1 << 20}}) {
    SCOPED_TRACE(::testing::Message() << rows << "x" << cols);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(malloc_matrix(rows, cols), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "malloc_matrix: failed data malloc\n");
  }
  Matrix empty(malloc_matrix(0, 0));
  EXPECT_NE(empty, nullptr);
  free_matrix(nullptr);
}

TEST(MatrixTest, PythagGuardsSmallAndLargeValues) {
  EXPECT_EQ(pythag(0, 0), 0.0f);
  EXPECT_EQ(pythag(1e-15f, 1e-15f), 0.0f);
  EXPECT_EQ(pythag(-3, -4), 5.0f);
  EXPECT_EQ(pythag(4, 3), 5.0f);
  EXPECT_FLOAT_EQ(pythag(3e30f, 4e30f), 5e30f);
}

TEST(MatrixTest, ClosedFormInversesAgreeWithNumpy) {
  std::mt19937 rng(3);
  std::vector<std::vector<float>> m3, m4;
  std::ostringstream script;
  script << "import numpy as np\n";
  for (int i = 0; i < 5; ++i) {
    m3.push_back(RandomValues(rng, 9));
    m4.push_back(RandomValues(rng, 16));
    script << "print(' '.join(repr(float(v)) for v in np.linalg.inv(np.array(" << PyList(m3[i])
           << ",dtype=np.float64).reshape(3,3)).ravel()))\n";
    script << "print(' '.join(repr(float(v)) for v in np.linalg.inv(np.array(" << PyList(m4[i])
           << ",dtype=np.float64).reshape(4,4)).ravel()))\n";
  }
  const auto lines = Lines(RunPython(script.str()));
  ASSERT_EQ(lines.size(), 10u);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    float inv3[9], inv4[16];
    ASSERT_EQ(inverse_3x3(m3[i].data(), inv3), 0);
    ASSERT_EQ(inverse_4x4(m4[i].data(), inv4), 0);
    const auto want3 = Numbers(lines[2 * i]);
    const auto want4 = Numbers(lines[2 * i + 1]);
    for (int k = 0; k < 9; ++k) {
      EXPECT_NEAR(inv3[k], want3[k], 1e-4 * (1 + std::fabs(want3[k])));
    }
    for (int k = 0; k < 16; ++k) {
      EXPECT_NEAR(inv4[k], want4[k], 1e-4 * (1 + std::fabs(want4[k])));
    }
  }
}

TEST(MatrixTest, ClosedFormInversesRefuseSingularMatrices) {
  const float singular3[9] = {2, 0, 1, 1, 3, 2, 1, 1, 1};
  float inv3[9];
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(inverse_3x3(singular3, inv3), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The undivided adjugate is left behind.
  EXPECT_EQ(inv3[0], 3 * 1 - 2 * 1);

  const float singular4[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 0, 2, 1};
  float inv4[16];
  std::fill(inv4, inv4 + 16, 42.0f);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(inverse_4x4(singular4, inv4), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "inverse_4x4: zero determinant, no inverse.\n");
  EXPECT_EQ(std::vector<float>(inv4, inv4 + 16), std::vector<float>(16, 42.0f));
}

TEST(MatrixTest, GeneralInverseHandlesPivotingAndLimits) {
  Matrix inv2 = Make(2, 2, {7, 7, 7, 7});
  Matrix swap = Make(2, 2, {0, 1, 1, 0});
  EXPECT_EQ(matrix_inverse(swap.get(), inv2.get()), 0);
  EXPECT_EQ(Values(inv2.get()), (std::vector<float>{0, 1, 1, 0}));

  Matrix tiny = Make(2, 2, {1e-15f, 1, 1, 1e-15f});
  EXPECT_EQ(matrix_inverse(tiny.get(), inv2.get()), 0);
  const auto v = Values(inv2.get());
  EXPECT_NEAR(v[0], 0, 1e-12);
  EXPECT_NEAR(v[1], 1, 1e-6);
  EXPECT_NEAR(v[2], 1, 1e-6);
  EXPECT_NEAR(v[3], 0, 1e-12);

  Matrix inv3 = Make(3, 3, std::vector<float>(9, 0));
  Matrix singular = Make(3, 3, {1, 2, 3, 2, 4, 6, 1, 0, 1});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(matrix_inverse(singular.get(), inv3.get()), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // A zero column is skipped by the elimination; the matrix is singular and
  // must not be reported as inverted.
  const struct {
    std::vector<float> values;
  } kSingular[] = {{{0, 1, 0, 1}}, {{0, 0, 0, 0}}, {{1, 2, 2, 4}}, {{0, 1, 0, 2}}};
  for (const auto& c : kSingular) {
    SCOPED_TRACE(::testing::PrintToString(c.values));
    Matrix a = Make(2, 2, c.values);
    EXPECT_EQ(matrix_inverse(a.get(), inv2.get()), 1);
  }

  Matrix big(malloc_matrix(25, 25));
  Matrix big_inv(malloc_matrix(25, 25));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(matrix_inverse(big.get(), big_inv.get()), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "matrix_inverse: maximum matrix size is 24x24\n");

  Matrix rect(malloc_matrix(2, 3));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(matrix_inverse(rect.get(), inv2.get()), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "matrix_inverse: matrix must be square\n");

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(matrix_inverse(swap.get(), inv3.get()), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "matrix_inverse: inverse matrix not correct size\n");

  fmatrix zero{0, 0, nullptr};
  fmatrix zero_inv{0, 0, nullptr};
  EXPECT_EQ(matrix_inverse(&zero, &zero_inv), 0);
}

TEST(MatrixTest, GeneralInverseAgreesWithNumpy) {
  std::mt19937 rng(5);
  const int sizes[] = {1, 3, 7, 12, 24};
  std::vector<std::vector<float>> mats;
  std::ostringstream script;
  script << "import numpy as np\n";
  for (int n : sizes) {
    auto m = RandomValues(rng, n * n);
    for (int i = 0; i < n; ++i)
      m[i * n + i] += 3.0f * (i % 2 ? 1 : -1);  // well conditioned
    mats.push_back(m);
    script << "print(' '.join(repr(float(v)) for v in np.linalg.inv(np.array(" << PyList(m)
           << ",dtype=np.float64).reshape(" << n << "," << n << ")).ravel()))\n";
  }
  const auto lines = Lines(RunPython(script.str()));
  ASSERT_EQ(lines.size(), std::size(sizes));
  for (size_t s = 0; s < std::size(sizes); ++s) {
    const int n = sizes[s];
    SCOPED_TRACE(n);
    Matrix a = Make(n, n, mats[s]);
    Matrix inv(malloc_matrix(n, n));
    ASSERT_EQ(matrix_inverse(a.get(), inv.get()), 0);
    const auto want = Numbers(lines[s]);
    for (int k = 0; k < n * n; ++k) {
      EXPECT_NEAR(inv->data[k], want[k], 2e-3 * (1 + std::fabs(want[k])));
    }
  }
}

TEST(MatrixTest, SvdOfSmallMatricesKeepsTheAlgorithmsOrderAndSigns) {
  fmatrix *u = nullptr, *w = nullptr, *v = nullptr;
  Matrix d = Make(2, 2, {1, 0, 0, 5});
  ASSERT_EQ(svdcmp(d.get(), &u, &w, &v), 0);
  Matrix U(u), W(w), V(v);
  EXPECT_EQ(Values(W.get()), (std::vector<float>{1, 0, 0, 5}));
  EXPECT_EQ(Values(U.get()), (std::vector<float>{-1, 0, 0, -1}));
  EXPECT_EQ(Values(V.get()), (std::vector<float>{-1, 0, 0, -1}));

  Matrix zero = Make(3, 3, std::vector<float>(9, 0));
  ASSERT_EQ(svdcmp(zero.get(), &u, &w, &v), 0);
  U.reset(u);
  W.reset(w);
  V.reset(v);
  EXPECT_EQ(Values(W.get()), std::vector<float>(9, 0));
  EXPECT_EQ(Values(U.get()), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(Values(V.get()), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));

  Matrix wide = Make(2, 3, {1, 2, 3, 4, 5, 6});
  ASSERT_EQ(svdcmp(wide.get(), &u, &w, &v), 0);
  U.reset(u);
  W.reset(w);
  V.reset(v);
  ASSERT_EQ(U->rows, 2);
  ASSERT_EQ(U->cols, 3);
  EXPECT_EQ(U->data[2], 0.0f);
  EXPECT_EQ(U->data[5], 0.0f);
  EXPECT_NEAR(W->data[8], 0.0f, 1e-5);
  // U W V' still rebuilds A.
  Matrix vt = Transposed(V.get());
  Matrix uw = Product(U.get(), W.get());
  Matrix back = Product(uw.get(), vt.get());
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(back->data[k], wide->data[k], 1e-4);
  }
}

TEST(MatrixTest, SvdAgreesWithNumpySingularValues) {
  std::mt19937 rng(9);
  const std::pair<int, int> shapes[] = {{3, 3}, {6, 4}, {10, 10}, {4, 7}, {24, 6}, {1, 5}};
  std::vector<std::vector<float>> mats;
  std::ostringstream script;
  script << "import numpy as np\n";
  for (auto [m, n] : shapes) {
    mats.push_back(RandomValues(rng, m * n));
    script << "s=np.linalg.svd(np.array(" << PyList(mats.back()) << ",dtype=np.float64).reshape("
           << m << "," << n << "),compute_uv=False)\n"
           << "s=np.concatenate([s,np.zeros(" << n << "-len(s))])\n"
           << "print(' '.join(repr(float(v)) for v in sorted(s)))\n";
  }
  const auto lines = Lines(RunPython(script.str()));
  ASSERT_EQ(lines.size(), std::size(shapes));
  for (size_t s = 0; s < std::size(shapes); ++s) {
    auto [m, n] = shapes[s];
    SCOPED_TRACE(::testing::Message() << m << "x" << n);
    Matrix a = Make(m, n, mats[s]);
    fmatrix *u = nullptr, *w = nullptr, *v = nullptr;
    ASSERT_EQ(svdcmp(a.get(), &u, &w, &v), 0);
    Matrix U(u), W(w), V(v);
    std::vector<float> sv;
    for (int k = 0; k < n; ++k) {
      EXPECT_GE(W->data[k * n + k], 0.0f);
      sv.push_back(W->data[k * n + k]);
    }
    std::sort(sv.begin(), sv.end());
    const auto want = Numbers(lines[s]);
    ASSERT_EQ(want.size(), sv.size());
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(sv[k], want[k], 1e-4 * (1 + want[k]));
    }
    // V is orthogonal and U W V' rebuilds A.
    Matrix vt = Transposed(V.get());
    Matrix vtv = Product(vt.get(), V.get());
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        EXPECT_NEAR(vtv->data[i * n + j], i == j ? 1.0f : 0.0f, 1e-5);
      }
    }
    Matrix uw = Product(U.get(), W.get());
    Matrix back = Product(uw.get(), vt.get());
    for (int k = 0; k < m * n; ++k) {
      EXPECT_NEAR(back->data[k], a->data[k], 1e-4);
    }
  }
}

TEST(MatrixTest, SvdReportsNonFiniteInput) {
  Matrix a = Make(2, 2, {1, NAN, 0, 1});
  fmatrix *u = nullptr, *w = nullptr, *v = nullptr;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(svdcmp(a.get(), &u, &w, &v), 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  free_matrix(u);
  free_matrix(w);
  free_matrix(v);
  EXPECT_THAT(err, HasSubstr("svdcmp: non finite value in"));
}

TEST(MatrixTest, PseudoInverseSolvesLeastSquares) {
  Matrix a = Make(2, 2, {1, 0, 0, 0});
  Matrix b = Make(2, 1, {3, 4});
  Matrix x = Make(2, 1, {0, 0});
  ASSERT_EQ(pseudo_inverse(a.get(), b.get(), x.get()), 0);
  EXPECT_NEAR(x->data[0], 3, 1e-6);
  EXPECT_EQ(x->data[1], 0);

  Matrix line = Make(3, 2, {1, 1, 1, 2, 1, 3});
  Matrix pts = Make(3, 1, {1, 2, 2});
  ASSERT_EQ(pseudo_inverse(line.get(), pts.get(), x.get()), 0);
  EXPECT_NEAR(x->data[0], 2.0 / 3, 1e-5);
  EXPECT_NEAR(x->data[1], 0.5, 1e-5);

  const struct {
    const char* what;
    int b_rows, b_cols, x_rows, x_cols;
    const char* message;
  } kShapes[] = {
      {"b with two columns", 3, 2, 2, 1, "pseudo_inverse: b cols != 1\n"},
      {"x with two columns", 3, 1, 2, 2, "pseudo_inverse: x cols != 1\n"},
      {"b rows", 4, 1, 2, 1, "pseudo_inverse: A rows != b rows\n"},
      {"x rows", 3, 1, 3, 1, "pseudo_inverse: A cols != x cols\n"},
  };
  for (const auto& c : kShapes) {
    SCOPED_TRACE(c.what);
    Matrix bb(malloc_matrix(c.b_rows, c.b_cols));
    Matrix xx(malloc_matrix(c.x_rows, c.x_cols));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(pseudo_inverse(line.get(), bb.get(), xx.get()), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
  }
}

TEST(MatrixTest, PseudoInverseAgreesWithNumpyLstsq) {
  std::mt19937 rng(21);
  const int m = 15, n = 5;
  const auto av = RandomValues(rng, m * n);
  const auto bv = RandomValues(rng, m);
  const auto out =
      RunPython("import numpy as np\nA=np.array(" + PyList(av) + ").reshape(" + std::to_string(m) +
                "," + std::to_string(n) + ")\nb=np.array(" + PyList(bv) +
                ")\nprint(' '.join(repr(float(v)) for v in "
                "np.linalg.lstsq(A,b,rcond=None)[0]))\n");
  const auto want = Numbers(out);
  Matrix a = Make(m, n, av);
  Matrix b = Make(m, 1, bv);
  Matrix x(malloc_matrix(n, 1));
  ASSERT_EQ(pseudo_inverse(a.get(), b.get(), x.get()), 0);
  ASSERT_EQ(want.size(), static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    EXPECT_NEAR(x->data[k], want[k], 1e-4 * (1 + std::fabs(want[k])));
  }
}

TEST(MatrixTest, PolyfitRecoversPolynomials) {
  const float x6[] = {0, 1, 2, 3, 4, 5};
  float y6[6];
  for (int i = 0; i < 6; ++i)
    y6[i] = 3 + 2 * x6[i] - 0.5f * x6[i] * x6[i];
  float c3[3];
  ASSERT_EQ(polyfit(x6, y6, 6, 3, c3), 0);
  EXPECT_NEAR(c3[0], 3, 1e-4);
  EXPECT_NEAR(c3[1], 2, 1e-4);
  EXPECT_NEAR(c3[2], -0.5, 1e-5);

  const float x4[] = {10, 20, 30, 40};
  const float y4[] = {5, 7, 9, 11};
  float c2[2];
  ASSERT_EQ(polyfit(x4, y4, 4, 2, c2), 0);
  EXPECT_NEAR(c2[0], 3, 1e-4);
  EXPECT_NEAR(c2[1], 0.2, 1e-6);

  // All abscissae equal: the mean for one coefficient, a failure chain for more.
  const float same[] = {2, 2, 2};
  const float ys[] = {1, 2, 6};
  float c1[1];
  ASSERT_EQ(polyfit(same, ys, 3, 1, c1), 0);
  EXPECT_NEAR(c1[0], 3, 1e-5);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(polyfit(same, ys, 3, 2, c2), 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("pseudo_inverse: svdcmp() failed\n"));
  EXPECT_THAT(err, ::testing::EndsWith("polyfit: failed pseudo inverse\n"));
}

// numpy.polyfit as the oracle, also for more than three coefficients, which
// are converted back to the caller's abscissa in full.
TEST(MatrixTest, PolyfitAgreesWithNumpy) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> xs(-3.0f, 7.0f);
  std::normal_distribution<float> noise(0.0f, 0.3f);
  std::vector<float> x(40), y(40);
  for (int i = 0; i < 40; ++i) {
    x[i] = xs(rng);
    y[i] = 1.5f - 0.7f * x[i] + 0.25f * x[i] * x[i] - 0.02f * x[i] * x[i] * x[i] + noise(rng);
  }
  std::ostringstream script;
  script << "import numpy as np\nx=np.array(" << PyList(x) << ")\ny=np.array(" << PyList(y) << ")\n"
         << "for d in range(5):\n"
            "  print(' '.join(repr(float(v)) for v in np.polyfit(x,y,d)[::-1]))\n";
  const auto lines = Lines(RunPython(script.str()));
  ASSERT_EQ(lines.size(), 5u);
  for (int ncoef = 1; ncoef <= 5; ++ncoef) {
    SCOPED_TRACE(ncoef);
    std::vector<float> c(ncoef);
    ASSERT_EQ(polyfit(x.data(), y.data(), 40, ncoef, c.data()), 0);
    const auto want = Numbers(lines[ncoef - 1]);
    for (int k = 0; k < ncoef; ++k) {
      EXPECT_NEAR(c[k], want[k], 2e-3 * (1 + std::fabs(want[k])));
    }
  }
}

TEST(MatrixTest, SurfaceFitAgreesWithNumpy) {
  std::mt19937 rng(1);
  std::vector<uint16_t> u, v;
  std::vector<float> z;
  const float c[6] = {4, 0.5f, -0.25f, 0.01f, 0.002f, -0.003f};
  for (int i = 0; i < 30; ++i) {
    u.push_back(static_cast<uint16_t>(rng() % 40));
    v.push_back(static_cast<uint16_t>(rng() % 40));
    const double du = u.back(), dv = v.back();
    z.push_back(static_cast<float>(c[0] + c[1] * dv + c[2] * du + c[3] * dv * dv + c[4] * du * dv +
                                   c[5] * du * du + (rng() % 100) * 1e-3));
  }
  float fit[6];
  ASSERT_EQ(polyfit2D(u.data(), v.data(), z.data(), 30, fit), 0);
  std::vector<float> uf(u.begin(), u.end()), vf(v.begin(), v.end());
  const auto out =
      RunPython("import numpy as np\nu=np.array(" + PyList(uf) + ")\nv=np.array(" + PyList(vf) +
                ")\nz=np.array(" + PyList(z) +
                ")\nA=np.stack([np.ones_like(u),v,u,v*v,u*v,u*u],axis=1)\n"
                "print(' '.join(repr(float(t)) for t in np.linalg.lstsq(A,z,rcond=None)[0]))\n");
  const auto want = Numbers(out);
  ASSERT_EQ(want.size(), 6u);
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(fit[k], want[k], 1e-3 * (1 + std::fabs(want[k])));
  }
}

// Coordinates above 46340 have squares and products beyond 32-bit signed
// arithmetic; the design rows must still hold their exact values, so the fit
// equals a least-squares solve over a design built here in 64 bits.
TEST(MatrixTest, SurfaceFitBuildsExactRowsForLargeCoordinates) {
  const uint16_t u[] = {0, 65535, 0, 65535, 32768, 46341};
  const uint16_t v[] = {0, 0, 65535, 65535, 32768, 2};
  const float z[] = {1, 2, 3, 4, 5, 6};
  std::vector<float> design;
  for (int i = 0; i < 6; ++i) {
    const int64_t ui = u[i], vi = v[i];
    for (int64_t t : {int64_t{1}, vi, ui, vi * vi, ui * vi, ui * ui}) {
      design.push_back(static_cast<float>(t));
    }
  }
  EXPECT_GT(design[3 * 6 + 4], 4e9f);  // 65535 * 65535 is not wrapped
  fmatrix a{6, 6, design.data()};
  fmatrix b{6, 1, const_cast<float*>(z)};
  float want[6];
  fmatrix x{6, 1, want};
  ASSERT_EQ(pseudo_inverse(&a, &b, &x), 0);
  float fit[6];
  ASSERT_EQ(polyfit2D(u, v, z, 6, fit), 0);
  EXPECT_EQ(std::vector<float>(fit, fit + 6), std::vector<float>(want, want + 6));
}

TEST(MatrixTest, SurfaceValueUsesTheDocumentedTerms) {
  const float c[6] = {1, 2, 3, 4, 5, 6};
  // 1 + 2v + 3u + 4v^2 + 5uv + 6u^2 at u = 2, v = 3.
  EXPECT_EQ(poly2D_value(2, 3, c), 1 + 6 + 6 + 36 + 30 + 24);
}

}  // namespace
