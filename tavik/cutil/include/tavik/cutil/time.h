#pragma once

/* Wall-clock time as seconds and microseconds with normalising arithmetic.
 *
 * A normalised value has tv_usec in 0..999999 and carries the sign of the whole
 * value in tv_sec: minus 1.5 s is { -2, 500000 }. The functions keep no state and
 * may run in any thread on separate values. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  int32_t tv_sec;
  int32_t tv_usec;
} _timeval_t;

/* Stores the current wall-clock time; returns gettimeofday's result (0 or -1).
 * t must not be null (asserted). */
int gettime(_timeval_t* t);

/* Normalises t in place. */
void time_balance(_timeval_t* t);

/* result = a + b, normalised; result may be a or b. Returns result. */
_timeval_t* time_add(_timeval_t* result, const _timeval_t* a, const _timeval_t* b);

/* result = a - b, normalised; result may be a or b. Returns result. */
_timeval_t* time_sub(_timeval_t* result, const _timeval_t* a, const _timeval_t* b);

/* Adds usec microseconds to t in place and normalises it. */
void time_add_usec(_timeval_t* t, uint32_t usec);

/* Subtracts usec microseconds from t in place and normalises it. */
void time_sub_usec(_timeval_t* t, uint32_t usec);

/* The difference of the seconds when they differ, else of the microseconds:
 * negative, zero or positive as a is earlier than, equal to or later than b
 * (a difference beyond the int range is limited to INT_MIN or INT_MAX). */
int time_compare(const _timeval_t* a, const _timeval_t* b);

#ifdef __cplusplus
}
#endif
