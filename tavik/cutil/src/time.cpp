#include "tavik/cutil/time.h"

#include <sys/time.h>

#include <cassert>
#include <climits>
#include <cstdint>

namespace {

// Normalises with loops rather than a division: values are normally at most a
// second out of range, and the loop keeps the sign convention obvious.
_timeval_t Balance(int64_t sec, int64_t usec) {
  while (usec < 0) {
    usec += 1000000;
    --sec;
  }
  while (usec > 999999) {
    usec -= 1000000;
    ++sec;
  }
  return _timeval_t{static_cast<int32_t>(sec), static_cast<int32_t>(usec)};
}

}  // namespace

extern "C" {

int gettime(_timeval_t* t) {
  assert(t != 0);
  struct timeval now {};
  int rc = gettimeofday(&now, nullptr);
  t->tv_sec = static_cast<int32_t>(now.tv_sec);
  t->tv_usec = static_cast<int32_t>(now.tv_usec);
  return rc;
}

void time_balance(_timeval_t* t) {
  *t = Balance(t->tv_sec, t->tv_usec);
}

_timeval_t* time_add(_timeval_t* result, const _timeval_t* a, const _timeval_t* b) {
  *result = Balance(static_cast<int64_t>(a->tv_sec) + b->tv_sec,
                    static_cast<int64_t>(a->tv_usec) + b->tv_usec);
  return result;
}

_timeval_t* time_sub(_timeval_t* result, const _timeval_t* a, const _timeval_t* b) {
  *result = Balance(static_cast<int64_t>(a->tv_sec) - b->tv_sec,
                    static_cast<int64_t>(a->tv_usec) - b->tv_usec);
  return result;
}

void time_add_usec(_timeval_t* t, uint32_t usec) {
  *t = Balance(t->tv_sec, static_cast<int64_t>(t->tv_usec) + usec);
}

void time_sub_usec(_timeval_t* t, uint32_t usec) {
  *t = Balance(t->tv_sec, static_cast<int64_t>(t->tv_usec) - usec);
}

int time_compare(const _timeval_t* a, const _timeval_t* b) {
  int64_t diff = static_cast<int64_t>(a->tv_sec) - b->tv_sec;
  if (diff == 0) {
    diff = static_cast<int64_t>(a->tv_usec) - b->tv_usec;
  }
  // The difference of two far-apart values does not fit an int; its sign
  // must survive.
  if (diff > INT_MAX) {
    return INT_MAX;
  }
  if (diff < INT_MIN) {
    return INT_MIN;
  }
  return static_cast<int>(diff);
}

}  // extern "C"
