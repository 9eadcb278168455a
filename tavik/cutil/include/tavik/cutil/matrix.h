#pragma once

/* Small dense linear algebra in single precision: a heap matrix record,
 * product, transpose and printing, closed-form 3x3 and 4x4 inverses, a general
 * inverse up to 24x24, singular value decomposition, least squares through the
 * pseudo-inverse, and polynomial and quadratic-surface fits.
 *
 * Functions that can fail return 0 on success and 1 on failure; a failure a
 * function detects itself is reported by one line on standard error beginning
 * with the function's name. No function keeps state or modifies its inputs;
 * all may run concurrently on distinct matrices. Values below 1e-14 in
 * magnitude count as zero throughout (an absolute, not a relative, test). */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* rows x cols floats in row-major order (element (i, j) at i * cols + j).
 * Records from malloc_matrix own their data and are released with
 * free_matrix; a caller may also fill a record over memory of its own (never
 * passed to free_matrix). */
typedef struct fmatrix {
  int rows;
  int cols;
  float* data;
} fmatrix;

/* New matrix with uninitialised data; null (with a message) when memory cannot
 * be obtained or the size is negative or too large. */
fmatrix* malloc_matrix(int rows, int cols);

/* Releases the data, then the record; null is allowed. */
void free_matrix(fmatrix* m);

/* C = A * B, sums accumulated in double. C must be A.rows x B.cols and must not
 * share storage with A or B. */
int matrix_mult(const fmatrix* A, const fmatrix* B, fmatrix* C);

/* Each row as "%e " fields and a newline, then an empty line, on stdout. */
void print_matrix(const fmatrix* m);

/* *out receives a new cols x rows matrix (unchanged on failure). */
int transpose(const fmatrix* A, fmatrix** out);

/* Row-major 3x3 inverse in single precision. Fails silently for |det| <=
 * 1e-14, leaving the undivided adjugate in inv. */
int inverse_3x3(const float a[9], float inv[9]);

/* Row-major 4x4 inverse computed in double. Fails with a message for a zero
 * determinant, leaving inv unwritten. */
int inverse_4x4(const float a[16], float inv[16]);

/* sqrt(a^2 + b^2) without destructive overflow or underflow; 0 when both are
 * negligible. */
float pythag(float a, float b);

/* A (m x n) = U (m x n) * W (n x n, diagonal) * V' (n x n). The three results
 * are new matrices owned by the caller, also on failure once stored. The
 * singular values are >= 0 but not sorted. Fails after 30 passes without
 * convergence or on non-finite results. */
int svdcmp(const fmatrix* A, fmatrix** U, fmatrix** W, fmatrix** V);

/* inv = A^-1 by Gaussian elimination, n <= 24; inv is the caller's n x n
 * matrix. Fails silently for a singular A. A 0 x 0 matrix succeeds. */
int matrix_inverse(const fmatrix* A, fmatrix* inv);

/* Least-squares, minimum-norm x of A x = b (A m x n, b m x 1, x n x 1).
 * x is used as scratch and is overwritten even on failure. */
int pseudo_inverse(const fmatrix* A, const fmatrix* b, fmatrix* x);

/* Least-squares polynomial y ~ coef[0] + coef[1] x + coef[2] x^2 + ... with
 * ncoef coefficients over n samples, fitted on an abscissa normalised to
 * [-1, 1] and converted back. */
int polyfit(const float* x, const float* y, int n, int ncoef, float* coef);

/* Least-squares surface z ~ c0 + c1 v + c2 u + c3 v^2 + c4 u v + c5 u^2. */
int polyfit2D(const uint16_t* u, const uint16_t* v, const float* z, int n, float coef[6]);

/* The surface of polyfit2D at (u, v). */
float poly2D_value(float u, float v, const float coef[6]);

#ifdef __cplusplus
}
#endif
