#pragma once

/* Random numbers from the kernel's generator (getrandom), good for keys and
 * session tokens. Safe in any thread. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A uniformly distributed integer between a and b, both included (either
 * order; the whole int range is allowed). */
int randint(int a, int b);

/* Fills n bytes of buf with random data from the kernel. Never falls back to a
 * predictable generator: when the kernel cannot deliver, it prints one line on
 * standard error and aborts the process. */
void randbytes(void* buf, size_t n);

#ifdef __cplusplus
}
#endif
