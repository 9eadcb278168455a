#pragma once

/* Q15 fixed-point primitives (reciprocal, sine, sinc, Lanczos kernel, bit
 * length) and lookup tables built from a short list of control points by
 * piecewise-linear interpolation or by a natural cubic spline.
 *
 * Q15: a 32-bit signed integer v stands for v / 32768. Angles are Q15 radians
 * (pi is 102944, 2 pi is 205888).
 *
 * No function keeps state; all may run concurrently on distinct data. Scratch
 * memory that cannot be obtained stops the process with an assertion. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Curve kinds: four-character codes, first character in the low byte. */
enum {
  INTERP_KIND_LINE = 0x656E694C, /* "Line": piecewise-linear */
  INTERP_KIND_SPLI = 0x696C7053, /* "Spli": natural cubic spline */
};

typedef struct interp_point {
  int16_t x;
  int16_t y;
} interp_point;

/* A curve owned by the caller. Valid curves have 1 ... 32767 points whose x
 * never decreases ("Spli": strictly increases). The table built from it has
 * len = x_last - x_first + 1 entries, entry k holding the value at
 * x = x_first + k. */
typedef struct interp_curve {
  uint32_t kind;
  int32_t npoints;
  interp_point* points;
} interp_curve;

/* sign(a) * floor(2^n / |a|) by restoring division, n in 0 ... 30 (0 for any
 * other n). a = 0 gives 2^(n+1) - 1. Exact while |a| * 2^n < 2^31. */
int32_t reciprocal(int32_t a, int n);

/* Q15 sine of a Q15 angle (parabolic approximation, error below 38 units);
 * angles beyond +-pi wrap by 2 pi. */
int32_t sin_q15(int32_t x);

/* Q15 sin(pi x) / (pi x); 32768 for x = 0. Coarse near 0. */
int32_t sinc_q15(int32_t x);

/* Q15 Lanczos kernel sinc(x) sinc(x / a) with a limited to at most 8; 0 when
 * |x| >= a (so always 0 for a <= 0). */
int32_t Lanczos_q15(int32_t a, int32_t x);

/* Number of significant bits of v (0 for 0, 1 for 1, 9 for 256). */
int ceil_log2(uint32_t v);

/* Fills the int16 table of a "Line" or "Spli" curve. 0 when done and also when
 * a pointer is null (nothing done); -1 for any other kind or a refused curve. */
int interpolate_c(const interp_curve* curve, int16_t* out);

/* Fills the float table of a "Spli" curve. 0 when done and also when a pointer
 * is null (nothing done); -1 for any other kind or a refused curve. */
int interpolate_float(const interp_curve* curve, float* out);

/* Piecewise-linear int16 table of a "Line" curve (values saturated to 16
 * bits). -1 for a null pointer, another kind, len <= 0, a point count outside
 * 1 ... 32767 or a point whose x lies outside x_first ... x_last (the table is
 * then untouched); -1 also at the first segment whose x decreases, the earlier
 * segments staying written. Else 0. */
int linear_interpolate(const interp_curve* curve, int16_t* out);

/* Natural cubic spline int16 table of a "Spli" curve, values saturated to 16
 * bits. -1 (table untouched) for a null pointer, another kind, a point count
 * outside 1 ... 32767 or x values that do not strictly increase; else 0. */
int spline_interpolate(const interp_curve* curve, int16_t* out);

/* Natural cubic spline float table; does nothing for a null pointer or a curve
 * that spline_interpolate would refuse (the kind is not looked at). */
void spline_interpolate_float(const interp_curve* curve, float* out);

/* Second derivatives of the natural cubic spline, in Q8 (value * 256), one per
 * point. 0 when written and when a pointer is null (nothing done); -1 (y2
 * untouched) for a point count outside 1 ... 32767 or x values that do not
 * strictly increase. */
int spline_c(const interp_curve* curve, int32_t* y2);

/* The same second derivatives in single precision; does nothing for a null
 * pointer or a curve that spline_c refuses. */
void spline_float(const interp_curve* curve, float* y2);

#ifdef __cplusplus
}
#endif
