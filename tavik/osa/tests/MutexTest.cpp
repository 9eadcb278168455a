#include "tavik/osa/Mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "../src/Deadline.h"
#include "TestSupport.h"
#include "tavik/osa/Exception.h"

namespace tavik::osa {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Holds `mutex` on a thread of its own until destroyed.
class Holder {
 public:
  explicit Holder(Mutex& mutex)
      : thread_([this, &mutex] {
          mutex.Lock();
          locked_.set_value();
          release_.get_future().wait();
          mutex.Release();
        }) {
    locked_.get_future().wait();
  }
  ~Holder() {
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> locked_;
  std::promise<void> release_;
  std::thread thread_;
};

using test_support::CatchLock;

TEST(MutexTest, TryLockFailsAtOnceWhenHeldElsewhereAndRecursesOnOwner) {
  Mutex mutex("test");
  {
    Holder holder(mutex);
    const auto start = Clock::now();
    EXPECT_FALSE(mutex.TryLock());
    EXPECT_LT(Clock::now() - start, milliseconds(5000));
  }
  ASSERT_TRUE(mutex.TryLock());
  ASSERT_TRUE(mutex.TryLock());
  mutex.Release();
  // Still held once: another thread cannot take it.
  EXPECT_FALSE(std::async(std::launch::async, [&] { return mutex.TryLock(); }).get());
  mutex.Release();
  EXPECT_TRUE(std::async(std::launch::async, [&] {
                const bool ok = mutex.TryLock();
                if (ok) {
                  mutex.Release();
                }
                return ok;
              }).get());
}

TEST(MutexTest, BoundedWaitTimesOutOrThrowsTimeout) {
  Mutex mutex(nullptr);
  Holder holder(mutex);
  auto start = Clock::now();
  EXPECT_FALSE(mutex.TryLockFor(250));
  EXPECT_GE(Clock::now() - start, milliseconds(240));

  start = Clock::now();
  const LockException e = CatchLock([&] { mutex.Lock(250); });
  EXPECT_GE(Clock::now() - start, milliseconds(240));
  EXPECT_EQ(e.ToString(), "Timeout");
  EXPECT_EQ(e.GetError(), LockException::kLockTimeout);
}

TEST(MutexTest, BoundedWaitSucceedsWhenReleasedInTime) {
  Mutex mutex;
  std::promise<void> locked;
  std::thread t([&] {
    mutex.Lock();
    locked.set_value();
    std::this_thread::sleep_for(milliseconds(50));
    mutex.Release();
  });
  locked.get_future().wait();
  EXPECT_TRUE(mutex.TryLockFor(30000));
  mutex.Release();
  t.join();
}

TEST(MutexTest, ReleaseByNonOwnerThrowsAndLockStaysUsable) {
  Mutex mutex;
  const LockException unheld = CatchLock([&] { mutex.Release(); });
  EXPECT_EQ(unheld.ToString(), "Thread does not own lock");
  EXPECT_EQ(unheld.GetError(), LockException::kLockFailed);

  Holder holder(mutex);
  const LockException other = CatchLock([&] { mutex.Release(); });
  EXPECT_EQ(other.ToString(), "Thread does not own lock");
}

TEST(MutexTest, DeadlineCarriesNanosecondsIntoSeconds) {
  const struct {
    timespec base;
    unsigned ms;
    timespec expected;
  } kCases[] = {
      {{10, 0}, 1500, {11, 500000000}},   {{10, 600000000}, 1500, {12, 100000000}},
      {{10, 999999999}, 1, {11, 999999}}, {{10, 0}, 999, {10, 999000000}},
      {{10, 500000000}, 500, {11, 0}},    {{0, 0}, 4294967294u, {4294967, 294000000}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.base.tv_sec << "." << c.base.tv_nsec << " + " << c.ms);
    const timespec got = detail::AddMilliseconds(c.base, c.ms);
    EXPECT_EQ(got.tv_sec, c.expected.tv_sec);
    EXPECT_EQ(got.tv_nsec, c.expected.tv_nsec);
  }
}

TEST(MutexAutoLockTest, BusyMutexWithZeroTimeout) {
  Mutex mutex;
  Holder holder(mutex);
  const LockException e = CatchLock([&] { MutexAutoLock lock(&mutex, 0, true); });
  EXPECT_EQ(e.ToString(), "Timeout");
  EXPECT_EQ(e.GetError(), LockException::kLockTimeout);
  {
    MutexAutoLock lock(&mutex, 0, false);
    EXPECT_FALSE(lock.IsLocked());
  }
  // Neither attempt released the holder's lock.
  EXPECT_FALSE(mutex.TryLock());
}

TEST(MutexAutoLockTest, NestedLocksReleaseInReverseOrder) {
  Mutex mutex;
  auto free_elsewhere = [&] {
    return std::async(std::launch::async,
                      [&] {
                        const bool ok = mutex.TryLock();
                        if (ok) {
                          mutex.Release();
                        }
                        return ok;
                      })
        .get();
  };
  {
    MutexAutoLock outer(&mutex);
    {
      MutexAutoLock inner(&mutex, -1, true);
      EXPECT_TRUE(inner.IsLocked());
    }
    EXPECT_FALSE(free_elsewhere());
  }
  EXPECT_TRUE(free_elsewhere());
}

TEST(MutexAutoLockTest, DestructorSwallowsFailedRelease) {
  Mutex mutex;
  testing::internal::CaptureStdout();
  {
    MutexAutoLock lock(&mutex);
    mutex.Release();  // the scoped lock's release will now fail
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: MutexAutoLock::~MutexAutoLock");
}

}  // namespace
}  // namespace tavik::osa
