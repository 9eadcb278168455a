#include "tavik/cutil/random.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <set>

namespace {

TEST(RandomTest, RandintStaysWithinBoundsInEitherOrder) {
  EXPECT_EQ(randint(7, 7), 7);
  EXPECT_EQ(randint(INT_MIN, INT_MIN), INT_MIN);
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    int v = randint(9, 3);
    ASSERT_GE(v, 3);
    ASSERT_LE(v, 9);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 7u);
  for (int i = 0; i < 200; ++i) {
    int v = randint(-1, 0);
    ASSERT_TRUE(v == -1 || v == 0);
  }
}

TEST(RandomTest, RandintCoversWholeRange) {
  int above_16_bits = 0;
  for (int i = 0; i < 2000; ++i) {
    int v = randint(0, 999999);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 999999);
    above_16_bits += v > 65535;
  }
  // About 93% of the draws; a 16-bit source would give none.
  EXPECT_GT(above_16_bits, 1500);

  int negative = 0;
  int positive = 0;
  for (int i = 0; i < 400; ++i) {
    int v = randint(INT_MAX, INT_MIN);
    negative += v < 0;
    positive += v > 0;
  }
  EXPECT_GT(negative, 100);
  EXPECT_GT(positive, 100);
}

TEST(RandomTest, RandintIsUnbiased) {
  // A 16-bit value modulo 40000 would hit the lower half 61% of the time.
  constexpr int kDraws = 20000;
  int lower = 0;
  for (int i = 0; i < kDraws; ++i) {
    lower += randint(0, 39999) < 20000;
  }
  // Standard deviation is 0.35% of the draws; these limits are 14 of them.
  EXPECT_GT(lower, kDraws * 45 / 100);
  EXPECT_LT(lower, kDraws * 55 / 100);
}

TEST(RandomTest, RandbytesFillsWholeBuffer) {
  std::array<unsigned char, 4099> a{};
  std::array<unsigned char, 4099> b{};
  randbytes(a.data(), a.size());
  randbytes(b.data(), b.size());
  EXPECT_NE(a, b);
  // Every 64-byte stretch, including the unaligned tail, is filled.
  for (size_t off = 0; off < a.size(); off += 64) {
    size_t len = std::min<size_t>(64, a.size() - off);
    bool any = false;
    for (size_t i = 0; i < len; ++i) {
      any |= a[off + i] != 0;
    }
    EXPECT_TRUE(any) << off;
  }
  randbytes(nullptr, 0);
}

// Two processes forked from the same state must still draw different bytes,
// even when they cannot open any file: the bytes come from the kernel, not from
// a generator whose state they share or a fixed seed.
TEST(RandomTest, RandbytesNeedsNoDescriptorAndSharesNoState) {
  std::array<std::array<unsigned char, 32>, 2> got{};
  for (auto& bytes : got) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      rlimit none{0, 0};
      setrlimit(RLIMIT_NOFILE, &none);
      unsigned char buf[32];
      randbytes(buf, sizeof buf);
      _exit(write(fds[1], buf, sizeof buf) == sizeof buf ? 0 : 1);
    }
    close(fds[1]);
    size_t have = 0;
    while (have < bytes.size()) {
      ssize_t n = read(fds[0], bytes.data() + have, bytes.size() - have);
      if (n <= 0) {
        break;
      }
      have += static_cast<size_t>(n);
    }
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(have, bytes.size());
  }
  EXPECT_NE(got[0], got[1]);
}

// Makes getrandom fail with ENOSYS in the calling process, as on a kernel
// without it.
void DenyGetrandom() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::_Exit(3);
  }
}

// Without the kernel's generator there is no silent fallback to a predictable
// one: the process stops with a message naming the function.
TEST(RandomDeathTest, FailsLoudlyWithoutKernelRandom) {
  EXPECT_DEATH(
      {
        DenyGetrandom();
        unsigned char key[16];
        randbytes(key, sizeof key);
      },
      "randbytes: no random data from the kernel");
  EXPECT_DEATH(
      {
        DenyGetrandom();
        randint(0, 1000);
      },
      "randint: no random data from the kernel");
}

}  // namespace
