#include "tavik/cutil/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Keys and session tokens are drawn here, so a predictable fallback would be
// worse than stopping: a kernel that cannot deliver ends the process.
void KernelRandom(void* buf, size_t n, const char* caller) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      std::fprintf(stderr, "%s: no random data from the kernel: %s\n", caller,
                   std::strerror(errno));
      std::abort();
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
}

// Programs that call random() themselves after using this library find it
// seeded once per process, as before.
void SeedRandomOnce(const char* caller) {
  static std::once_flag seeded;
  std::call_once(seeded, [caller] {
    uint32_t seed = 0;
    KernelRandom(&seed, sizeof seed, caller);
    srandom(seed);
  });
}

}  // namespace

extern "C" {

int randint(int a, int b) {
  SeedRandomOnce("randint");
  if (a == b) {
    return a;
  }
  int64_t lo = a < b ? a : b;
  int64_t hi = a < b ? b : a;
  uint64_t span = static_cast<uint64_t>(hi - lo) + 1;  // 2 .. 2^32
  // Rejection keeps every value equally likely: draws from the incomplete
  // last copy of the span are thrown away.
  uint64_t limit = (UINT64_C(1) << 32) - (UINT64_C(1) << 32) % span;
  uint32_t r = 0;
  do {
    KernelRandom(&r, sizeof r, "randint");
  } while (r >= limit);
  return static_cast<int>(lo + static_cast<int64_t>(r % span));
}

void randbytes(void* buf, size_t n) {
  SeedRandomOnce("randbytes");
  if (buf == nullptr || n == 0) {
    return;
  }
  KernelRandom(buf, n, "randbytes");
}

}  // extern "C"
