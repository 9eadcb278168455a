#include "tavik/cutil/matrix.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr double kTiny = 1e-14;
constexpr int kMaxInverse = 24;
constexpr int kMaxIterations = 30;

inline bool Negligible(float v) {
  return std::fabs(static_cast<double>(v)) <= kTiny;
}

inline float SignOf(float a, float b) {
  return b >= 0.0f ? std::fabs(a) : -std::fabs(a);
}

inline float& At(fmatrix* m, int i, int j) {
  return m->data[i * m->cols + j];
}
inline float At(const fmatrix* m, int i, int j) {
  return m->data[i * m->cols + j];
}

// Frees a list of work arrays in one place so that every exit of svdcmp
// releases exactly what it obtained.
struct SvdWork {
  float** u_rows = nullptr;
  float* w = nullptr;
  float** v_rows = nullptr;
  float* rv1 = nullptr;
  ~SvdWork() {
    std::free(u_rows);
    std::free(w);
    std::free(v_rows);
    std::free(rv1);
  }
};

template <typename T>
T* AllocArray(int count) {
  return static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(count)));
}

// Golub-Reinsch on a (m x n, row pointers), w (n), v (n x n, row pointers) and
// the superdiagonal rv1 (n). Returns false when a singular value does not
// converge within kMaxIterations passes.
bool GolubReinsch(float** a, int m, int n, float* w, float** v, float* rv1) {
  float g = 0.0f;
  float scale = 0.0f;
  int l = 0;

  // Householder reduction to bidiagonal form.
  for (int i = 0; i < n; ++i) {
    l = i + 1;
    rv1[i] = scale * g;
    g = 0.0f;
    float s = 0.0f;
    scale = 0.0f;
    if (i < m) {
      for (int k = i; k < m; ++k) {
        scale += std::fabs(a[k][i]);
      }
      if (!Negligible(scale)) {
        for (int k = i; k < m; ++k) {
          a[k][i] /= scale;
          s += a[k][i] * a[k][i];
        }
        const float f = a[i][i];
        g = -SignOf(std::sqrt(s), f);
        const float h = f * g - s;
        a[i][i] = f - g;
        for (int j = l; j < n; ++j) {
          float sum = 0.0f;
          for (int k = i; k < m; ++k) {
            sum += a[k][i] * a[k][j];
          }
          const float factor = sum / h;
          for (int k = i; k < m; ++k) {
            a[k][j] += factor * a[k][i];
          }
        }
        for (int k = i; k < m; ++k) {
          a[k][i] *= scale;
        }
      }
    }
    w[i] = scale * g;
    g = 0.0f;
    s = 0.0f;
    scale = 0.0f;
    if (i < m && i != n - 1) {
      for (int k = l; k < n; ++k) {
        scale += std::fabs(a[i][k]);
      }
      if (!Negligible(scale)) {
        for (int k = l; k < n; ++k) {
          a[i][k] /= scale;
          s += a[i][k] * a[i][k];
        }
        const float f = a[i][l];
        g = -SignOf(std::sqrt(s), f);
        const float h = f * g - s;
        a[i][l] = f - g;
        for (int k = l; k < n; ++k) {
          rv1[k] = a[i][k] / h;
        }
        for (int j = l; j < m; ++j) {
          float sum = 0.0f;
          for (int k = l; k < n; ++k) {
            sum += a[j][k] * a[i][k];
          }
          for (int k = l; k < n; ++k) {
            a[j][k] += sum * rv1[k];
          }
        }
        for (int k = l; k < n; ++k) {
          a[i][k] *= scale;
        }
      }
    }
  }

  // Accumulation of the right-hand transformations.
  for (int i = n - 1; i >= 0; --i) {
    if (i < n - 1) {
      if (!Negligible(g)) {
        // Double division avoids a possible underflow.
        for (int j = l; j < n; ++j) {
          v[j][i] = (a[i][j] / a[i][l]) / g;
        }
        for (int j = l; j < n; ++j) {
          float sum = 0.0f;
          for (int k = l; k < n; ++k) {
            sum += a[i][k] * v[k][j];
          }
          for (int k = l; k < n; ++k) {
            v[k][j] += sum * v[k][i];
          }
        }
      }
      for (int j = l; j < n; ++j) {
        v[i][j] = 0.0f;
        v[j][i] = 0.0f;
      }
    }
    v[i][i] = 1.0f;
    g = rv1[i];
    l = i;
  }

  // Accumulation of the left-hand transformations; with m < n the columns of
  // U beyond the rank stay zero.
  for (int i = (m < n ? m : n) - 1; i >= 0; --i) {
    l = i + 1;
    g = w[i];
    for (int j = l; j < n; ++j) {
      a[i][j] = 0.0f;
    }
    if (!Negligible(g)) {
      g = 1.0f / g;
      for (int j = l; j < n; ++j) {
        float sum = 0.0f;
        for (int k = l; k < m; ++k) {
          sum += a[k][i] * a[k][j];
        }
        const float f = (sum / a[i][i]) * g;
        for (int k = i; k < m; ++k) {
          a[k][j] += f * a[k][i];
        }
      }
      for (int j = i; j < m; ++j) {
        a[j][i] *= g;
      }
    } else {
      for (int j = i; j < m; ++j) {
        a[j][i] = 0.0f;
      }
    }
    a[i][i] += 1.0f;
  }

  // Diagonalisation of the bidiagonal form by implicit-shift QR sweeps.
  for (int k = n - 1; k >= 0; --k) {
    for (int its = 1; its <= kMaxIterations; ++its) {
      bool cancel = true;
      int nm = 0;
      for (l = k; l >= 0; --l) {
        nm = l - 1;
        if (Negligible(rv1[l])) {  // rv1[0] is always zero
          cancel = false;
          break;
        }
        if (Negligible(w[nm])) {
          break;
        }
      }
      if (cancel) {
        // w[nm] is negligible: cancel rv1[l] by rotations from the left.
        float c = 0.0f;
        float s = 1.0f;
        for (int i = l; i <= k; ++i) {
          const float f = s * rv1[i];
          rv1[i] = c * rv1[i];
          if (Negligible(f)) {
            break;
          }
          g = w[i];
          float h = pythag(f, g);
          w[i] = h;
          h = 1.0f / h;
          c = g * h;
          s = -f * h;
          for (int j = 0; j < m; ++j) {
            const float y = a[j][nm];
            const float z = a[j][i];
            a[j][nm] = y * c + z * s;
            a[j][i] = z * c - y * s;
          }
        }
      }
      float z = w[k];
      if (l == k) {
        if (z < 0.0f) {
          w[k] = -z;
          for (int j = 0; j < n; ++j) {
            v[j][k] = -v[j][k];
          }
        }
        break;
      }
      if (its == kMaxIterations) {
        return false;
      }
      // Shift from the trailing 2x2 block.
      float x = w[l];
      nm = k - 1;
      float y = w[nm];
      g = rv1[nm];
      float h = rv1[k];
      float f = static_cast<float>(static_cast<double>((y - z) * (y + z) + (g - h) * (g + h)) /
                                   (2.0 * static_cast<double>(h) * static_cast<double>(y)));
      g = pythag(f, 1.0f);
      f = ((x - z) * (x + z) + h * ((y / (f + SignOf(g, f))) - h)) / x;
      // Next QR transformation.
      float c = 1.0f;
      float s = 1.0f;
      for (int j = l; j <= nm; ++j) {
        const int i = j + 1;
        g = rv1[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = pythag(f, h);
        rv1[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y *= c;
        for (int jj = 0; jj < n; ++jj) {
          x = v[jj][j];
          z = v[jj][i];
          v[jj][j] = x * c + z * s;
          v[jj][i] = z * c - x * s;
        }
        z = pythag(f, h);
        w[j] = z;
        if (!Negligible(z)) {  // else the previous rotation stays in force
          z = 1.0f / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        for (int jj = 0; jj < m; ++jj) {
          y = a[jj][j];
          z = a[jj][i];
          a[jj][j] = y * c + z * s;
          a[jj][i] = z * c - y * s;
        }
      }
      rv1[l] = 0.0f;
      rv1[k] = f;
      w[k] = x;
    }
  }
  return true;
}

bool AllFinite(const fmatrix* m) {
  const int64_t count = static_cast<int64_t>(m->rows) * m->cols;
  for (int64_t i = 0; i < count; ++i) {
    if (!std::isfinite(m->data[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" {

fmatrix* malloc_matrix(int rows, int cols) {
  auto* m = static_cast<fmatrix*>(std::malloc(sizeof(fmatrix)));
  if (m == nullptr) {
    std::fprintf(stderr, "%s: failed fmatrix malloc\n", __func__);
    return nullptr;
  }
  m->rows = rows;
  m->cols = cols;
  m->data = nullptr;
  // A negative or overflowing size must not turn into a short allocation.
  const int64_t count = static_cast<int64_t>(rows) * cols;
  if (rows >= 0 && cols >= 0 &&
      count <= static_cast<int64_t>(std::numeric_limits<size_t>::max() / sizeof(float)) &&
      count <= std::numeric_limits<int>::max()) {
    // At least one element, so that an empty matrix is not mistaken for a
    // failed allocation.
    m->data = AllocArray<float>(count > 0 ? static_cast<int>(count) : 1);
  }
  if (m->data == nullptr) {
    std::fprintf(stderr, "%s: failed data malloc\n", __func__);
    std::free(m);
    return nullptr;
  }
  return m;
}

void free_matrix(fmatrix* m) {
  if (m == nullptr) {
    return;
  }
  std::free(m->data);
  std::free(m);
}

int matrix_mult(const fmatrix* A, const fmatrix* B, fmatrix* C) {
  if (A == nullptr || B == nullptr || C == nullptr) {
    return 1;
  }
  if (A->cols != B->rows) {
    std::fprintf(stderr, "%s: Acols (%d) != Brows (%d)\n", __func__, A->cols, B->rows);
    return 1;
  }
  if (C->rows != A->rows || C->cols != B->cols) {
    std::fprintf(stderr, "%s: result needs to be Arows x Bcols\n", __func__);
    return 1;
  }
  for (int i = 0; i < A->rows; ++i) {
    for (int j = 0; j < B->cols; ++j) {
      double sum = 0.0;
      for (int k = 0; k < A->cols; ++k) {
        sum += At(A, i, k) * At(B, k, j);
      }
      At(C, i, j) = static_cast<float>(sum);
    }
  }
  return 0;
}

void print_matrix(const fmatrix* m) {
  if (m != nullptr) {
    for (int i = 0; i < m->rows; ++i) {
      for (int j = 0; j < m->cols; ++j) {
        std::printf("%e ", static_cast<double>(At(m, i, j)));
      }
      std::printf("\n");
    }
  }
  std::printf("\n");
}

int transpose(const fmatrix* A, fmatrix** out) {
  if (A == nullptr || out == nullptr) {
    return 1;
  }
  fmatrix* t = malloc_matrix(A->cols, A->rows);
  if (t == nullptr) {
    return 1;
  }
  for (int i = 0; i < A->rows; ++i) {
    for (int j = 0; j < A->cols; ++j) {
      At(t, j, i) = At(A, i, j);
    }
  }
  *out = t;
  return 0;
}

int inverse_3x3(const float a[9], float inv[9]) {
  inv[0] = a[4] * a[8] - a[5] * a[7];
  inv[1] = a[2] * a[7] - a[1] * a[8];
  inv[2] = a[1] * a[5] - a[2] * a[4];
  inv[3] = a[5] * a[6] - a[3] * a[8];
  inv[4] = a[0] * a[8] - a[2] * a[6];
  inv[5] = a[2] * a[3] - a[0] * a[5];
  inv[6] = a[3] * a[7] - a[4] * a[6];
  inv[7] = a[1] * a[6] - a[0] * a[7];
  inv[8] = a[0] * a[4] - a[1] * a[3];
  const float det = a[0] * inv[0] + a[3] * inv[1] + a[6] * inv[2];
  if (Negligible(det)) {
    return 1;
  }
  for (int i = 0; i < 9; ++i) {
    inv[i] /= det;
  }
  return 0;
}

int inverse_4x4(const float a[16], float inv[16]) {
  double m[16];
  for (int i = 0; i < 16; ++i) {
    m[i] = a[i];
  }
  // Adjugate: adj(j, i) is the signed minor of element (i, j).
  double adj[16];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      int rows[3];
      int cols[3];
      for (int k = 0, r = 0, c = 0; k < 4; ++k) {
        if (k != i) {
          rows[r++] = k;
        }
        if (k != j) {
          cols[c++] = k;
        }
      }
      auto e = [&](int r, int c) { return m[rows[r] * 4 + cols[c]]; };
      const double minor = e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) -
                           e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
                           e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
      adj[j * 4 + i] = ((i + j) % 2 == 0) ? minor : -minor;
    }
  }
  const double det = m[0] * adj[0] + m[1] * adj[4] + m[2] * adj[8] + m[3] * adj[12];
  if (Negligible(static_cast<float>(std::fabs(det)))) {
    std::fprintf(stderr, "%s: zero determinant, no inverse.\n", __func__);
    return 1;
  }
  for (int i = 0; i < 16; ++i) {
    inv[i] = static_cast<float>(adj[i] / det);
  }
  return 0;
}

float pythag(float a, float b) {
  const float p = std::fabs(a);
  const float q = std::fabs(b);
  if (p > q) {
    const float r = q / p;
    return p * std::sqrt(1.0f + r * r);
  }
  if (static_cast<double>(q) < kTiny) {
    return 0.0f;
  }
  const float r = p / q;
  if (!std::isfinite(r)) {
    return 0.0f;
  }
  return q * std::sqrt(1.0f + r * r);
}

int svdcmp(const fmatrix* A, fmatrix** U, fmatrix** W, fmatrix** V) {
  if (A == nullptr || U == nullptr || W == nullptr || V == nullptr || A->rows < 0 || A->cols < 0) {
    return 1;
  }
  const int m = A->rows;
  const int n = A->cols;
  fmatrix* u = malloc_matrix(m, n);
  if (u == nullptr) {
    return 1;
  }
  std::memcpy(u->data, A->data, sizeof(float) * static_cast<size_t>(m) * static_cast<size_t>(n));
  *U = u;
  fmatrix* w = malloc_matrix(n, n);
  if (w == nullptr) {
    return 1;
  }
  *W = w;
  fmatrix* v = malloc_matrix(n, n);
  if (v == nullptr) {
    return 1;
  }
  *V = v;

  int result = 0;
  {
    SvdWork work;
    work.u_rows = AllocArray<float*>(m + 1);
    work.w = AllocArray<float>(n + 1);
    work.v_rows = AllocArray<float*>(n + 1);
    work.rv1 = AllocArray<float>(n + 1);
    if (work.u_rows == nullptr || work.w == nullptr || work.v_rows == nullptr ||
        work.rv1 == nullptr) {
      return 1;
    }
    for (int i = 0; i < m; ++i) {
      work.u_rows[i] = u->data + static_cast<size_t>(i) * n;
    }
    for (int i = 0; i < n; ++i) {
      work.v_rows[i] = v->data + static_cast<size_t>(i) * n;
    }
    if (!GolubReinsch(work.u_rows, m, n, work.w, work.v_rows, work.rv1)) {
      return 1;
    }
    std::memset(w->data, 0, sizeof(float) * static_cast<size_t>(n) * static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      if (!std::isfinite(work.w[k])) {
        std::fprintf(stderr, "%s: non finite value in W\n", __func__);
        result = 1;
        break;
      }
      At(w, k, k) = work.w[k];
    }
  }
  if (!AllFinite(u)) {
    std::fprintf(stderr, "%s: non finite value in U\n", __func__);
    result = 1;
  }
  if (!AllFinite(v)) {
    std::fprintf(stderr, "%s: non finite value in V\n", __func__);
    result = 1;
  }
  return result;
}

int matrix_inverse(const fmatrix* A, fmatrix* inv) {
  if (A == nullptr || inv == nullptr) {
    return 1;
  }
  if (A->rows != A->cols) {
    std::fprintf(stderr, "%s: matrix must be square\n", __func__);
    return 1;
  }
  const int n = A->rows;
  if (n > kMaxInverse) {
    std::fprintf(stderr, "%s: maximum matrix size is %dx%d\n", __func__, kMaxInverse, kMaxInverse);
    return 1;
  }
  if (inv->rows != n || inv->cols != n) {
    std::fprintf(stderr, "%s: inverse matrix not correct size\n", __func__);
    return 1;
  }
  if (n <= 0) {
    return 0;
  }

  // [A | I] packed with a row stride of 2n.
  float work[kMaxInverse * 2 * kMaxInverse] = {};
  const int stride = 2 * n;
  auto w = [&](int i, int j) -> float& { return work[i * stride + j]; };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      w(i, j) = At(A, i, j);
    }
    w(i, n + i) = 1.0f;
  }

  // Forward elimination; the pivot is the first usable row, not the largest.
  for (int k = 0; k < n - 1; ++k) {
    int r = k;
    while (r < n && Negligible(w(r, k))) {
      ++r;
    }
    if (r == n) {
      continue;
    }
    if (r != k) {
      for (int j = 0; j < stride; ++j) {
        const float t = w(r, j);
        w(r, j) = w(k, j);
        w(k, j) = t;
      }
    }
    for (int i = k + 1; i < n; ++i) {
      if (!Negligible(w(i, k))) {
        const float factor = w(i, k) / w(k, k);
        for (int j = k + 1; j < stride; ++j) {
          w(i, j) = static_cast<float>(static_cast<double>(w(i, j)) -
                                       static_cast<double>(factor) * w(k, j));
        }
      }
      for (int j = 0; j <= k; ++j) {
        w(i, j) = 0.0f;
      }
    }
  }

  // Every row below the first has zeros left of the diagonal now, so the
  // matrix is invertible exactly when every diagonal element is usable. A
  // skipped column or a vanishing last pivot means a singular matrix, which
  // must not be reported as inverted.
  for (int i = 0; i < n; ++i) {
    if (Negligible(w(i, i))) {
      return 1;
    }
  }

  // Back substitution, one right-hand column at a time.
  for (int c = 0; c < n; ++c) {
    for (int i = n - 1; i >= 0; --i) {
      double s = w(i, n + c);
      for (int t = i + 1; t < n; ++t) {
        s -= w(i, t) * At(inv, t, c);
      }
      At(inv, i, c) = static_cast<float>(s / w(i, i));
    }
  }
  return 0;
}

int pseudo_inverse(const fmatrix* A, const fmatrix* b, fmatrix* x) {
  if (A == nullptr || b == nullptr || x == nullptr) {
    return 1;
  }
  if (b->cols != 1) {
    std::fprintf(stderr, "%s: b cols != 1\n", __func__);
    return 1;
  }
  if (x->cols != 1) {
    std::fprintf(stderr, "%s: x cols != 1\n", __func__);
    return 1;
  }
  if (A->rows != b->rows) {
    std::fprintf(stderr, "%s: A rows != b rows\n", __func__);
    return 1;
  }
  if (A->cols != x->rows) {
    std::fprintf(stderr, "%s: A cols != x cols\n", __func__);
    return 1;
  }

  fmatrix* U = nullptr;
  fmatrix* W = nullptr;
  fmatrix* V = nullptr;
  fmatrix* Ut = nullptr;
  fmatrix* tmp = nullptr;
  int result = 1;
  if (svdcmp(A, &U, &W, &V) != 0) {
    std::fprintf(stderr, "%s: svdcmp() failed\n", __func__);
  } else {
    for (int i = 0; i < W->rows; ++i) {
      float& d = At(W, i, i);
      d = static_cast<double>(d) <= kTiny ? 0.0f : 1.0f / d;
    }
    if (transpose(U, &Ut) != 0) {
      std::fprintf(stderr, "%s: transpose() failed\n", __func__);
    } else if ((tmp = malloc_matrix(A->cols, 1)) == nullptr) {
      std::fprintf(stderr, "%s: malloc() failed\n", __func__);
    } else if (matrix_mult(Ut, b, x) != 0) {
      std::fprintf(stderr, "%s: U' * b matrix_mult() failed\n", __func__);
    } else if (matrix_mult(W, x, tmp) != 0) {
      std::fprintf(stderr, "%s: inv(W) * x matrix_mult() failed\n", __func__);
    } else {
      result = 0;
      if (matrix_mult(V, tmp, x) != 0) {
        std::fprintf(stderr, "%s: V * Nx1 matrix_mult() failed\n", __func__);
        result = 1;
      }
      for (int i = 0; i < x->rows; ++i) {
        if (!std::isfinite(x->data[i])) {
          std::fprintf(stderr, "%s: nan or inf value in x!\n", __func__);
          result = 1;
          break;
        }
      }
    }
  }
  free_matrix(U);
  free_matrix(W);
  free_matrix(V);
  free_matrix(Ut);
  free_matrix(tmp);
  return result;
}

int polyfit(const float* x, const float* y, int n, int ncoef, float* coef) {
  if (x == nullptr || y == nullptr || coef == nullptr || n < 1 || ncoef < 1) {
    std::fprintf(stderr, "%s: need at least one sample and one coefficient\n", __func__);
    return 1;
  }
  float lo = x[0];
  float hi = x[0];
  for (int i = 1; i < n; ++i) {
    if (x[i] < lo) {
      lo = x[i];
    }
    if (x[i] > hi) {
      hi = x[i];
    }
  }
  const int64_t cells = static_cast<int64_t>(n) * ncoef;
  float* design = cells <= std::numeric_limits<int>::max()
                      ? AllocArray<float>(static_cast<int>(cells))
                      : nullptr;
  if (design == nullptr) {
    std::fprintf(stderr, "%s: failed to allocate X matrix\n", __func__);
    return 1;
  }
  // Map [lo, hi] onto [-1, 1] for conditioning.
  const double scale = 2.0 / static_cast<double>(hi - lo);
  const double offset = -1.0 - static_cast<double>(lo) * scale;
  for (int i = 0; i < n; ++i) {
    float* row = design + static_cast<size_t>(i) * ncoef;
    row[0] = 1.0f;
    for (int j = 1; j < ncoef; ++j) {
      const double t = offset + static_cast<double>(x[i]) * scale;
      row[j] = static_cast<float>(static_cast<double>(row[j - 1]) * t);
    }
  }
  const fmatrix A{n, ncoef, design};
  const fmatrix b{n, 1, const_cast<float*>(y)};
  fmatrix c{ncoef, 1, coef};
  const int solved = pseudo_inverse(&A, &b, &c);
  std::free(design);
  if (solved != 0) {
    std::fprintf(stderr, "%s: failed pseudo inverse\n", __func__);
    return 1;
  }

  // Back from the normalised abscissa t = offset + scale x to x.
  if (ncoef == 2) {
    const double c0 = coef[0], c1 = coef[1];
    coef[0] = static_cast<float>(c0 + c1 * offset);
    coef[1] = static_cast<float>(c1 * scale);
  } else if (ncoef == 3) {
    const double c0 = coef[0], c1 = coef[1], c2 = coef[2];
    coef[0] = static_cast<float>(c0 + c1 * offset + c2 * offset * offset);
    coef[1] = static_cast<float>(2.0 * c2 * scale * offset + c1 * scale);
    coef[2] = static_cast<float>(c2 * scale * scale);
  } else if (ncoef > 3) {
    // sum_j c_j (offset + scale x)^j expanded by the binomial theorem.
    double* in = static_cast<double*>(std::malloc(sizeof(double) * static_cast<size_t>(ncoef)));
    if (in == nullptr) {
      std::fprintf(stderr, "%s: failed to allocate X matrix\n", __func__);
      return 1;
    }
    for (int j = 0; j < ncoef; ++j) {
      in[j] = coef[j];
    }
    for (int k = 0; k < ncoef; ++k) {
      double sum = 0.0;
      double binom = 1.0;  // C(j, k) for j = k, k + 1, ...
      double off_pow = 1.0;
      for (int j = k; j < ncoef; ++j) {
        sum += in[j] * binom * off_pow;
        binom = binom * (j + 1) / (j + 1 - k);
        off_pow *= offset;
      }
      coef[k] = static_cast<float>(sum * std::pow(scale, k));
    }
    std::free(in);
  }
  return 0;
}

int polyfit2D(const uint16_t* u, const uint16_t* v, const float* z, int n, float coef[6]) {
  if (u == nullptr || v == nullptr || z == nullptr || coef == nullptr || n < 1) {
    std::fprintf(stderr, "%s: need at least one sample\n", __func__);
    return 1;
  }
  fmatrix* xy = malloc_matrix(n, 6);
  if (xy == nullptr) {
    std::fprintf(stderr, "%s: failed to allocate XY matrix\n", __func__);
    return 1;
  }
  for (int i = 0; i < n; ++i) {
    // Squares and products in 64 bits: coordinates above 46340 would overflow
    // 32-bit signed arithmetic.
    const int64_t ui = u[i];
    const int64_t vi = v[i];
    float* row = xy->data + static_cast<size_t>(i) * 6;
    row[0] = 1.0f;
    row[1] = static_cast<float>(vi);
    row[2] = static_cast<float>(ui);
    row[3] = static_cast<float>(vi * vi);
    row[4] = static_cast<float>(ui * vi);
    row[5] = static_cast<float>(ui * ui);
  }
  const fmatrix b{n, 1, const_cast<float*>(z)};
  fmatrix c{6, 1, coef};
  const int solved = pseudo_inverse(xy, &b, &c);
  free_matrix(xy);
  if (solved != 0) {
    std::fprintf(stderr, "%s: failed pseudo inverse\n", __func__);
    return 1;
  }
  return 0;
}

float poly2D_value(float u, float v, const float coef[6]) {
  return ((coef[1] + coef[3] * v) * v + (coef[4] * v + coef[5] * u + coef[2]) * u) + coef[0];
}

}  // extern "C"
